#pragma once
// The file-system seam of the readiness tests: the real one asks the OS; tests
// put in one that fails or changes files on cue.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/fs/open_elsewhere.h"
#include "platform/system/clock.h"

namespace platform::fs {

struct FileStat {
  std::uintmax_t size = 0;
  WallTime modified;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Size and last change of a regular file; nullopt when there is none.
  virtual std::optional<FileStat> stat_file(const std::filesystem::path& p) = 0;
  virtual OpenProbeResult probe_open(const std::filesystem::path& p) = 0;
};

class RealFileSystem final : public FileSystem {
 public:
  std::optional<FileStat> stat_file(const std::filesystem::path& p) override;
  OpenProbeResult probe_open(const std::filesystem::path& p) override;
};

FileSystem& real_file_system();

}  // namespace platform::fs
