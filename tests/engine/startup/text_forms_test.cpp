// Texts the start-up and log code make from data: proper case of file-room
// paths, the leader-page coding of the settings row, and the error-log entry.

#include <gtest/gtest.h>

#include "engine/error_entry.h"
#include "records/text.h"
#include "engine/qan_properties.h"

using records::left_chars;
using records::proper_case;

namespace engine {
namespace {

TEST(ProperCase, CapitalAfterBlankOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\SCAN ROOM\\", "C:\\scan Room\\"},
      {"/srv/rooms/main room/", "/srv/rooms/main Room/"},
      {"", ""},
      {"  two  blanks", "  Two  Blanks"},
      {"ÉCOLE ÀLA", "École Àla"},
      {"x/\xE2\x82\xAC AB", "X/\xE2\x82\xAC Ab"},  // a three-byte character passes through
  };
  for (const auto& c : cases) EXPECT_EQ(proper_case(c.in), c.out) << c.in;
}

TEST(ProperCase, LeftCharsCountsCharactersNotBytes) {
  EXPECT_EQ(left_chars("ééé", 2), "éé");
  EXPECT_EQ(left_chars("ab", 60), "ab");
}

TEST(DoNotAdd, DecodeAndEncode) {
  struct Case {
    long stored;
    int batch, razevodor;
  } cases[] = {
      {11, 1, 1}, {12, 2, 1}, {21, 1, 2}, {22, 2, 2},
      {0, 1, 1},  // an empty field keeps both pages
  };
  for (const auto& c : cases) {
    auto d = decode_do_not_add(c.stored);
    EXPECT_EQ(d.batch, c.batch) << c.stored;
    EXPECT_EQ(d.razevodor, c.razevodor) << c.stored;
    if (c.stored != 0) {
      EXPECT_EQ(encode_do_not_add(d), c.stored);
    }
  }
}

TEST(ErrorEntry, LineByLine) {
  ErrorInfo e;
  e.number = 1234;
  e.program = "tmr_countdown.timer";
  e.message = "File is in use by another user and the statement cannot be completed at all";
  e.line = 17;
  e.statement = std::string(70, 's');
  e.parameter = "folders";
  e.selected = SelectedTable{"/rooms/a/folders.dbf", false, 3};
  auto lines = error_log_entry(e, "2026-12-21 08:00:00");
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "2026-12-21 08:00:00");
  EXPECT_EQ(lines[1], " ------ Error 1234 in TMR_COUNTDOWN.TIMER on line 17");
  EXPECT_EQ(lines[2], " Caused by : " + std::string(60, 's') + ".... ");
  EXPECT_EQ(lines[3], "   Program : tmr_countdown.timer ");
  EXPECT_EQ(lines[4], "   Descrip : FILE IS IN USE BY ANOTHER USER AND THE STATEMENT CANNOT BE C");
  EXPECT_EQ(lines[5], "  Line Num : 17");
  EXPECT_EQ(lines[6], "     Error : 1234");
  EXPECT_EQ(lines[7], "            [More info: folders] ");
  EXPECT_EQ(lines[8], "       (DBF: /rooms/a/folders.dbf, rec 3) ");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(error_title(e), " Error 1234 in TMR_COUNTDOWN.TIMER on line 17");

  std::string text = error_log_text(e, "when");
  EXPECT_EQ(text.substr(0, 6), "when\r\n");
  EXPECT_EQ(text.substr(text.size() - 6), "\r\n\r\n\r\n");
}

TEST(ErrorEntry, ExtraInformationAndTableLine) {
  struct Case {
    std::string parameter;
    std::optional<SelectedTable> selected;
    std::string line8, line9;
  } cases[] = {
      // No parameter, no table: eleven blanks, then an empty line.
      {"", std::nullopt, std::string(11, ' '), ""},
      // A parameter that the routine's name holds adds nothing.
      {"COUNTDOWN", SelectedTable{"/p/t.dbf", true, 9}, std::string(11, ' '),
       "       (DBF: /p/t.dbf, EOF) "},
      // A long parameter is cut with its frame at 60 characters.
      {std::string(80, 'p'), std::nullopt,
       std::string(11, ' ') + (" [More info: " + std::string(80, 'p')).substr(0, 60), ""},
  };
  for (const auto& c : cases) {
    ErrorInfo e;
    e.program = "tmr_countdown";
    e.parameter = c.parameter;
    e.selected = c.selected;
    auto block = message_block(e);
    ASSERT_EQ(block.size(), 7u);
    EXPECT_EQ(block[5], c.line8) << c.parameter;
    EXPECT_EQ(block[6], c.line9) << c.parameter;
  }
}

}  // namespace
}  // namespace engine
