/*
 * Reads two things from the program folder: the product name, which has a built-in fallback, and
 * the rows of the layout table, which must exist.
 */
#include "console/help_texts.h"

#include "records/field_values.h"
#include "engine/workstation.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "xbase/table.h"

using engine::Workstation;
using records::trim;

namespace console {

std::string product_name(const Workstation& ws) {
  if (auto sig = platform::fs::find_name(ws.prog_dir(), "korvane.sig")) {
    std::string text;
    if (platform::fs::read_file(*sig, text)) {
      std::string one;
      // Dropping line breaks joins several lines into one name. A file that is blank after
      // trimming counts as absent and gives the default below.
      for (char c : text)
        if (c != '\r' && c != '\n') one += c;
      one = trim(one);
      if (!one.empty()) return one;
    }
  }
  return "Korvane";
}

FieldListReport auto_index_field_list(const Workstation& ws) {
  auto file = platform::fs::find_name(ws.prog_dir(), std::string(kLayoutTableName) + ".dbf");
  if (!file) throw std::runtime_error("File does not exist: " + std::string(kLayoutTableName) + ".dbf");
  auto t = xbase::Table::open(*file, xbase::OpenMode::Shared);
  FieldListReport r;
  for (const xbase::Field* f : t->user_fields()) r.columns.push_back(f->name);
  t->scan([&](const xbase::Record& rec) {
    // Cells follow `r.columns`, so they line up with the headings. Doubles lose their fraction,
    // 2.9 becoming 2, and other types leave an empty cell.
    std::vector<std::string> row;
    for (const auto& c : r.columns) {
      xbase::Value v = rec.get(c);
      if (auto* s = std::get_if<std::string>(&v)) row.push_back(trim(*s));
      else if (auto* i = std::get_if<int64_t>(&v)) row.push_back(std::to_string(*i));
      else if (auto* d = std::get_if<double>(&v)) row.push_back(std::to_string(static_cast<long long>(*d)));
      else row.push_back("");
    }
    r.rows.push_back(std::move(row));
    return true;
  });
  return r;
}

}  // namespace console
