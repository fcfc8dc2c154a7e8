/*
 * Reads the sheet names and the first worksheet of an XLS file with freexl, and turns cells into
 * text. The public functions sheet_names and read_first_sheet run their counterparts ending in
 * _here through detail::run_bounded, sending error and data as WireOut bytes. The caller's side
 * decodes these with WireIn in the same order, so the writing and the reading half have to be
 * changed together. An empty return means success; on an error the output argument is left empty.
 */
#include "platform/office/xls.h"

#include "biff_cells.h"
#include "bounded.h"
#include "wire.h"

#include <freexl.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

namespace platform::office {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// The most an XLS worksheet holds (BIFF8; earlier versions hold less).
constexpr unsigned int kMaxRows = 65536;
constexpr unsigned int kMaxColumns = 256;

std::string open_error(int rc, const fs::path& file) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return "spreadsheet " + quoted(file) + " not found";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory reading " + quoted(file);
    default: return "spreadsheet " + quoted(file) + " is damaged or not an XLS file";
  }
}

// Closes the freexl handle on every way out of the readers. Pass it by reference: a copy would
// close the same handle twice.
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
    // A failed open may still have set the handle; it is closed here and set to null so that
    // ~Handle does not close it a second time.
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
    // Fifteen significant digits hide binary rounding: 0.30000000000000004 gives 0.3, and 3.0
    // gives 3 without a decimal point.
    case Kind::Number: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", number);
      return buf;
    }
    default: return text;
  }
}

namespace {

std::string sheet_names_here(const fs::path& file, std::vector<std::string>& names) {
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

std::string read_first_sheet_here(const fs::path& file, Sheet& sheet) {
  sheet = Sheet{};
  Handle handle;
  std::string err = open_xls(file, handle);
  if (!err.empty()) return err;
  unsigned int count = 0;
  if (freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0)
    return "spreadsheet " + quoted(file) + " has no worksheet";
  // The dimension and cell calls below work on the active worksheet, so it has to be selected
  // before them.
  if (freexl_select_active_worksheet(handle.h, 0) != FREEXL_OK)
    return "spreadsheet " + quoted(file) + " is damaged";
  const char* name = nullptr;
  if (freexl_get_worksheet_name(handle.h, 0, &name) == FREEXL_OK && name) sheet.name = name;
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_worksheet_dimensions(handle.h, &rows, &cols) != FREEXL_OK)
    return "spreadsheet " + quoted(file) + " is damaged";
  // The sheet's size as its dimensions record claims it; no XLS sheet holds
  // more than this, and a damaged record must not size our rows.
  if (rows > kMaxRows || cols > kMaxColumns)
    return "spreadsheet " + quoted(file) + " is damaged: its sheet claims " + std::to_string(rows) + " rows and " +
           std::to_string(cols) + " columns";
  // Rows are kept only as far as their last value, and the sheet ends with
  // its last row holding one; at the end every row is made as wide as the
  // widest, so a claimed size costs nothing where there are no values.
  size_t width = 0;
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
          // A logical value keeps its number in the integer field; the kind alone makes as_text
          // print TRUE or FALSE instead of the number.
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
          // Types not handled above get here, among them the empty cell freexl reports for a
          // formula. With no saved result, or one of kind Empty, the cell is left as it was made.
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
    // Counts back from the end to the last value: with 5 columns and values in columns 0 and 2,
    // used drops from 5 to 3 and three cells are kept. A row without values is still added, so
    // that a row's position in sheet.rows stays its row number in the worksheet.
    size_t used = row.size();
    while (used > 0 && row[used - 1].kind == Cell::Kind::Empty) --used;
    width = std::max(width, used);
    sheet.rows.emplace_back(std::make_move_iterator(row.begin()), std::make_move_iterator(row.begin() + used));
  }
  while (!sheet.rows.empty() && sheet.rows.back().empty()) sheet.rows.pop_back();
  // read_first_sheet sends one width for the whole sheet, taken from the first row, so the rows
  // have to be equally long by now.
  for (Row& row : sheet.rows) row.resize(width);
  return {};
}

