#pragma once
// A seam in the engine's file layer for tests that make the engine meet a
// failing disk: a hook called before every write, truncation and sync of a
// table's, memo's or index's file. No hook is set in the program.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace xbase::io_faults {

enum class Op { Write, Truncate, Sync };

struct Fault {
  int error = 0;  // errno the call fails with; 0: the call goes ahead
  // A write that fails writes this many of its bytes first (a disk that
  // fills part way through).
  size_t written_first = 0;
};

// offset and length: the write's, the truncation's new size (length 0), or
// 0 for a sync.
using Hook = std::function<Fault(Op, const std::filesystem::path&, uint64_t offset, size_t length)>;

// Sets the hook for every handle in the process (an empty one removes it).
void set_hook(Hook hook);

// Told of every write (its bytes), truncation (offset: the new size) and
// sync that went through, in order: a test replays them as a power cut
// would have left them.
using Recorder = std::function<void(Op, const std::filesystem::path&, uint64_t offset, const void* data, size_t length)>;
void set_recorder(Recorder recorder);

}  // namespace xbase::io_faults
