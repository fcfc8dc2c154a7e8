#pragma once
// The program side of a test station: its work folder paths and the QAN
// events a cycle writes, caught for the test to read.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_room.h"
#include "records/main_props.h"
#include "records/room_context.h"

namespace test_support {

struct Event {
  std::string fileroom, code, text;
  int count = 0;
};

// The program folder `prog` (made here, with its QAN_WORKS folder) and the
// work files under it, as the program sets them at start.
inline void set_work_paths(records::MainProps& props, const std::filesystem::path& prog) {
  std::filesystem::create_directories(prog / "QAN_WORKS");
  props.prog_dir = records::with_trailing_separator(prog);
  props.work_dir = props.prog_dir / "QAN_WORKS/";
  props.temp_file = props.work_dir / "temp_image.tif";
  props.new_file = props.work_dir / "batch.tif";
}

// The context's QAN events go to `events` instead of the event table.
inline void catch_events(records::RoomContext& ctx, std::vector<Event>& events) {
  ctx.log_qan_event = [&events](const std::string& fr, std::string_view code, const std::string& text, int count) {
    events.push_back({fr, std::string(code), text, count});
  };
}

}  // namespace test_support
