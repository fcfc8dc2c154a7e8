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

}  // namespace xbase
