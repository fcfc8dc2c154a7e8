#include <gtest/gtest.h>

#include "records/date_text.h"

using records::dDateConv;
using xbase::Date;

TEST(DateText, MonthDayYearTexts) {
  struct Case {
    const char* text;
    Date date;  // {} = the empty date
  } cases[] = {
      {"1/2/2009", {2009, 1, 2}},
      {"12/31/09", {2009, 12, 31}},
      {"2/29/2008", {2008, 2, 29}},
      {"1/1/9", {2009, 1, 1}},
      {"1/1/123", {2023, 1, 1}},  // the last two of a short year
      {"5/6/", {2000, 5, 6}},     // an empty year
      {"07/04/1776", {1776, 7, 4}},
      {"2/29/2000", {2000, 2, 29}},
      {"2/30/2009", {}},
      {"2/29/1900", {}},
      {"13/1/2009", {}},
      {"0/1/2009", {}},
      {"1/0/2009", {}},
      {"12/31", {}},          // one slash
      {"12-31-2009", {}},     // none
      {"12/31/2009 12", {}},  // longer than 10
      {"a/b/cd", {}},
      {"1/2/20x9", {}},
      {"1/ 2/2009", {}},
      {"123/4/56", {}},   // a three-character month
      {"1/2/20090", {}},  // a five-digit year is no year
      {"1/2/3/4", {}},    // the year holds a slash
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(dDateConv(c.text), c.date) << '"' << c.text << '"';
}
