/*
 * Answers the FileSystem interface from the operating system: stat() for size and time,
 * probe_open_elsewhere() for other holders.
 */
#include "platform/fs/file_system.h"

#include <sys/stat.h>

namespace platform::fs {

std::optional<FileStat> RealFileSystem::stat_file(const std::filesystem::path& p) {
  struct stat st{};
  // stat() follows symbolic links, so a link to a regular file is reported with its target's size
  // and time.
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  using namespace std::chrono;
  FileStat f;
  f.size = static_cast<std::uintmax_t>(st.st_size);
  f.modified = WallTime(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                              nanoseconds(st.st_mtim.tv_nsec)));
  return f;
}

OpenProbeResult RealFileSystem::probe_open(const std::filesystem::path& p) {
  return probe_open_elsewhere(p);
}

FileSystem& real_file_system() {
  static RealFileSystem fs;
  return fs;
}

}  // namespace platform::fs
