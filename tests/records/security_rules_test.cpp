/*
 * Checks the rules that give a drawer its type and security groups, pick a default rights row and
 * read an autofolder's group codes. Each call gets literal lists and its whole result is compared,
 * so the cases share no state and can run in any order.
 */
#include "records/security_rules.h"

#include <gtest/gtest.h>

namespace {

using records::autofolder_allowed_groups;
using records::drawer_security_groups;
using records::drawer_type_groups;

TEST(SecurityRules, DrawerGroups) {
  EXPECT_EQ(drawer_type_groups(false, {4, 5}), (std::vector<int64_t>{0}));
  EXPECT_EQ(drawer_type_groups(true, {}), (std::vector<int64_t>{0}));
  EXPECT_EQ(drawer_type_groups(true, {2, 1}), (std::vector<int64_t>{2, 1}));

  // Groups that security does not know get no row; order is kept.
  EXPECT_EQ(drawer_security_groups({1, 2}, {2}), (std::vector<int64_t>{2}));
  EXPECT_EQ(drawer_security_groups({3, 1, 3}, {1, 3}), (std::vector<int64_t>{3, 1}));
  EXPECT_TRUE(drawer_security_groups({1, 2}, {7}).empty());
}

TEST(SecurityRules, DefaultRightsRow) {
  // The result is a position in the list: 2 sits at index 2, an absent 9 falls back to index 0,
  // and an empty list gives no value.
  EXPECT_EQ(records::default_rights_row({0, 4, 2}, 2), 2u);
  EXPECT_EQ(records::default_rights_row({0, 4, 2}, 9), 0u);
  EXPECT_FALSE(records::default_rights_row({}, 0).has_value());
}

TEST(SecurityRules, AutofolderCodes) {
  struct Case {
    std::set<int64_t> drawer, known;
    // One byte per group number, read as unsigned, so 0xC8 is 200; trailing blanks name nothing.
    std::string codes;
    std::set<int64_t> want;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, std::string("\x01\x03", 2), {1, 3}},
      {{1, 2, 3}, {1, 2, 3}, std::string("\x01\x03   ", 5), {1, 3}},
      {{5, 7}, {7}, std::string("\x05", 1), {5, 7}},  // the only named group is unknown: all
      {{5, 7}, {5, 7}, "", {5, 7}},
      {{5, 7}, {5, 7}, "   ", {5, 7}},
      {{1, 2}, {1, 2}, std::string("\x09", 1), {1, 2}},  // names no drawer group
      {{}, {1}, std::string("\x01", 1), {}},
      {{200}, {200}, std::string("\xC8", 1), {200}},
  };
  for (const auto& c : cases) EXPECT_EQ(autofolder_allowed_groups(c.drawer, c.codes, c.known), c.want);
}

}  // namespace
