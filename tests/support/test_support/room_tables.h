#pragma once
// Reading a built file room's tables back in tests: rows as the engine
// sees them, what the table check finds wrong, and a peer reader's view.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/command.h"
#include "xbase/check.h"
#include "xbase/table.h"

namespace test_support {

// A row: field name (long name when it has one, lower case) -> value, text
// trimmed of its trailing blanks.
using Row = std::map<std::string, xbase::Value>;

// The rows not marked deleted, in table order.
inline std::vector<Row> table_rows(const std::filesystem::path& table_file) {
  std::vector<Row> out;
  auto t = xbase::Table::open(table_file, xbase::OpenMode::ReadOnly);
  t->scan([&](const xbase::Record& r) {
    Row row;
    for (const xbase::Field* f : t->user_fields()) {
      std::string name = f->long_name.empty() ? f->name : f->long_name;
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      xbase::Value v = r.get(name);
      if (auto* s = std::get_if<std::string>(&v))
        while (!s->empty() && s->back() == ' ') s->pop_back();
      row[name] = v;
    }
    out.push_back(row);
    return true;
  });
  return out;
}

// What the table tool's check finds wrong with a table (header, rows,
// memo blocks, every index tag against the rows), one per line; "" when sound.
inline std::string table_problems(const std::filesystem::path& table_file) {
  std::string out;
  for (const std::string& p : xbase::check_table(table_file)) out += p + "\n";
  return out;
}

// A peer reader: python3-dbfread prints the named field of every row that
// is not marked deleted, one per line.
inline std::vector<std::string> dbfread_column(const std::filesystem::path& table_file, const std::string& field) {
  std::string cmd = "/usr/bin/python3 -c \"import dbfread,sys; "
                    "t=dbfread.DBF(sys.argv[1], lowernames=True, ignore_missing_memofile=True, char_decode_errors='replace'); "
                    "[print(str(r[sys.argv[2]]).rstrip()) for r in t]\" '" +
                    table_file.string() + "' '" + field + "' 2>&1";
  std::vector<std::string> lines;
  std::istringstream out(command_output(cmd));
  for (std::string line; std::getline(out, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace test_support
