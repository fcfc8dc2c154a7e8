#pragma once
// Lookup tables behind codepage.cpp.

#include <cstddef>
#include <cstdint>

namespace xbase::detail {

struct CodepageTable {
  uint16_t codepage;
  const uint16_t* high;   // bytes 0x80..0xFF -> Unicode
  const uint8_t* upper;   // byte -> upper-case byte
  const uint8_t* lower;   // byte -> lower-case byte
};

extern const CodepageTable kCodepageTables[];
extern const size_t kCodepageTableCount;

}  // namespace xbase::detail
