#pragma once
// Consistency check of a table and its companions, for the tool and tests.

#include <filesystem>
#include <string>
#include <vector>

namespace xbase {

// Problems found, each naming the file; empty when the table is sound:
// header and length, every field of every row, memo pointers and blocks
// that overlap, and every index tag against the rows.
std::vector<std::string> check_table(const std::filesystem::path& dbf);
// The same through a handle that is open already (e.g. exclusively).
class Table;
std::vector<std::string> check_table(Table& table);

// Problems (damage: the table is not sound) and warnings (stored values
// that engines read, but as empty, 0 or .F.: dates, numbers, logicals and
// datetimes that are not valid, odd deletion flags, text holding NUL bytes).
// A table held exclusively elsewhere is not checked: `in_use` says so and
// problems stay empty (check_table, which gives problems only, gives it as
// its one problem).
struct CheckReport {
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  std::string in_use;
};
CheckReport check_table_report(const std::filesystem::path& dbf);
CheckReport check_table_report(Table& table);

}  // namespace xbase
