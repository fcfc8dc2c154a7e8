// Spreadsheet reader (freexl and our own record walk for logical cells),
// in this process so that the fault itself shows: the input is an XLS file.

#include "fuzz_input.h"
#include "platform/office/reader_bounds.h"
#include "platform/office/xls.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::office::ReaderBounds b;
  b.in_process = true;
  platform::office::set_reader_bounds(b);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = fuzz::put("t.xls", data, size);
  std::vector<std::string> names;
  platform::office::sheet_names(file, names);
  platform::office::Sheet sheet;
  if (platform::office::read_first_sheet(file, sheet).empty())
    for (const auto& row : sheet.rows)
      for (const auto& cell : row) cell.as_text();
  return 0;
}
