// Key forms of tables another FoxPro-compatible engine wrote: its files
// check clean as they stand, every row is found through every tag, and what
// we write (appends, rebuilt tags) has the same bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "index_support.h"
#include "test_support.h"
#include "xbase/check.h"
#include "xbase/index_repair.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;

namespace {

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

// Every second of 2000-01-01 and every seventh of four more days: the peer's
// datetime keys are its own rounding of the day count, not the nearest double.
TEST(PeerForms, DatetimeTagChecksCleanAndEveryRowIsFoundByItsValue) {
  QAN_NEED_PEER_VECTORS();
  TempDir dir;
  const auto dbf = xbase_test::copy_peer_table("dtday", dir.path());
  EXPECT_EQ(joined(check_table_report(dbf).problems), "");

  auto t = Table::open(dbf, OpenMode::ReadOnly);
  ASSERT_EQ(t->record_count(), 135772u);
  size_t misses = 0;
  std::vector<DateTime> stamps;
  t->scan([&](const Record& r) {
    const auto stamp = std::get<DateTime>(r.get("STAMP"));
    stamps.push_back(stamp);
    if (t->seek("STAMP", stamp) != std::optional<uint32_t>(r.recno())) ++misses;
    return true;
  });
  EXPECT_EQ(misses, 0u);

  // The same values appended to a table of ours, and the peer's tag rebuilt
  // by a repair: the same key bytes, entry for entry.
  const auto peer_entries = t->index()->entries("STAMP");
  auto ours = Table::create(dir / "ours.dbf", {{"ID", FieldType::Integer}, {"STAMP", FieldType::DateTime}});
  ours->add_tag({"STAMP", "STAMP", ""});
  {
    Table::AppendBatch batch(*ours);
    for (size_t i = 0; i < stamps.size(); ++i) batch.append({{"ID", int64_t(i + 1)}, {"STAMP", stamps[i]}});
    batch.finish();
  }
  EXPECT_TRUE(ours->index()->entries("STAMP") == peer_entries);
  ours.reset();
  t.reset();
  repair_index(dbf, std::nullopt);
  EXPECT_TRUE(Table::open(dbf, OpenMode::ReadOnly)->index()->entries("STAMP") == peer_entries);
  EXPECT_EQ(joined(check_table_report(dbf).problems), "");
}

// An index this engine wrote before held datetime keys rounded to the
// nearest double: the check names that form and a repair puts today's in.
TEST(PeerForms, DatetimeKeysOfTheFormerFormAreNamedAndRepaired) {
  TempDir dir;
  const auto dbf = dir / "old.dbf";
  std::vector<DateTime> stamps;
  for (int s = 0; s < 86400; s += 7) stamps.push_back(DateTime{Date{2000, 1, 1}, s * 1000});
  {
    auto t = Table::create(dbf, {{"STAMP", FieldType::DateTime}, {"ID", FieldType::Integer}});
    Table::AppendBatch batch(*t);
    for (size_t i = 0; i < stamps.size(); ++i) batch.append({{"STAMP", stamps[i]}, {"ID", int64_t(i)}});
    batch.finish();
  }
  {
    // The former keys: the day count as the nearest double, written through
    // a field of doubles under the datetime field's name.
    const Schema doubles = xbase_test::make_schema({{"STAMP", FieldType::Double, 8}});
    xbase_test::Rows rows(doubles);
    for (const auto& s : stamps) rows.add({{"STAMP", s.date.julian() + s.millis / 86400000.0}});
    auto idx = CompoundIndex::create(dir / "old.cdx", doubles);
    idx->add_tag({"STAMP", "STAMP", ""}, rows);
    std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(28);
    f.put(char(kTableHasCdx));
  }
  size_t misses = 0;
  {
    auto t = Table::open(dbf, OpenMode::ReadOnly);
    for (size_t i = 0; i < stamps.size(); ++i) misses += t->seek("STAMP", stamps[i]) != uint32_t(i + 1);
  }
  EXPECT_GT(misses, stamps.size() / 5);  // about a quarter of the seconds differ
  const auto problems = check_table_report(dbf).problems;
  ASSERT_EQ(problems.size(), 1u) << joined(problems);
  EXPECT_NE(problems[0].find("tag STAMP: " + std::to_string(misses) + " datetime keys are in the form this engine wrote before"),
            std::string::npos)
      << problems[0];

  repair_index(dbf, std::nullopt);
  EXPECT_EQ(joined(check_table_report(dbf).problems), "");
  auto t = Table::open(dbf, OpenMode::ReadOnly);
  misses = 0;
  for (size_t i = 0; i < stamps.size(); ++i) misses += t->seek("STAMP", stamps[i]) != uint32_t(i + 1);
  EXPECT_EQ(misses, 0u);
}

// A time with milliseconds is keyed as the second it reads as, so that a
// seek by the value written finds the row.
TEST(PeerForms, DatetimeKeysAreOfTheSecondTheValueReadsAs) {
  struct Case {
    int32_t millis, same_as;
  };
  const Case cases[] = {{4999, 5000}, {5499, 5000}, {5500, 6000}, {86399999, -1}};
  for (const auto& c : cases) {
    const DateTime written{Date{2024, 2, 28}, c.millis};
    const DateTime read = c.same_as < 0 ? DateTime{Date{2024, 2, 29}, 0} : DateTime{Date{2024, 2, 28}, c.same_as};
    EXPECT_EQ(sortable_key(ExprType::DateTime, written, 8), sortable_key(ExprType::DateTime, read, 8)) << c.millis;
  }
}

}  // namespace
