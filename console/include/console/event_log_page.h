#pragma once
// The EVENT LOG page's handlers, without a window toolkit: the workstation's
// event log `QAN_event_log` shown as a grid with its count, saved to
// `QAN_EVENT_LOG.CSV` in the program directory, and purged down to its last
// 1,000 rows.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Workstation;
}  // namespace engine

namespace console {

inline constexpr std::string_view kEventLogCsv = "QAN_EVENT_LOG.CSV";
inline constexpr std::size_t kEventLogKeep = 1000;
// More rows than this and the grid opens scrolled back from the last row.
inline constexpr std::size_t kEventLogScreenRows = 26;

struct EventLogView {
  static constexpr std::string_view kHeaders[] = {"File Room", "Event Type", "Time Stamp", "Description",
                                                  "# Docs Found"};
  // One row per event, in record order (oldest first).
  std::vector<std::vector<std::string>> grid;
  int current = -1;  // the last row after a selection of the page
  std::string count = "00 records in log";
  bool scrolled_back = false;
};

class EventLogPage {
 public:
  explicit EventLogPage(engine::Workstation& ws);

  EventLogView view;

  // The page was selected: the log opened exclusively when it is not open,
  // the grid bound to it and standing on its last row. A log that cannot be
  // had leaves the grid as it was.
  void select();
  void refresh();
  // "Save Log to File".
  void save_to_file();
  // "Purge Log Records".
  void purge();

  std::function<void()> on_changed;

 private:
  void changed();
  engine::Workstation& m_ws;
};


}  // namespace console
