/*
 * Writes the run button's caption, as one line of status text, into every listed file room that
 * can be reached while the button reports a running state. The room list is fetched on the first
 * such call and reused afterwards. Whatever the state, each call that runs to its end clears the
 * notice.
 */
#include "engine/status_file.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "platform/fs/file_ops.h"
#include "records/field_values.h"
#include "platform/fs/names.h"
#include "platform/fs/volume.h"

using records::trim;

namespace engine {
namespace {

namespace fs = platform::fs;

}  // namespace

std::string status_text(std::string_view caption) {
  return "QAN status: Monitor button caption is displaying \"" + std::string(caption) + "\"";
}

StatusFileWriter::StatusFileWriter(std::function<std::vector<std::string>()> drum_rooms,
                                   platform::Ui& ui)
    : m_drum_rooms(std::move(drum_rooms)), m_ui(ui) {}

void StatusFileWriter::tmr_active_code(const RunButton& run) {
  if (run.status_writer_sees_running()) {
    // An empty list counts as loaded too, so a room whose volume root was absent at this point is
    // not looked for again on later calls.
    if (!m_rooms) {
      std::vector<std::string> rooms;
      if (m_drum_rooms) {
        for (const std::string& room : m_drum_rooms())
          if (fs::volume_root_exists(trim(room))) rooms.push_back(room);
      }
      m_rooms = std::move(rooms);
    }
    const std::string text = status_text(run.caption);
    for (const std::string& row : *m_rooms) {
      const std::string dir = trim(row);
      // Tested on each call, since a volume can go away after the list was made.
      if (dir.empty() || !fs::volume_reachable(dir) || !fs::is_directory(dir)) continue;
      // A file of another spelling is replaced by the one the system names.
      if (auto old = fs::find_name(dir, kStatusFileName)) fs::erase_file(*old);
      fs::atomic_write(std::filesystem::path(dir) / kStatusFileName, text);
      m_ui.show_notice({" QAN status file written for Fileroom " + dir, std::chrono::seconds(1)});
    }
  }
  m_ui.clear_notice();
}

}  // namespace engine
