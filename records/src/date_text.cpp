#include "records/date_text.h"

#include <string>

#include "records/text.h"

namespace records {

namespace {

std::string pad_left(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.insert(0, width - out.size(), '0');
  return out;
}

// Digits only: a blank, sign or letter makes the part no number.
bool to_number(std::string_view s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

xbase::Date dDateConv(std::string_view cdate) {
  if (cdate.size() > 10) return {};
  size_t first = cdate.find('/');
  if (first == std::string_view::npos) return {};
  size_t second = cdate.find('/', first + 1);
  if (second == std::string_view::npos) return {};

  std::string month = pad_left(cdate.substr(0, first), 2);
  std::string day = pad_left(cdate.substr(first + 1, second - first - 1), 2);
  std::string_view year_text = cdate.substr(second + 1);
  std::string year;
  if (year_text.size() < 4) {
    std::string_view last_two = year_text.size() > 2 ? year_text.substr(year_text.size() - 2) : year_text;
    year = "20" + pad_left(trim_blanks(last_two), 2);
  } else {
    year = std::string(year_text);
  }

  int y = 0, m = 0, d = 0;
  if (!to_number(year, y) || !to_number(month, m) || !to_number(day, d)) return {};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in(y, m)) return {};
  return xbase::Date{y, m, d};
}

}  // namespace records
