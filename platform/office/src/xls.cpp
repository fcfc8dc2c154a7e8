#include "platform/office/xls.h"

#include "biff_cells.h"

#include <freexl.h>

#include <cstdio>
#include <memory>

namespace platform::office {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

std::string open_error(int rc, const fs::path& file) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return "spreadsheet " + quoted(file) + " not found";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory reading " + quoted(file);
    default: return "spreadsheet " + quoted(file) + " is damaged or not an XLS file";
  }
}

struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

std::string open_xls(const fs::path& file, Handle& handle) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return "spreadsheet " + quoted(file) + " not found";
  int rc = freexl_open(file.c_str(), &handle.h);
  if (rc != FREEXL_OK) {
    if (handle.h) freexl_close(handle.h);
    handle.h = nullptr;
    return open_error(rc, file);
  }
  unsigned int protection = 0;
  if (freexl_get_info(handle.h, FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK &&
      protection == FREEXL_BIFF_OBFUSCATED)
    return "spreadsheet " + quoted(file) + " is password protected";
  return {};
}

}  // namespace

std::string Cell::as_text() const {
  switch (kind) {
    case Kind::Empty: return {};
    case Kind::Integer: return std::to_string(integer);
    case Kind::Boolean: return integer ? "TRUE" : "FALSE";
    case Kind::Number: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", number);
      return buf;
    }
    default: return text;
  }
}

std::string sheet_names(const fs::path& file, std::vector<std::string>& names) {
  names.clear();
  Handle handle;
  std::string err = open_xls(file, handle);
  if (!err.empty()) return err;
  unsigned int count = 0;
  if (freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
    return "spreadsheet " + quoted(file) + " is damaged";
  for (unsigned short i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(handle.h, i, &name) != FREEXL_OK) return "spreadsheet " + quoted(file) + " is damaged";
    names.emplace_back(name ? name : "");
  }
  return {};
}

std::string read_first_sheet(const fs::path& file, Sheet& sheet) {
  sheet = Sheet{};
  Handle handle;
  std::string err = open_xls(file, handle);
  if (!err.empty()) return err;
  unsigned int count = 0;
  if (freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0)
    return "spreadsheet " + quoted(file) + " has no worksheet";
  if (freexl_select_active_worksheet(handle.h, 0) != FREEXL_OK)
    return "spreadsheet " + quoted(file) + " is damaged";
  const char* name = nullptr;
  if (freexl_get_worksheet_name(handle.h, 0, &name) == FREEXL_OK && name) sheet.name = name;
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_worksheet_dimensions(handle.h, &rows, &cols) != FREEXL_OK)
    return "spreadsheet " + quoted(file) + " is damaged";
  sheet.rows.reserve(rows);
  // freexl gives logical values as numbers; the records tell them apart.
  const auto logical = detail::boolean_cells(file);
  // freexl leaves formula cells empty; they read as the result saved with them.
  const auto formulas = detail::formula_results(file);
  for (unsigned int r = 0; r < rows; ++r) {
    Row row(cols);
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(handle.h, r, c, &v) != FREEXL_OK) continue;
      Cell& cell = row[c];
      // Texts, dates and times all come as text.
      auto text_cell = [&](Cell::Kind kind) {
        cell.kind = kind;
        cell.text = v.value.text_value ? v.value.text_value : "";
      };
      switch (v.type) {
        case FREEXL_CELL_INT:
          cell.kind = logical.contains({r, c}) ? Cell::Kind::Boolean : Cell::Kind::Integer;
          cell.integer = v.value.int_value;
          break;
        case FREEXL_CELL_DOUBLE:
          cell.kind = Cell::Kind::Number;
          cell.number = v.value.double_value;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          text_cell(Cell::Kind::Text);
          break;
        case FREEXL_CELL_DATE:
          text_cell(Cell::Kind::Date);
          break;
        case FREEXL_CELL_DATETIME:
          text_cell(Cell::Kind::DateTime);
          break;
        case FREEXL_CELL_TIME:
          text_cell(Cell::Kind::Time);
          break;
        default:
          if (auto f = formulas.find({r, c}); f != formulas.end()) {
            using F = detail::FormulaResult::Kind;
            switch (f->second.kind) {
              case F::Number:
                cell.kind = Cell::Kind::Number;
                cell.number = f->second.number;
                break;
              case F::Text:
                cell.kind = Cell::Kind::Text;
                cell.text = f->second.text;
                break;
              case F::Boolean:
                cell.kind = Cell::Kind::Boolean;
                cell.integer = f->second.logical ? 1 : 0;
                break;
              case F::Empty:
                break;
            }
          }
          break;
      }
    }
    sheet.rows.push_back(std::move(row));
  }
  return {};
}

}  // namespace platform::office
