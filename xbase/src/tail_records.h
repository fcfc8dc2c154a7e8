#pragma once
// Whole records after the header's count: what a writer that died before
// counting its rows leaves, or padding that is plainly no row.

#include <cstddef>
#include <cstdint>

namespace xbase::detail {

// All zero bytes, or an end-of-file mark followed only by zeros or more
// marks: what a crash or another writer's preallocation leaves, never a row.
inline bool plainly_no_row(const uint8_t* rec, size_t length) {
  if (length == 0 || (rec[0] != 0 && rec[0] != 0x1A)) return false;
  for (size_t i = 1; i < length; ++i)
    if (rec[i] != 0 && !(rec[i] == 0x1A && rec[0] == 0x1A)) return false;
  return true;
}

}  // namespace xbase::detail
