#pragma once
// Is a file held open by some other descriptor? An ordinary open succeeds on
// Linux while another program writes the file, so this asks the kernel: a
// write lease is refused while any other descriptor is open (needs the file's
// owner or CAP_LEASE); where leases are not to be had, the descriptors of the
// processes we may see (/proc/<pid>/fd) are searched for the file.

#include <filesystem>
#include <string>

namespace platform::fs {

enum class OpenProbe {
  Free,           // opened for reading and writing; nobody else holds it
  OpenElsewhere,  // another descriptor holds it
  CannotOpen,     // could not be opened for reading and writing, or marked read-only
};

enum class ProbeMethod { Auto, LeaseOnly, ProcScan };

struct OpenProbeResult {
  OpenProbe state = OpenProbe::Free;
  std::string detail;  // the OS error of a failed open, or how the holder was found
};

OpenProbeResult probe_open_elsewhere(const std::filesystem::path& p,
                                     ProbeMethod method = ProbeMethod::Auto);

}  // namespace platform::fs