// For failures of the run or of its answer. Errors from the _here functions already name the file
// and are passed on without this.
std::string unreadable(const fs::path& file, const std::string& why) {
  return "spreadsheet " + quoted(file) + " could not be read: " + why;
}

}  // namespace

std::string sheet_names(const fs::path& file, std::vector<std::string>& names) {
  names.clear();
  std::string answer;
  std::string why = detail::run_bounded(
      [&] {
        std::vector<std::string> found;
        detail::WireOut out;
        out.text(sheet_names_here(file, found));
        out.number(found.size());
        for (const std::string& n : found) out.text(n);
        return out.take();
      },
      answer);
  if (!why.empty()) return unreadable(file, why);
  detail::WireIn in(answer);
  std::string err;
  uint64_t count = 0;
  // A name takes at least its 8 length bytes, so a count of 10 with 79 bytes left is refused
  // before the loop.
  if (!in.text(err) || !in.count(count, 8)) return unreadable(file, "the reader's answer is garbled");
  for (uint64_t i = 0; i < count; ++i) {
    std::string n;
    if (!in.text(n)) {
      names.clear();
      return unreadable(file, "the reader's answer is garbled");
    }
    names.push_back(std::move(n));
  }
  // sheet_names_here can fail after collecting some names, and these are sent along with the
  // error; they are dropped here.
  if (!err.empty()) names.clear();
  return err;
}

std::string read_first_sheet(const fs::path& file, Sheet& sheet) {
  sheet = Sheet{};
  std::string answer;
  std::string why = detail::run_bounded(
      [&] {
        Sheet found;
        detail::WireOut out;
        out.text(read_first_sheet_here(file, found));
        out.text(found.name);
        out.number(found.rows.size());
        out.number(found.rows.empty() ? 0 : found.rows.front().size());
        for (const Row& row : found.rows)
          for (const Cell& c : row) {
            // A cell is sent as four items whatever its kind, with 8 bytes each for kind, integer,
            // number and the text's length. That makes the 32 bytes the reading side counts with.
            out.number(static_cast<uint64_t>(c.kind));
            out.number(static_cast<uint64_t>(c.integer));
            out.real(c.number);
            out.text(c.text);
          }
        return out.take();
      },
      answer);
  if (!why.empty()) return unreadable(file, why);
  detail::WireIn in(answer);
  std::string err;
  // The check divides instead of multiplying, since rows times cols could overflow. An answer of
  // 448 bytes has room for 14 cells, so at 4 columns 3 rows pass and 4 do not.
  uint64_t rows = 0, cols = 0;
  // A cell takes at least 32 bytes of the answer; a sheet without columns
  // has at most a worksheet's rows.
  bool sound = in.text(err) && in.text(sheet.name) && in.number(rows) && in.number(cols) &&
               (cols == 0 ? rows <= (1u << 20) : rows <= answer.size() / 32 / cols);
  for (uint64_t r = 0; sound && r < rows; ++r) {
    Row row(static_cast<size_t>(cols));
    for (Cell& c : row) {
      uint64_t kind = 0, integer = 0;
      // The kind is checked before the cast, so no number above Boolean becomes a Cell::Kind. A
      // kind numbered after Boolean would be refused as garbled until this bound is raised.
      sound = in.number(kind) && kind <= static_cast<uint64_t>(Cell::Kind::Boolean) && in.number(integer) &&
              in.real(c.number) && in.text(c.text);
      if (!sound) break;
      c.kind = static_cast<Cell::Kind>(kind);
      // A negative integer crosses as its unsigned 64-bit image, -1 as 2^64 - 1, and the cast
      // turns it back.
      c.integer = static_cast<long long>(integer);
    }
    sheet.rows.push_back(std::move(row));
  }
  if (!sound) {
    sheet = Sheet{};
    return unreadable(file, "the reader's answer is garbled");
  }
  if (!err.empty()) sheet = Sheet{};
  return err;
}

}  // namespace platform::office
