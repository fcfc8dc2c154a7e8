/*
 * Reads cells of a list held in memory by row number and column name, ignoring the case of the
 * name. A cell that cannot be reached gives an empty text or 0, so callers need no check of their
 * own.
 */
#include "records/lookup_list.h"

#include <cmath>

#include "platform/fs/names.h"

namespace records {

int LookupList::column(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    // When two columns share a name, the first one wins.
    if (platform::fs::iequals(columns[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::string LookupList::text(size_t row, std::string_view col) const {
  int c = column(col);
  // Rows may be shorter than the column list: in a row of three cells, column index 4 gives an
  // empty text.
  if (c < 0 || row >= rows.size() || static_cast<size_t>(c) >= rows[row].size()) return {};
  const auto& v = rows[row][c];
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return std::to_string(static_cast<long long>(std::llround(*d)));
  return {};
}

long long LookupList::number(size_t row, std::string_view col) const {
  int c = column(col);
  if (c < 0 || row >= rows.size() || static_cast<size_t>(c) >= rows[row].size()) return 0;
  const auto& v = rows[row][c];
  // Text is not parsed, so a cell holding the string "12" gives 0 here.
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return std::llround(*d);
  return 0;
}

std::vector<std::string> LookupList::texts(std::string_view col) const {
  std::vector<std::string> out;
  for (size_t r = 0; r < rows.size(); ++r) out.push_back(text(r, col));
  return out;
}

}  // namespace records
