#pragma once
// A built file room with a workstation whose current room it is, the
// window properties, a fake clock, a scripted Ui and the events written.

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "engine/main_props.h"
#include "engine/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "records_support.h"

namespace records_test {

struct Event {
  std::string fileroom, code, text;
  int count = 0;
};

class RoomHarness {
 public:
  explicit RoomHarness(fixture_room::RoomOptions options = {})
      : builder(scratch.path() / "Room", options), ws(scratch.path() / "prog", clock, ui), ctx(make_ctx()) {
    builder.create();
    std::filesystem::create_directories(scratch.path() / "prog" / "QAN_WORKS");
    props.prog_dir = engine::with_trailing_separator(scratch.path() / "prog");
    props.work_dir = props.prog_dir / "QAN_WORKS/";
    props.temp_file = props.work_dir / "temp_image.tif";
    props.new_file = props.work_dir / "batch.tif";
    ws.qan_props.fileroom = engine::fileroom_text(builder.dir().string());
    ws.room().set_path(builder.dir());
  }

  std::filesystem::path room_dir() const { return builder.dir(); }

  // The main-log texts in the order written.
  std::vector<std::string> mainlog() const {
    std::vector<std::string> out;
    auto t = xbase::Table::open(builder.table_path("mainloag"), xbase::OpenMode::ReadOnly);
    t->scan([&](const xbase::Record& r) {
      out.push_back(r.text("logtext"));
      return true;
    });
    return out;
  }
  // Rows of a table (not marked deleted), read by the engine: field name
  // (long name when it has one, lower case) -> value, text trimmed.
  using Row = std::map<std::string, xbase::Value>;
  std::vector<Row> rows(const std::string& table) const {
    std::vector<Row> out;
    auto t = xbase::Table::open(builder.table_path(table), xbase::OpenMode::ReadOnly);
    t->scan([&](const xbase::Record& r) {
      Row row;
      for (const xbase::Field* f : t->user_fields()) {
        std::string name = f->long_name.empty() ? f->name : f->long_name;
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        xbase::Value v = r.get(name);
        if (auto* s = std::get_if<std::string>(&v)) {
          while (!s->empty() && s->back() == ' ') s->pop_back();
        }
        row[name] = v;
      }
      out.push_back(row);
      return true;
    });
    return out;
  }
  std::string index_problems(const std::string& table) const {
    return records_test::index_problems(builder.table_path(table));
  }

  ScratchDir scratch;
  fixture_room::FileRoomBuilder builder;
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws;
  engine::MainProps props;
  std::vector<Event> events;
  engine::RoomContext ctx;

 private:
  engine::RoomContext make_ctx() {
    engine::RoomContext c = engine::room_context(ws, props);
    c.log_qan_event = [this](const std::string& fr, std::string_view code, const std::string& text, int count) {
      events.push_back({fr, std::string(code), text, count});
    };
    return c;
  }
};

}  // namespace records_test
