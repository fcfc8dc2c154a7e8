// Memo reader: the input is a memo file, read as each format the engine
// reads (.fpt, dBASE III and dBASE IV .dbt); its first bytes, read as block
// numbers, say which memos to read.

#include "fuzz_input.h"
#include "xbase/memo_file.h"
#include "xbase/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = fuzz::put("m.fpt", data, size);
  using Format = xbase::MemoFile::Format;
  for (Format format : {Format::Fpt, Format::Dbase3, Format::Dbase4}) try {
    auto m = xbase::MemoFile::open(p, false, format);
    m->next_free();
    for (size_t i = 8; i + 4 <= size && i < 8 + 4 * 16; i += 4) {
      uint32_t block = uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 | data[i + 3];
      try {
        m->read(block);
      } catch (const xbase::Error&) {
      }
    }
  } catch (const xbase::Error&) {
  }
  return 0;
}
