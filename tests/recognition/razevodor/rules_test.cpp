// The twelve zones of a page and the scoring of definitions by their rules,
// over panels given by the test.

#include <gtest/gtest.h>

#include "recognition/razevodor_rules.h"

namespace {

using recognition::Definition;
using recognition::Panels;
using recognition::Rule;

// Zones are numbered from 1 and the panels indexed from 0. The pattern panel is derived for all
// twelve zones, so both panels agree even where the text is empty.
Panels panels_with(int zone, const std::string& text) {
  Panels p;
  p.text[zone - 1] = text;
  for (int n = 0; n < 12; ++n) p.pattern[n] = recognition::pattern_of(p.text[n]);
  return p;
}

TEST(RazevOdorZones, HalvesQuartersAndThirdsOfTheWorkingSize) {
  const auto z = recognition::razevodor_zones(2550, 3300);
  // h = 2548, v = 3298.
  EXPECT_EQ(z[0].right, 2549);
  auto eq = [](const platform::image::Rect& r, int l, int t, int rr, int b) {
    return r.left == l && r.top == t && r.right == rr && r.bottom == b;
  };
  // Neighbouring zones share their edge: 2548 / 2 = 1274 ends the left half and starts the right
  // one.
  EXPECT_TRUE(eq(z[1], 1, 1, 1274, 3298));     // left half
  EXPECT_TRUE(eq(z[2], 1274, 1, 2548, 3298));  // right half
  EXPECT_TRUE(eq(z[4], 1, 1649, 2548, 3298));  // bottom half
  EXPECT_TRUE(eq(z[5], 1, 1, 1274, 1649));     // top-left quarter
  EXPECT_TRUE(eq(z[8], 1274, 1649, 2548, 3298));
  EXPECT_TRUE(eq(z[10], 1, 1099, 2548, 2198));  // middle third
  // A third is 3298 / 3 = 1099 rounded down. The last third starts at 2 x 1099 = 2198 and runs to
  // 3298, so it takes the odd pixel.
  EXPECT_TRUE(eq(z[11], 1, 2198, 2548, 3298));
  // Two pixels or less: no zones at all.
  for (const auto& r : recognition::razevodor_zones(2, 500)) EXPECT_TRUE(eq(r, 0, 0, 0, 0));
}

TEST(RazevOdorRules, MainSearchProximityAndPatterns) {
  struct Case {
    const char* name;
    std::string zone_text;
    Rule rule;
    bool hits;
  } cases[] = {
      {"plain text", "ACME SUPPLY CO", {4, 1, "acme supply"}, true},
      {"other zone", "ACME SUPPLY CO", {5, 1, "ACME"}, false},
      {"zone out of range", "ACME", {13, 1, "ACME"}, false},
      {"empty search", "ACME", {4, 1, "  "}, false},
      {"folded key marker", "DRAWER=*SMITH*", {4, 1, "drawer = *smith"}, true},
      {"pattern panel", "REF INV-204 PAID", {4, 2, "AAA-999"}, true},
      {"pattern on text panel", "REF INV-204 PAID", {4, 1, "AAA-999"}, false},
      {"chars n=3 hit", "INVOICE NO 471", {4, 1, "INVOICE", 1, 1, "NO", 3, 2}, true},
      {"chars n=3 miss", "INVOICE DATE AND NO", {4, 1, "INVOICE", 1, 1, "NO", 3, 2}, false},
      {"chars, proximity first", "NO 471 INVOICE", {4, 1, "INVOICE", 1, 1, "471", 1, 2}, true},
      {"first occurrence only", "TOTAL X\nTOTAL DUE", {4, 1, "TOTAL", 1, 1, "DUE", 1, 2}, false},
      {"lines n=0 same line", "ACCOUNT 12\nBALANCE 5", {4, 1, "ACCOUNT", 1, 1, "12", 0, 1}, true},
      {"lines n=0 next line", "ACCOUNT\r\n12", {4, 1, "ACCOUNT", 1, 1, "12", 0, 1}, false},
      {"lines n=1 next line", "ACCOUNT\r\n12", {4, 1, "ACCOUNT", 1, 1, "12", 1, 1}, true},
      {"lines n=1 either order", "12\nACCOUNT", {4, 1, "ACCOUNT", 1, 1, "12", 1, 1}, true},
      {"proximity text missing", "ACCOUNT", {4, 1, "ACCOUNT", 1, 1, "12", 5, 1}, false},
  };
  // The text stands in zone 4 only. In "first occurrence only", DUE is next to the second TOTAL,
  // but distance is measured from the first, so the rule misses. In "chars n=3 miss", ten
  // characters lie between INVOICE and NO. A CR LF pair counts as one line break.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recognition::rule_hits(c.rule, panels_with(4, c.zone_text)), c.hits);
  }
}

TEST(RazevOdorRules, EveryRuleMustHitAndTheMostRulesWin) {
  const Panels p = panels_with(1, "ACME SUPPLY INVOICE 2024");
  const Rule acme{1, 1, "ACME"}, invoice{1, 1, "INVOICE"}, missing{1, 1, "CREDIT NOTE"};
  struct Case {
    const char* name;
    std::vector<Definition> defs;
    int64_t winner;
  } cases[] = {
      {"two rules beat one", {{1, {acme, invoice}}, {2, {acme}}}, 1},
      {"a tie has no winner", {{1, {acme, invoice}}, {2, {invoice, acme}}}, 0},
      {"one miss drops a definition", {{1, {acme, missing, invoice}}, {2, {acme}}}, 2},
      {"no rules never wins", {{1, {}}}, 0},
      {"nothing hits", {{1, {missing}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is the winning definition's id, and 0 stands for no winner. In "one miss drops a
    // definition", two hits out of three count for nothing, so the definition with a single rule
    // wins.
    EXPECT_EQ(recognition::ss_score(c.defs, p), c.winner);
  }
}

TEST(RazevOdorRules, PatternPanel) {
  // Capitals become A and digits 9, while the lower-case x, the punctuation and the blank stay as
  // they are.
  EXPECT_EQ(recognition::pattern_of("INV-12/07 x"), "AAA-99/99 x");
}

}  // namespace
