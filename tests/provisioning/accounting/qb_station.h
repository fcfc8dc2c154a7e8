#pragma once
// A workstation whose current file room is a built one, loaded by the table
// loader as at start-up: `qan_qb_list` held, `qb_fields` shipped, the
// look-up lists built. Fake clock, scripted Ui, events caught.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/event_log.h"
#include "records/main_props.h"
#include "records/room_context.h"
#include "engine/table_loader.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "fixture_room/workstation_builder.h"
#include "platform/accounting/messages.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "test_support/room_station.h"
#include "test_support/room_tables.h"
#include "test_support/temp_dir.h"

namespace accounting_test {

using test_support::Event;

// One element of a list entry, as a response carries it.
inline platform::accounting::Element leaf(const std::string& name, const std::string& text,
                                          const std::string& type = "") {
  platform::accounting::Element e;
  e.name = name;
  e.text = text;
  e.type = type;
  return e;
}

struct QbStation {
  test_support::TempDir scratch{"qan-qb"};
  std::filesystem::path prog = scratch.path() / "station";
  std::filesystem::path room = scratch.path() / "room";
  platform::FakeClock clock{platform::LocalDateTime{2026, 3, 4, 9, 30, 0}};
  platform::ScriptedUi ui;
  std::unique_ptr<fixture_room::FileRoomBuilder> builder;
  std::unique_ptr<engine::Workstation> ws;
  records::MainProps props;
  std::vector<Event> events;

  explicit QbStation(fixture_room::RoomOptions options = {}) {
    builder = std::make_unique<fixture_room::FileRoomBuilder>(room, options);
    builder->create();
    fixture_room::WorkstationOptions o;
    o.fileroom = room;
    fixture_room::WorkstationBuilder(prog, o).create();
    ws = std::make_unique<engine::Workstation>(prog, clock, ui);
    test_support::set_work_paths(props, prog);
    load();
  }

  // The table loader as at start-up (lists rebuilt from the room).
  void load() { engine::brova_qan_load_tables(*ws, ""); }

  records::RoomContext context() {
    records::RoomContext c = engine::room_context(*ws, props);
    test_support::catch_events(c, events);
    return c;
  }

  std::vector<test_support::Row> rows(const std::string& table) const {
    return test_support::table_rows(builder->table_path(table));
  }
};

}  // namespace accounting_test
