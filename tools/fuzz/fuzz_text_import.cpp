// Text appended to tables: delimited text (comma, then tab) into a table of
// the drawer-list import's shape, and line-per-row text into one field (the
// list-type import's road). The input is the text file.

#include "fuzz_input.h"
#include "xbase/table.h"
#include "xbase/text_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = fuzz::put("in.txt", data, size);
  // Each input gets new tables (a table is never made over an old one).
  for (const char* name : {"sep.dbf", "sep.fpt", "lines.dbf"}) {
    std::error_code ec;
    std::filesystem::remove(fuzz::work_dir() / name, ec);
  }
  try {
    std::vector<xbase::FieldSpec> fields{{"drawerid", xbase::FieldType::Char, 100}};
    for (int i = 1; i <= 8; ++i) fields.push_back({"field" + std::to_string(i), xbase::FieldType::Char, 200});
    fields.push_back({"amount", xbase::FieldType::Numeric, 12, 2});
    fields.push_back({"when", xbase::FieldType::Date});
    fields.push_back({"note", xbase::FieldType::Memo});
    {
      auto t = xbase::Table::create(fuzz::work_dir() / "sep.dbf", fields);
      xbase::append_delimited(*t, text, ',');
      xbase::append_delimited(*t, text, '\t');
      t->scan([&](const xbase::Record& r) {
        for (const xbase::Field* f : t->user_fields()) r.text(f->name);
        return true;
      });
    }
    {
      auto t = xbase::Table::create(fuzz::work_dir() / "lines.dbf", {{"line", xbase::FieldType::Char, 200}});
      xbase::append_lines(*t, text, "line");
      t->scan([&](const xbase::Record& r) {
        r.text("line");
        return true;
      });
    }
  } catch (const xbase::Error&) {
  }
  return 0;
}
