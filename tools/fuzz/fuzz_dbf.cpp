// Table reader: the input is a .dbf, optionally followed by the marker
// "--FPT--" and a memo file. Every field of every row is decoded.

#include <cstring>
#include <string_view>

#include "fuzz_input.h"
#include "xbase/check.h"
#include "xbase/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find("--FPT--");
  size_t dbf_size = cut == std::string_view::npos ? size : cut;
  fuzz::put("t.dbf", data, dbf_size);
  std::error_code ec;
  std::filesystem::remove(fuzz::work_dir() / "t.fpt", ec);
  if (cut != std::string_view::npos) fuzz::put("t.fpt", data + cut + 7, size - cut - 7);
  try {
    auto t = xbase::Table::open(fuzz::work_dir() / "t.dbf", xbase::OpenMode::ReadOnly);
    t->scan([&](const xbase::Record& r) {
      for (size_t i = 0; i < t->schema().fields.size(); ++i) {
        try {
          r.get(i);
          r.text(t->schema().fields[i].name);
        } catch (const xbase::Error&) {
        }
      }
      return true;
    }, true);
    t.reset();
    xbase::check_table(fuzz::work_dir() / "t.dbf");
  } catch (const xbase::Error&) {
  }
  return 0;
}
