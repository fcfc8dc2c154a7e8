/*
 * Builds a temporary file room on disk beside a program folder and connects a workstation to both,
 * so that tests work on real tables and files. The constructor does all the set-up; a test then
 * adds definition rows, runs code on the context, and reads the outcome back from the tables or
 * from the captured events. The parts share one scratch folder and refer to one another, so the
 * order in which they are declared and filled matters.
 */
#pragma once
// A built file room whose workstation sweeps it: window properties, a fake
// clock, a scripted Ui, the events written, the import layout list in the
// program folder and the room's definition tables.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/event_log.h"
#include "records/field_values.h"
#include "records/text.h"
#include "records/main_props.h"
#include "records/program_tables.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "test_support/room_station.h"
#include "test_support/room_tables.h"
#include "test_support/temp_dir.h"

namespace provisioning_test {

namespace fs = std::filesystem;
using test_support::Event;

// The layout list as the product ships it: the drawer fields, the folder
// fields and the document's index data.
inline const char* kLayoutText =
    "key_id\tI\t4\r\n"
    "drawerid\tC\t100\r\n"
    "d2_data\tC\t200\r\nd3_data\tC\t200\r\nd4_data\tC\t200\r\nd5_data\tC\t200\r\n"
    "d6_data\tC\t200\r\nd7_data\tC\t200\r\nd8_data\tC\t200\r\nd9_data\tC\t200\r\n"
    "dtype_desc\tC\t20\r\n"
    "fldr_name\tC\t100\r\nfldr_key1\tC\t100\r\nfldr_key2\tC\t100\r\n"
    "f4_data\tC\t100\r\nf5_data\tC\t100\r\nf6_email\tC\t100\r\nf7_docindx\tC\t100\r\n"
    "f8_data\tC\t100\r\nf9_data\tC\t100\r\nf10_data\tC\t100\r\nf11_data\tC\t100\r\nf12_data\tC\t100\r\n"
    "ftype_desc\tC\t20\r\nautofolder\tC\t50\r\noutfile\tC\t254\r\ntitle\tC\t100\r\nmie_data\tC\t254\r\n"
    "amount\tN\t12\r\npurge_date\tD\t8\r\ndateposted\tD\t8\r\ncustom1\tC\t50\r\n"
    "user1\tC\t50\r\nuser2\tC\t50\r\nuser3\tC\t50\r\nuser4\tC\t50\r\nuser5\tC\t50\r\n"
    "workflow\tC\t50\r\nddf_desc\tC\t50\r\n";

class SweepHarness {
 public:
  explicit SweepHarness(fixture_room::RoomOptions options = {})
      : builder(scratch.path() / "Room", options), ws(scratch.path() / "prog", clock, ui), ctx(make_ctx()) {
    // The context is already built when this body runs, while the work paths, the room text and
    // the room path are filled in only here.
    builder.create();
    test_support::set_work_paths(props, scratch.path() / "prog");
    ws.qan_props.fileroom = records::fileroom_text(builder.dir().string());
    ws.room().set_path(builder.dir());
    // Binary mode keeps the list's \r\n endings as they are; text mode on Windows would write
    // \r\r\n. The stream creates no folders, so "prog" has to exist by now.
    layout_file = scratch.path() / "prog" / "BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.txt";
    std::ofstream(layout_file, std::ios::binary) << kLayoutText;
  }

  fs::path room_dir() const { return builder.dir(); }

  // A watched directory under the scratch folder with its definition row.
  fs::path add_definition(const records::TableLayout& layout, const std::string& name,
                          const xbase::FieldValues& fields) {
    fs::path dir = scratch.path() / name;
    fs::create_directories(dir);
    const fs::path table = builder.dir() / (layout.name + ".dbf");
    // The first definition of a layout creates its table and tags; later ones append to the same
    // file. The creating handle goes out of scope with this block, before the exclusive open
    // below.
    if (!fs::exists(table)) {
      auto t = xbase::Table::create(table, layout.fields);
      for (const auto& tag : layout.tags) t->add_tag(tag);
    }
    xbase::FieldValues row = records::blank_row(layout);
    // Overwrites the column with exactly this name, or appends a new pair when the blank row has
    // none.
    auto set = [&](const std::string& f, xbase::Value v) {
      for (auto& [n, val] : row)
        if (n == f) {
          val = std::move(v);
          return;
        }
      row.emplace_back(f, std::move(v));
    };
    set(layout.fields.front().name, xbase::Value{dir.string()});
    // Applied after the directory, so a caller that names the layout's first column replaces the
    // path set above.
    for (const auto& [n, v] : fields) set(n, v);
    auto t = xbase::Table::open(table, xbase::OpenMode::Exclusive);
    t->append(row);
    return dir;
  }

  // The stored `autofolder` of an auto-drawer definition: category in the
  // first 30 characters, drawer type in the last 20.
  static std::string autofolder(const std::string& category, const std::string& drawer_type) {
    // Pads or cuts to 30: "AP" gets 28 blanks, a longer category loses its tail, and the drawer
    // type starts at index 30 either way.
    std::string s = category;
    s.resize(30, ' ');
    return s + drawer_type;
  }

  std::vector<std::string> mainlog() const {
    std::vector<std::string> out;
    auto t = xbase::Table::open(builder.table_path("mainloag"), xbase::OpenMode::ReadOnly);
    t->scan([&](const xbase::Record& r) {
      out.push_back(r.text("logtext"));
      return true;
    });
    return out;
  }
  using Row = test_support::Row;
  std::vector<Row> rows(const std::string& table) const { return test_support::table_rows(builder.table_path(table)); }
  // Only the stored value is trimmed, so pass the wanted value without padding.
  std::vector<Row> rows_where(const std::string& table, const std::string& field, const std::string& value) const {
    std::vector<Row> out;
    for (const Row& r : rows(table))
      if (records::trim(records::value_text(r.at(field))) == value) out.push_back(r);
    return out;
  }
  std::vector<std::string> event_texts(const std::string& code) const {
    std::vector<std::string> out;
    for (const Event& e : events)
      if (e.code == code) out.push_back(e.text);
    return out;
  }

  // Declaration order is initialisation order: the builder and workstation need the scratch path,
  // the workstation takes the clock and Ui, and the context needs the workstation, properties and
  // event list.
  test_support::TempDir scratch;
  fixture_room::FileRoomBuilder builder;
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws;
  records::MainProps props;
  std::vector<Event> events;
  records::RoomContext ctx;
  fs::path layout_file;

 private:
  // Runs inside the constructor's initialiser list, so it may use only members declared before the
  // context.
  records::RoomContext make_ctx() {
    records::RoomContext c = engine::room_context(ws, props);
    test_support::catch_events(c, events);
    return c;
  }
};

inline void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

}  // namespace provisioning_test
