#pragma once
// The three daily time windows (import, OCR, batch and template), each a pair
// of "HH:MM" texts on a 24-hour clock. A window whose end is earlier than its
// start runs across midnight.

#include <array>
#include <string>
#include <string_view>

namespace engine {

// Is the clock's time of day ("HH:MM:SS") inside the window? Compared as texts,
// the shorter filled with blanks on the right, so 06:00 to 23:00 is open from
// 06:00:00 up to 22:59:59; equal start and end never open; 22:00 to 06:00 is
// open from 22:00:00 to 05:59:59.
bool window_open(std::string_view start, std::string_view end, std::string_view time_of_day);

// The six time boxes of the SYSTEM page.
struct TimeWindows {
  std::string qan_start = "06:00", qan_end = "23:00";
  std::string ocr_start = "06:00", ocr_end = "23:00";
  std::string batch_start = "06:00", batch_end = "23:00";
};

// `check_times`: [0] import, [1] OCR, [2] batch and template window open.
std::array<bool, 3> get_times(const TimeWindows& w, std::string_view time_of_day);

// Corrects what the operator typed into a time box (a five-character text
// under the mask "99:99"): a zero time becomes "00:01", a one-digit hour gets
// its leading "0", blank minutes become "00", and the first blank left
// becomes "0".
std::string validate_time_entry(std::string_view entry);

enum class TimeBox { QanStart, QanEnd, OcrStart, OcrEnd, BatchStart, BatchEnd };

enum class TimeBoxVerdict {
  Accept,  // nothing to say
  Refuse,  // message; the box keeps the focus
  Warn,    // message; the operator may leave with the value
  Reset,   // message; the value is replaced and the operator may leave
};

struct TimeBoxCheck {
  TimeBoxVerdict verdict = TimeBoxVerdict::Accept;
  std::string value;    // the box's value after the check
  std::string message;  // lines separated by '\r'; an information box with OK
  std::string title;
};

// The check run when the operator leaves a time box: `boxes` holds every box's
// value, the one left as typed. The value is corrected first, then tested.
// OCR and batch times must lie within the import window's own span, also when
// it runs across midnight (22:00 to 06:00 takes an OCR start of 02:00).
TimeBoxCheck check_time_box(TimeBox box, const TimeWindows& boxes);

}  // namespace engine
