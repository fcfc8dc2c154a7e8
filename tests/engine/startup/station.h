#pragma once
// A workstation and a file room in a scratch folder, with a fake clock and a
// scripted Ui: the ground most start-up tests stand on.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "fixture_room/workstation_builder.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "test_support/temp_dir.h"
#include "xbase/table.h"

namespace startup_test {

// A fresh directory under the system's temporary folder, removed afterwards.
class Scratch : public test_support::TempDir {
 public:
  Scratch() : TempDir("qan-su") {}
};

using test_support::read_file;
using test_support::write_file;

// Trailing-separator text of a directory.
inline std::string dir_of(const std::filesystem::path& p) { return p.string() + "/"; }

struct Station {
  Scratch scratch;
  std::filesystem::path prog = scratch.path() / "station";
  std::filesystem::path room = scratch.path() / "room";
  platform::FakeClock clock{platform::LocalDateTime{2026, 3, 4, 9, 30, 0}};
  platform::ScriptedUi ui;
  std::unique_ptr<engine::Workstation> ws;

  // A workstation and (unless told otherwise) a file room of format 4.0 that
  // the workstation remembers.
  explicit Station(bool make_room = true, bool remember_room = true) {
    if (make_room) fixture_room::FileRoomBuilder(room).create();
    fixture_room::WorkstationOptions o;
    if (make_room && remember_room) o.fileroom = room;
    fixture_room::WorkstationBuilder(prog, o).create();
    ws = std::make_unique<engine::Workstation>(prog, clock, ui);
  }

  std::filesystem::path prog_table(const std::string& name) const { return prog / (name + ".dbf"); }
  std::filesystem::path room_table(const std::string& name) const { return room / (name + ".dbf"); }
};

// A fresh read-only handle on a table.
inline std::unique_ptr<xbase::Table> peek(const std::filesystem::path& p) {
  return xbase::Table::open(p, xbase::OpenMode::ReadOnly);
}

}  // namespace startup_test
