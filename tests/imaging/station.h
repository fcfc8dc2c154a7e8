#pragma once
// A program directory with its work directory, the window properties, a
// clock, a scripted Ui and the events written: what the imaging operations
// work in.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/event_log.h"
#include "records/main_props.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "test_support/room_station.h"
#include "test_support/temp_dir.h"

namespace imaging_test {

using test_support::Event;
using test_support::read_file;
using test_support::write_file;

// A fresh directory under the system's temporary folder, removed afterwards.
class ScratchDir : public test_support::TempDir {
 public:
  ScratchDir() : TempDir("qan-imaging") {}
};

template <class ClockT>
class Station {
 public:
  Station() : ws(scratch.path() / "prog", clock, ui), ctx(make_ctx()) {
    test_support::set_work_paths(props, scratch.path() / "prog");
    std::filesystem::create_directories(scratch.path() / "in");
    props.ocr_file = props.work_dir / "ocr_file.tif";
    ws.qan_props.fileroom = (scratch.path() / "SCAN ROOM/").string();
  }

  std::filesystem::path in(const std::string& name) const { return scratch.path() / "in" / name; }
  std::filesystem::path work(const std::string& name) const { return props.work_dir / name; }

  std::vector<std::string> notice_texts() const {
    std::vector<std::string> out;
    for (const auto& n : ui.notices()) out.push_back(n.text);
    return out;
  }

  ScratchDir scratch;
  ClockT clock;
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

}  // namespace imaging_test
