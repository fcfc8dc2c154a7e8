#pragma once
// Small helpers shared by the tests of this area.

#include <filesystem>
#include <string>

#include "test_support/room_tables.h"
#include "test_support/temp_dir.h"

namespace records_test {

using ScratchDir = test_support::TempDir;
using test_support::dbfread_column;
using test_support::read_file;
using test_support::write_file;

// What the table check finds wrong with a table; "" when it is sound.
inline std::string index_problems(const std::filesystem::path& table_file) {
  return test_support::table_problems(table_file);
}

}  // namespace records_test
