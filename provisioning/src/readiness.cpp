#include "provisioning/readiness.h"

#include <string>

#include "engine/proper_case.h"
#include "platform/fs/names.h"

namespace provisioning {

using namespace std::chrono;

// A recently changed file is read once a second until its size has stayed the same three times
// running. With a first size of 100 and readings 100, 140, 140, 140, 140, the change to 140 resets
// the count and the fifth reading settles it. False when the file is missing, vanishes, is empty
// or does not settle in time.
bool file_stabilize(const std::filesystem::path& file, platform::Clock& clock,
                    platform::fs::FileSystem& fs, seconds max_wait) {
  auto first = fs.stat_file(file);
  if (!first) return false;
  std::uintmax_t size = first->size;
  // Ages are judged to the second, as the listing shows them.
  auto modified = time_point_cast<seconds>(first->modified);
  auto now = time_point_cast<seconds>(clock.now_wall());
  if (now - modified < kSettledAge) {
    // The wait runs on the monotonic clock, so setting the wall clock cannot stretch or cut it;
    // only the file's age needs wall time.
    const auto began = clock.now_monotonic();
    int equal_readings = 0;
    while (equal_readings < 3) {
      if (clock.now_monotonic() - began >= max_wait) return false;
      clock.sleep_for(seconds(1));
      auto again = fs.stat_file(file);
      if (!again) return false;
      if (again->size == size) {
        ++equal_readings;
      } else {
        equal_readings = 0;
      }
      size = again->size;
    }
  }
  return size != 0;
}

bool check_file_open(std::string_view fileroom, std::string_view dir, std::string_view file_name,
                     platform::Ui& ui, const EventWriter& log_event, platform::fs::FileSystem& fs) {
  const std::string folder = platform::fs::dir_text(dir);
  auto probe = fs.probe_open(folder + std::string(file_name));
  // Every state but Free counts as open, whatever kept the probe from succeeding.
  if (probe.state == platform::fs::OpenProbe::Free) return false;

  const std::string name(file_name);
  ui.show_notice({" Document \"" + name + "\" is open. \r         Skipping this file... ", seconds(1)});
  if (log_event)
    log_event(engine::proper_case(fileroom), "E",
              "Could not open file-\"" + engine::proper_case(folder) + name + "\"", 0);
  return true;
}

}  // namespace provisioning
