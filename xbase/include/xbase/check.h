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

}  // namespace xbase
