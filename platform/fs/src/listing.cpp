/*
 * Reads a directory once and sorts its entries by type into files, others and hidden names, then
 * orders files and others with iless. Names in `hidden` stay in the order the system gave them.
 */
#include "platform/fs/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs/names.h"

namespace platform::fs {

namespace {

WallTime wall_of(const struct timespec& ts) {
  using namespace std::chrono;
  return WallTime(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

}  // namespace

bool is_hidden_name(const std::string& name) { return !name.empty() && name[0] == '.'; }

std::string special_kind(unsigned mode) {
  if (S_ISLNK(mode)) return "symbolic link";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
  return {};
}

Listing list_files(const std::filesystem::path& dir) {
  Listing out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    out.error = "Cannot list \"" + dir.string() + "\": " + std::strerror(errno);
    return out;
  }
  int dfd = ::dirfd(d);
  int read_error = 0;
  for (;;) {
    // readdir() returns null both at the end and on an error; only an errno cleared beforehand
    // tells the two apart.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      read_error = errno;
      break;
    }
    std::string name = e->d_name;
    struct stat st{};
    // Looks the name up relative to the open directory and does not follow links. An entry that
    // vanished since readdir() is skipped without an error.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (is_hidden_name(name)) {
      if (S_ISREG(st.st_mode)) out.hidden.push_back(std::move(name));
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      // A subdirectory has an empty kind and is dropped here.
      std::string kind = special_kind(st.st_mode);
      if (!kind.empty()) out.others.push_back({std::move(name), std::move(kind)});
      continue;
    }
    FileEntry f;
    f.name = std::move(name);
    f.size = static_cast<std::uintmax_t>(st.st_size);
    f.modified = wall_of(st.st_mtim);
    f.modified_local = to_local(f.modified);
    out.files.push_back(std::move(f));
  }
  // Entries read before the error stay in the result, so callers must check ok() before taking the
  // listing as complete.
  if (read_error != 0)
    out.error = "Cannot list \"" + dir.string() + "\": " + std::strerror(read_error);
  ::closedir(d);
  std::sort(out.files.begin(), out.files.end(),
            [](const FileEntry& a, const FileEntry& b) { return iless(a.name, b.name); });
  std::sort(out.others.begin(), out.others.end(),
            [](const OtherEntry& a, const OtherEntry& b) { return iless(a.name, b.name); });
  return out;
}

}  // namespace platform::fs
