#pragma once
// What the two help windows show that comes from the workstation: the
// filing product's display name and the field list of the import layout.

#include <string>
#include <vector>

namespace engine {
class Workstation;
}  // namespace engine

namespace console {

inline constexpr std::string_view kLayoutTableName = "BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST";

// The whole content of `korvane.sig` (line ends and outer blanks dropped)
// when the program directory holds it, else "Korvane".
std::string product_name(const engine::Workstation& ws);

// The report `auto_index_field_list`: the layout table's columns and rows,
// in record order. Throws when the table cannot be opened.
struct FieldListReport {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};
FieldListReport auto_index_field_list(const engine::Workstation& ws);

}  // namespace console
