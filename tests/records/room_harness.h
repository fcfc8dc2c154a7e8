#pragma once
// A built file room with a workstation whose current room it is, the
// window properties, a fake clock, a scripted Ui and the events written.

#include <string>
#include <vector>

#include "engine/event_log.h"
#include "records/main_props.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "records_support.h"
#include "test_support/room_station.h"
#include "test_support/room_tables.h"

namespace records_test {

using test_support::Event;

class RoomHarness {
 public:
  explicit RoomHarness(fixture_room::RoomOptions options = {})
      : builder(scratch.path() / "Room", options), ws(scratch.path() / "prog", clock, ui), ctx(make_ctx()) {
    builder.create();
    test_support::set_work_paths(props, scratch.path() / "prog");
    ws.qan_props.fileroom = records::fileroom_text(builder.dir().string());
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
  // Rows of a table (not marked deleted), read by the engine.
  using Row = test_support::Row;
  std::vector<Row> rows(const std::string& table) const { return test_support::table_rows(builder.table_path(table)); }
  std::string index_problems(const std::string& table) const {
    return records_test::index_problems(builder.table_path(table));
  }

  ScratchDir scratch;
  fixture_room::FileRoomBuilder builder;
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws;
  records::MainProps props;
  std::vector<Event> events;
  records::RoomContext ctx;

 private:
  records::RoomContext make_ctx() {
    records::RoomContext c = engine::room_context(ws, props);
    test_support::catch_events(c, events);
    return c;
  }
};

}  // namespace records_test
