#pragma once
// What freexl does not tell: which cells of the first worksheet are logical
// values. Read straight from the workbook stream's BOOLERR records.

#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>

namespace platform::office::detail {

// (row, column) of every logical cell of the first worksheet; empty when the
// file cannot be read this way.
std::set<std::pair<uint32_t, uint32_t>> boolean_cells(const std::filesystem::path& file);

}  // namespace platform::office::detail
