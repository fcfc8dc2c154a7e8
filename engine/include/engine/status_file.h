#pragma once
// The running-status file `qan_is_running.txt`: while monitoring runs and the
// system is awake, every monitored file room holds it, written anew each
// minute by the console's 60-second timer and once when monitoring starts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_state.h"
#include "platform/ui/ui.h"

namespace engine {

inline constexpr std::string_view kStatusFileName = "qan_is_running.txt";

// The file's whole text (no line end) for a start/stop button caption.
std::string status_text(std::string_view caption);

class StatusFileWriter {
 public:
  // `drum_rooms` reads the `fileroom` of every `qan_drum` row not marked
  // deleted; it is asked once, at the first write of a run.
  StatusFileWriter(std::function<std::vector<std::string>()> drum_rooms, platform::Ui& ui);

  // `tmr_active_code`: writes the file in every listed room while the
  // button's caption says that monitoring runs (the system is awake).
  void tmr_active_code(const RunButton& run);

  // `cur_qan_drum2` once built: the rooms whose volume root existed at the
  // first write; fixed for the rest of the run.
  const std::optional<std::vector<std::string>>& rooms() const { return m_rooms; }

 private:
  std::function<std::vector<std::string>()> m_drum_rooms;
  platform::Ui& m_ui;
  std::optional<std::vector<std::string>> m_rooms;
};

}  // namespace engine
