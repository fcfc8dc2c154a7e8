#pragma once
// Peak resident memory of the benchmark process, with a reset so that each
// run of a benchmark can be measured on its own (Linux).

#include <fstream>
#include <string>

namespace bench {

// Peak resident memory since the last reset, in MB.
inline double peak_mb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// Sets the peak back to what the process holds now.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
