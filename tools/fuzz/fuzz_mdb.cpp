// Access database reader (libmdb and our own row-flag walk), in this
// process so that the fault itself shows: the input is an MDB file. Every
// user table is read, then the first row of the first is deleted as the
// database engine would (our own page writer).

#include "fuzz_input.h"
#include "platform/office/mdb.h"
#include "platform/office/reader_bounds.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::office::ReaderBounds b;
  b.in_process = true;
  platform::office::set_reader_bounds(b);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = fuzz::put("t.mdb", data, size);
  platform::office::MdbFile db;
  if (!db.open(file).empty()) return 0;
  bool first = true;
  for (const std::string& name : db.tables()) {
    platform::office::MdbTable t;
    if (!db.read_table(name, t).empty()) continue;
    if (first && !t.rows.empty()) db.delete_row(t, 0);
    first = false;
  }
  return 0;
}
