/*
 * Pins down the daily time windows from three sides: whether a window is open at a given moment,
 * how a typed time is corrected, and what happens to a new value in one of the time boxes. Times
 * are text, "HH:MM" for the limits and "HH:MM:SS" for the moment asked about. The tests walk
 * through tables of cases and name the failing case in their output, so a new rule is mostly a new
 * row.
 */
#include <gtest/gtest.h>

#include "engine/time_windows.h"

using namespace engine;

// The start belongs to the window and the end doesn't. An end earlier than the start means the
// window runs past midnight: 22:00 to 06:00 is open at 02:00 and closed at 12:00. With start and
// end equal it is closed, not open all day.
TEST(TimeWindows, OpenAtStartClosedAtEndAlsoAcrossMidnight) {
  struct Case {
    const char *start, *end, *now;
    bool open;
  } cases[] = {
      {"06:00", "23:00", "06:00:00", true},  {"06:00", "23:00", "05:59:59", false},
      {"06:00", "23:00", "22:59:59", true},  {"06:00", "23:00", "23:00:00", false},
      {"22:00", "06:00", "23:30:00", true},  {"22:00", "06:00", "02:00:00", true},
      {"22:00", "06:00", "22:00:00", true},  {"22:00", "06:00", "00:00:00", true},
      {"22:00", "06:00", "06:00:00", false}, {"22:00", "06:00", "12:00:00", false},
      {"06:00", "06:00", "06:00:00", false}, {"06:00", "06:00", "18:00:00", false},
      {"00:01", "23:59", "00:00:30", false}, {"00:01", "23:59", "00:01:00", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_open(c.start, c.end, c.now), c.open) << c.start << "-" << c.end << " at " << c.now;

  // The QAN limits keep their defaults. The results come in the order QAN, OCR, batch: at 23:15
  // only the OCR window, which crosses midnight, is open; at 12:30 only the default QAN window is,
  // as 12:00 to 12:00 is empty.
  TimeWindows w;
  w.ocr_start = "22:00";
  w.ocr_end = "02:00";
  w.batch_start = "12:00";
  w.batch_end = "12:00";
  EXPECT_EQ(get_times(w, "23:15:00"), (std::array<bool, 3>{false, true, false}));
  EXPECT_EQ(get_times(w, "12:30:00"), (std::array<bool, 3>{true, false, false}));
}

// A lone hour digit moves to the units place, so " 7:3 " gives "07"; a lone minute digit keeps its
// place, so "3 " gives "30" and " 5" gives "05". Midnight becomes "00:01". The range isn't checked
// at this stage: "99:99" passes through and is refused by `check_time_box`.
TEST(TimeWindows, TypedTimesAreCorrected) {
  struct Case {
    const char *typed, *corrected;
  } cases[] = {
      {"00:00", "00:01"}, {"00:  ", "00:01"}, {"0 :00", "00:01"}, {"0 :0 ", "00:01"},
      {"7 :  ", "07:00"}, {" 7:3 ", "07:30"}, {"12: 5", "12:05"}, {"  :  ", "0 :00"},
      {"12:  ", "12:00"}, {"  :30", "0 :30"}, {"23:59", "23:59"}, {"99:99", "99:99"},
      {"1 :3 ", "01:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_time_entry(c.typed), c.corrected) << '"' << c.typed << '"';
}

namespace {

// The defaults let a case spell out the limits only as far as the box it tests.
TimeWindows windows(const char* qs, const char* qe, const char* os = "06:00", const char* oe = "23:00",
                    const char* bs = "06:00", const char* be = "23:00") {
  TimeWindows w;
  w.qan_start = qs, w.qan_end = qe, w.ocr_start = os, w.ocr_end = oe, w.batch_start = bs, w.batch_end = be;
  return w;
}

}  // namespace

// Refuse and Warn keep the entry, Reset puts the QAN limit in its place: the QAN start for a start
// box, the QAN end for an end box. Checks work on the corrected time, so "5 :  " counts as 05:00,
// lies before 06:00 and is reset to "06:00". For a QAN window of 22:00 to 06:00 the distance from
// 22:00 counts: 02:00 is 4 hours in and accepted, 12:00 is 14 hours in and outside the 8-hour
// span. 06:00 itself is valid as an end but not as a start.
TEST(TimeWindows, TimeBoxChecks) {
  using V = TimeBoxVerdict;
  struct Case {
    TimeBox box;
    TimeWindows w;
    V verdict;
    const char* value;
    const char* title;
  } cases[] = {
      {TimeBox::QanStart, windows("24:00", "23:00"), V::Refuse, "24:00", " INVALID TIME"},
      {TimeBox::QanEnd, windows("06:00", "99:99"), V::Refuse, "99:99", " INVALID TIME"},
      {TimeBox::QanStart, windows("00:00", "00:01"), V::Warn, "00:01", " NO QAN RUNNING TIME"},
      {TimeBox::QanEnd, windows("06:00", "6 :00"), V::Warn, "06:00", " NO RUNNING TIME"},
      {TimeBox::QanStart, windows("07:00", "23:00"), V::Accept, "07:00", ""},
      // An import window within one day.
      {TimeBox::OcrStart, windows("06:00", "23:00", "05:00"), V::Reset, "06:00", " INVALID OCR TIME"},
      {TimeBox::OcrStart, windows("06:00", "23:00", "23:30"), V::Accept, "23:30", ""},
      {TimeBox::OcrStart, windows("06:00", "23:00", "09:00", "09:00"), V::Warn, "09:00", " NO RUNNING OCR TIME"},
      {TimeBox::OcrEnd, windows("06:00", "23:00", "06:00", "05:30"), V::Reset, "23:00", " INVALID OCR TIME"},
      {TimeBox::OcrEnd, windows("06:00", "23:00", "06:00", "23:30"), V::Reset, "23:00", " INVALID OCR TIME"},
      {TimeBox::OcrEnd, windows("06:00", "23:00", "06:00", "22:00"), V::Accept, "22:00", ""},
      {TimeBox::OcrEnd, windows("06:00", "23:00", "06:00", "06:00"), V::Warn, "06:00", " NO RUNNING OCR TIME"},
      {TimeBox::BatchStart, windows("06:00", "23:00", "06:00", "23:00", "5 :  "), V::Reset, "06:00",
       " INVALID BATCH (and TEMPLATE) TIME"},
      {TimeBox::BatchEnd, windows("06:00", "23:00", "06:00", "23:00", "06:00", "23:01"), V::Reset, "23:00",
       " END TIME OUT OF RANGE"},
      {TimeBox::BatchEnd, windows("06:00", "23:00", "06:00", "23:00", "08:00", "08:00"), V::Warn, "08:00",
       " NO RUNNING BATCH (and TEMPLATE) TIME"},
      // An import window across midnight: times inside it after midnight, or
      // before it, are inside its own span.
      {TimeBox::OcrStart, windows("22:00", "06:00", "02:00", "05:00"), V::Accept, "02:00", ""},
      {TimeBox::OcrStart, windows("22:00", "06:00", "23:00", "05:00"), V::Accept, "23:00", ""},
      {TimeBox::OcrStart, windows("22:00", "06:00", "12:00", "05:00"), V::Reset, "22:00", " INVALID OCR TIME"},
      {TimeBox::OcrStart, windows("22:00", "06:00", "06:00", "05:00"), V::Reset, "22:00", " INVALID OCR TIME"},
      {TimeBox::OcrEnd, windows("22:00", "06:00", "22:00", "23:30"), V::Accept, "23:30", ""},
      {TimeBox::OcrEnd, windows("22:00", "06:00", "22:00", "06:00"), V::Accept, "06:00", ""},
      {TimeBox::OcrEnd, windows("22:00", "06:00", "22:00", "07:00"), V::Reset, "06:00", " INVALID OCR TIME"},
      {TimeBox::BatchStart, windows("22:00", "06:00", "22:00", "06:00", "01:00", "04:00"), V::Accept, "01:00", ""},
      {TimeBox::BatchEnd, windows("22:00", "06:00", "22:00", "06:00", "22:00", "21:00"), V::Reset, "06:00",
       " END TIME OUT OF RANGE"},
  };
  for (const auto& c : cases) {
    auto r = check_time_box(c.box, c.w);
    // Rows have no name, so the expected value and title identify them; rows that share both can't
    // be told apart in the output.
    SCOPED_TRACE(std::string(c.value) + c.title);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.title, c.title);
    // An accepted entry has no message; the other verdicts must bring one.
    EXPECT_EQ(r.message.empty(), c.verdict == V::Accept);
  }
  // The table checks only whether a message is present, so two are compared in full, with their
  // padding and carriage returns.
  EXPECT_EQ(check_time_box(TimeBox::OcrStart, windows("06:00", "23:00", "05:00")).message,
            " OCR Start Time is earlier than QAN Start Time. \r            Please re-enter. ");
  EXPECT_EQ(check_time_box(TimeBox::BatchEnd, windows("06:00", "23:00", "06:00", "23:00", "06:00", "23:01")).message,
            " End time for Batch and Template Processing\r          is later than QAN End time. \r"
            "      Please re-enter.... ");
}
