#pragma once
// Directory listing: every regular file of a directory (no subdirectories, no
// hidden files), in name order without regard to case. Symbolic links are
// never followed: a link, a FIFO, a socket or a device is no file to take
// and is named in `others` instead, so its reader can say why it stays.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/clock.h"

namespace platform::fs {

struct FileEntry {
  std::string name;
  std::uintmax_t size = 0;
  WallTime modified;        // last change
  LocalDateTime modified_local;  // the same, as the workstation's local date and time
};

// An entry that is not a regular file: what it is ("symbolic link", "FIFO",
// "socket", "device").
struct OtherEntry {
  std::string name;
  std::string kind;
};

struct Listing {
  std::string error;  // empty when the directory was read
  std::vector<FileEntry> files;
  std::vector<OtherEntry> others;  // not subdirectories, not hidden names
  std::vector<std::string> hidden;  // names of regular files that are hidden
  bool ok() const { return error.empty(); }
};

Listing list_files(const std::filesystem::path& dir);

// Hidden on POSIX: the name begins with a dot.
bool is_hidden_name(const std::string& name);

// What a non-regular, non-directory entry is, for `OtherEntry::kind`; empty
// for a regular file or a directory.
std::string special_kind(unsigned mode);

}  // namespace platform::fs
