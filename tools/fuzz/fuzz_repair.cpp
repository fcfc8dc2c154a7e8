// Writable open of a damaged table with memo file and index: the input
// patches bytes of a sound table (rows, memos, two tags) and may cut its
// files. The open repairs what it can (or refuses); when it opens, no row of
// full length may be lost, an append must work or fail cleanly, and the
// check must run. A repair that drops rows aborts the run.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "fuzz_input.h"
#include "xbase/check.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

const fs::path& seed() {
  static const fs::path dir = [] {
    fs::path d = fuzz::work_dir() / "seed";
    fs::create_directories(d);
    auto t = xbase::Table::create(d / "t.dbf", {{"NAME", xbase::FieldType::Char, 12},
                                               {"ID", xbase::FieldType::Integer},
                                               {"NOTE", xbase::FieldType::Memo}});
    t->add_tag({"ID", "ID"});
    t->add_tag({"NAME", "UPPER(NAME)", "!DELETED()"});
    for (int i = 1; i <= 24; ++i)
      t->append({{"NAME", "row " + std::to_string(i)}, {"ID", int64_t(i)}, {"NOTE", std::string(size_t(i * 7), 'm')}});
    t->mark_deleted(5);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dir = fuzz::work_dir() / "run";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const char* names[] = {"t.dbf", "t.fpt", "t.cdx"};
  for (const char* n : names) fs::copy_file(seed() / n, dir / n);
  // Four bytes a patch: file, offset (2 bytes, within the file), value;
  // a value byte of 0xFF with the top offset bit set cuts the file there.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const fs::path p = dir / names[data[i] % 3];
    const uint64_t len = fs::file_size(p);
    if (len == 0) continue;
    const uint64_t off = (uint64_t(data[i + 1]) << 8 | data[i + 2]) % len;
    if (data[i + 3] == 0xFF && (data[i + 1] & 0x80)) {
      fs::resize_file(p, off);
      continue;
    }
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(off));
    f.put(char(data[i + 3]));
  }
  // Rows of full length in the file before the open, by its own header:
  // the counted ones, and past the count up to the last record that is not
  // plainly no row (all zero bytes, or an end-of-file mark followed only by
  // zeros or more marks), which the open may cut.
  uint64_t whole = 0;
  {
    uint8_t h[12] = {};
    std::ifstream in(dir / "t.dbf", std::ios::binary);
    in.read(reinterpret_cast<char*>(h), 12);
    const uint64_t count = uint64_t(h[4]) | uint64_t(h[5]) << 8 | uint64_t(h[6]) << 16 | uint64_t(h[7]) << 24;
    const uint64_t header = uint64_t(h[8]) | uint64_t(h[9]) << 8, reclen = uint64_t(h[10]) | uint64_t(h[11]) << 8;
    const uint64_t len = fs::file_size(dir / "t.dbf");
    if (reclen > 1 && len > header) {
      const uint64_t records = (len - header) / reclen;
      whole = std::min(count, records);
      std::vector<char> rec(static_cast<size_t>(reclen));
      for (uint64_t r = whole + 1; r <= records; ++r) {
        in.clear();
        in.seekg(std::streamoff(header + (r - 1) * reclen));
        in.read(rec.data(), std::streamsize(reclen));
        const uint8_t first = uint8_t(rec[0]);
        bool no_row = first == 0 || first == 0x1A;
        for (size_t i = 1; no_row && i < rec.size(); ++i)
          no_row = rec[i] == 0 || (rec[i] == 0x1A && first == 0x1A);
        if (!no_row) whole = r;
      }
    }
  }
  try {
    auto t = xbase::Table::open(dir / "t.dbf", xbase::OpenMode::Shared);
    if (t->record_count() < whole) std::abort();  // a repair dropped whole rows
    try {
      t->append({{"NAME", std::string("added")}, {"ID", int64_t(99)}, {"NOTE", std::string("new memo")}});
    } catch (const xbase::Error&) {
    }
    xbase::check_table_report(*t);
  } catch (const xbase::Error&) {
  }
  return 0;
}
