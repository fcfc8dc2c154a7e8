#include "records/display_id.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayId, FromId) {
  struct Case {
    int64_t id;
    const char* text;
  } cases[] = {{1, "DOC556"}, {10000, "DOC10555"}, {445, "DOC1000"}, {2147483647, "DOC2147484202"}};
  for (const auto& c : cases) {
    EXPECT_EQ(records::display_id(c.id), c.text);
    EXPECT_EQ(records::id_from_display_id(c.text), c.id) << c.text;
  }
}

TEST(DisplayId, ReadBack) {
  EXPECT_EQ(records::id_from_display_id("  doc556 "), 1);
  for (const char* bad : {"", "DOC", "DOC555", "DOC12", "DOX556", "DOC55 6", "DOC-1", "556", "DOC99999999999999999999"})
    EXPECT_FALSE(records::id_from_display_id(bad).has_value()) << bad;
}

}  // namespace
