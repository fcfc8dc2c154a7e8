#pragma once
// What freexl does not tell: which cells of the first worksheet are logical
// values. Read straight from the workbook stream's BOOLERR records.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace platform::office::detail {

// (row, column) of every logical cell of the first worksheet; empty when the
// file cannot be read this way.
std::set<std::pair<uint32_t, uint32_t>> boolean_cells(const std::filesystem::path& file);

// The result a formula cell was saved with (freexl leaves such cells empty).
struct FormulaResult {
  enum class Kind { Empty, Number, Text, Boolean };
  Kind kind = Kind::Empty;  // an error result, or an empty text, reads as empty
  double number = 0;
  bool logical = false;
  std::string text;  // UTF-8
};

// (row, column) -> saved result of every formula cell of the first
// worksheet; empty when the file cannot be read this way.
std::map<std::pair<uint32_t, uint32_t>, FormulaResult> formula_results(const std::filesystem::path& file);

}  // namespace platform::office::detail
