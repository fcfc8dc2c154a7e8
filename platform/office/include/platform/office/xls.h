#pragma once
// Reading XLS spreadsheets (BIFF5/BIFF8) through freexl.

#include <filesystem>
#include <string>
#include <vector>

namespace platform::office {

struct Cell {
  enum class Kind { Empty, Integer, Number, Text, Date, DateTime, Time, Boolean };
  Kind kind = Kind::Empty;
  long long integer = 0;  // also a logical value: 1 true, 0 false
  double number = 0;
  std::string text;  // UTF-8 text; dates as YYYY-MM-DD, date-times as
                     // YYYY-MM-DD HH:MM:SS, times as HH:MM:SS
  // The cell as text (numbers without trailing zeros).
  std::string as_text() const;
};

using Row = std::vector<Cell>;

struct Sheet {
  std::string name;
  std::vector<Row> rows;  // every row as wide as the sheet
};

// The first worksheet of `file`. "" on success, else the error text.
std::string read_first_sheet(const std::filesystem::path& file, Sheet& sheet);
// Names of every worksheet.
std::string sheet_names(const std::filesystem::path& file, std::vector<std::string>& names);

}  // namespace platform::office
