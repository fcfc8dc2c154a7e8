#pragma once
// Small helpers shared by the tests of this area.

#include <filesystem>
#include <string>

#include "test_support/temp_dir.h"

namespace records_test {

using ScratchDir = test_support::TempDir;
using test_support::read_file;
using test_support::write_file;

}  // namespace records_test

#include <cstdio>
#include <vector>

#include "xbase/check.h"
#include "xbase/table.h"

namespace records_test {

// What the table tool's check finds wrong with a table (header, rows,
// memo blocks, every index tag against the rows); "" when it is sound.
inline std::string index_problems(const std::filesystem::path& table_file) {
  std::string out;
  for (const std::string& p : xbase::check_table(table_file)) out += p + "\n";
  return out;
}

// Runs a peer reader: python3-dbfread prints the named field of every row
// that is not marked deleted, one per line.
inline std::vector<std::string> dbfread_column(const std::filesystem::path& table_file, const std::string& field) {
  std::string cmd = "/usr/bin/python3 -c \"import dbfread,sys; "
                    "t=dbfread.DBF(sys.argv[1], lowernames=True, ignore_missing_memofile=True, char_decode_errors='replace'); "
                    "[print(str(r[sys.argv[2]]).rstrip()) for r in t]\" '" +
                    table_file.string() + "' '" + field + "' 2>&1";
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return lines;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  pclose(p);
  return lines;
}

}  // namespace records_test
