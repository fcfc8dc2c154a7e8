#pragma once
// Directory listing: every regular file of a directory (no subdirectories, no
// hidden files), in name order without regard to case.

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

struct Listing {
  std::string error;  // empty when the directory was read
  std::vector<FileEntry> files;
  bool ok() const { return error.empty(); }
};

Listing list_files(const std::filesystem::path& dir);

// Hidden on POSIX: the name begins with a dot.
bool is_hidden_name(const std::string& name);

}  // namespace platform::fs
