#pragma once
// Text in and out of tables: delimited text and line-per-row text appended
// by field position, and CSV export with a line of field names.
//
// Text files are read and written in the table's code page, as FoxPro does;
// a file that starts with a UTF-8 byte-order mark is read as UTF-8.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace xbase {

class Table;

// Appends one row per non-empty line. Values are separated by `delimiter`
// (',' or '\t'); a value may stand in double quotes (then it may hold the
// delimiter, and "" stands for one quote). Values go to the table's fields
// in order, memo fields left out; missing values leave fields blank, extra
// values are ignored. Returns the number of rows appended.
size_t append_delimited(Table& table, const std::filesystem::path& text, char delimiter = ',');

// Appends one row per line, the whole line (line end removed) into `field`
// (the first field when empty), cut to the field's length.
size_t append_lines(Table& table, const std::filesystem::path& text, std::string_view field = {});

// Writes the rows (not deleted) as CSV: a first line of field names in
// field order (lower case; long names where the container gives them), then
// one line per row; character values in double quotes; memo fields left
// out; lines end with CR LF. Replaces an existing file (through a temporary
// file and a rename).
void export_csv(Table& table, const std::filesystem::path& csv);

}  // namespace xbase
