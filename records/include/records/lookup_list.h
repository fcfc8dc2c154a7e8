#pragma once
// A temporary list (the console's combo boxes and field lists, the imports'
// look-ups): named columns and rows of values, rebuilt by its owner.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/record.h"

namespace records {

struct LookupList {
  std::vector<std::string> columns;
  std::vector<std::vector<xbase::Value>> rows;

  int column(std::string_view name) const;  // -1 when missing
  // A cell as text (numbers in decimal), "" when missing.
  std::string text(size_t row, std::string_view column) const;
  // A cell as a number, 0 when missing or not a number.
  long long number(size_t row, std::string_view column) const;
  // The texts of one column, in row order.
  std::vector<std::string> texts(std::string_view column) const;
};

}  // namespace records
