#include "engine/time_windows.h"

#include <optional>


namespace engine {

namespace {

// Text comparison with the shorter text filled with blanks on the right.
int compare_padded(std::string_view a, std::string_view b) {
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool blank(char c) { return c == ' '; }

std::string trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Minutes after midnight of an "HH:MM" box value; a blank left in it (an
// emptied box gives "0 :00") reads as 0.
std::optional<int> minutes(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return std::nullopt;
  int digits[4];
  const size_t at[4] = {0, 1, 3, 4};
  for (int i = 0; i < 4; ++i) {
    char c = t[at[i]];
    if (c == ' ') digits[i] = 0;
    else if (c >= '0' && c <= '9') digits[i] = c - '0';
    else return std::nullopt;
  }
  int h = digits[0] * 10 + digits[1], m = digits[2] * 10 + digits[3];
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

constexpr int kDay = 24 * 60;

int offset_from(int start, int t) { return ((t - start) % kDay + kDay) % kDay; }

// Does an OCR or batch start lie inside the import window? A window within
// one day keeps its rule: only a start before the import start is outside.
// A window across midnight holds [start, 24:00) and [00:00, end).
bool start_inside(const TimeWindows& w, const std::string& start) {
  auto s = minutes(w.qan_start), e = minutes(w.qan_end), t = minutes(start);
  if (s && e && t && *e < *s) return offset_from(*s, *t) < offset_from(*s, *e);
  return compare_padded(start, w.qan_start) >= 0;
}

// Does an OCR or batch end lie inside the import window, measured from the
// import start round the clock? An end at the import start is taken as well
// (such a window, crossing midnight, ends where the import window begins).
bool end_inside(const TimeWindows& w, const std::string& end) {
  auto s = minutes(w.qan_start), e = minutes(w.qan_end), t = minutes(end);
  if (s && e && t && *s != *e) return offset_from(*s, *t) <= offset_from(*s, *e);
  // A window that never opens, or values that are no times of day: the texts
  // as they stand.
  return compare_padded(end, w.qan_end) <= 0;
}

const char* const kReenter = "            Please re-enter. ";

TimeBoxCheck said(TimeBoxVerdict v, std::string value, const std::string& first_line,
                  const std::string& title) {
  return {v, std::move(value), first_line + "\r" + kReenter, title};
}

}  // namespace

bool window_open(std::string_view start, std::string_view end, std::string_view time_of_day) {
  bool after_start = compare_padded(time_of_day, start) > 0;
  bool before_end = compare_padded(time_of_day, end) < 0;
  if (compare_padded(end, start) >= 0) return after_start && before_end;
  return after_start || before_end;
}

std::array<bool, 3> get_times(const TimeWindows& w, std::string_view time_of_day) {
  return {window_open(w.qan_start, w.qan_end, time_of_day),
          window_open(w.ocr_start, w.ocr_end, time_of_day),
          window_open(w.batch_start, w.batch_end, time_of_day)};
}

std::string validate_time_entry(std::string_view entry) {
  std::string t(entry.substr(0, std::min<size_t>(entry.size(), 5)));
  t.resize(5, ' ');
  if (t == "00:00" || t == "00:  " || t == "0 :00" || t == "0 :0 ") return "00:01";
  std::string hour = trim(std::string_view(t).substr(0, 2));
  if (hour.size() == 1) {
    t[0] = '0';
    t[1] = hour[0];
  }
  if (blank(t[3]) && blank(t[4])) {
    t[3] = '0';
    t[4] = '0';
  }
  if (auto at = t.find(' '); at != std::string::npos) t[at] = '0';
  return t;
}

TimeBoxCheck check_time_box(TimeBox box, const TimeWindows& boxes) {
  TimeWindows w = boxes;
  std::string* own = nullptr;
  switch (box) {
    case TimeBox::QanStart: own = &w.qan_start; break;
    case TimeBox::QanEnd: own = &w.qan_end; break;
    case TimeBox::OcrStart: own = &w.ocr_start; break;
    case TimeBox::OcrEnd: own = &w.ocr_end; break;
    case TimeBox::BatchStart: own = &w.batch_start; break;
    case TimeBox::BatchEnd: own = &w.batch_end; break;
  }
  *own = validate_time_entry(*own);
  const std::string v = *own;
  if (compare_padded(v, "23:59") > 0)
    return {TimeBoxVerdict::Refuse, v, " Please enter a time which is less than 24:00 ", " INVALID TIME"};

  using V = TimeBoxVerdict;
  switch (box) {
    case TimeBox::QanStart:
      if (v == w.qan_end) return said(V::Warn, v, " QAN Start Time is equal to End Time. ", " NO QAN RUNNING TIME");
      break;
    case TimeBox::QanEnd:
      if (v == w.qan_start) return said(V::Warn, v, " QAN End Time is equal to Start Time. ", " NO RUNNING TIME");
      break;
    case TimeBox::OcrStart:
      if (!start_inside(w, v))
        return said(V::Reset, w.qan_start, " OCR Start Time is earlier than QAN Start Time. ", " INVALID OCR TIME");
      if (v == w.ocr_end)
        return said(V::Warn, v, " OCR Start Time is equal to OCR End Time. ", " NO RUNNING OCR TIME");
      break;
    case TimeBox::OcrEnd:
      if (v == w.ocr_start)
        return said(V::Warn, v, " OCR End Time is equal to OCR Start Time. ", " NO RUNNING OCR TIME");
      if (!end_inside(w, v))
        return said(V::Reset, w.qan_end, " OCR End Time is later than QAN End Time. ", " INVALID OCR TIME");
      break;
    case TimeBox::BatchStart:
      if (!start_inside(w, v))
        return said(V::Reset, w.qan_start, " BATCH (and TEMPLATE) Start Time is earlier than QAN Start Time. ",
                    " INVALID BATCH (and TEMPLATE) TIME");
      if (v == w.batch_end)
        return said(V::Warn, v, " BATCH (and TEMPLATE) Start Time is equal to End Time. ",
                    " NO RUNNING BATCH (and TEMPLATE) TIME");
      break;
    case TimeBox::BatchEnd:
      if (v == w.batch_start)
        return said(V::Warn, v, " BATCH (and TEMPLATE) End Time is equal to Start Time. ",
                    " NO RUNNING BATCH (and TEMPLATE) TIME");
      if (!end_inside(w, v))
        return {V::Reset, w.qan_end,
                " End time for Batch and Template Processing\r          is later than QAN End time. \r"
                "      Please re-enter.... ",
                " END TIME OUT OF RANGE"};
      break;
  }
  return {V::Accept, v, "", ""};
}

}  // namespace engine
