// Key forms of tables another FoxPro-compatible engine wrote: its files
// check clean as they stand, every row is found through every tag, and what
// we write (appends, rebuilt tags) has the same bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <map>

#include "index_support.h"
#include "test_support.h"
#include "xbase/check.h"
#include "xbase/expr.h"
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

// Every row found through every tag by its own key value, .NULL. included
// (a FOR tag only for the rows it holds, a unique tag by the key alone).
size_t rows_missed_through_tags(Table& t) {
  size_t misses = 0;
  CompoundIndex& idx = *t.index();
  for (const TagInfo& tag : idx.tags()) {
    const Expr key = Expr::parse(tag.key, t.schema());
    std::optional<Expr> filter;
    if (!tag.for_expr.empty()) filter = Expr::parse(tag.for_expr, t.schema());
    for (uint32_t r = 1; r <= t.record_count(); ++r) {
      std::vector<uint8_t> raw(t.schema().record_length);
      t.read_record(r, raw.data());
      if (filter && !filter->matches(raw.data(), &t)) continue;
      const auto hits = idx.seek_all(tag.name, key.evaluate(raw.data(), &t));
      const bool found = tag.unique ? !hits.empty() : std::find(hits.begin(), hits.end(), r) != hits.end();
      if (!found) {
        ADD_FAILURE() << "tag " << tag.name << " misses record " << r;
        ++misses;
      }
    }
  }
  return misses;
}

// Tags on nullable fields: each key starts with a null-flag byte (0x80, or
// a key of zero bytes for .NULL.), so a C(10) key is 11 bytes, an N key 9.
TEST(PeerForms, NullableFieldTagsOfThePeerCheckCleanAndFindEveryRow) {
  QAN_NEED_PEER_VECTORS();
  TempDir dir;
  const auto dbf = xbase_test::copy_peer_table("nulltags", dir.path());
  EXPECT_EQ(joined(check_table_report(dbf).problems), "");
  std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> peer_entries;
  {
    auto t = Table::open(dbf, OpenMode::ReadOnly);
    ASSERT_EQ(t->record_count(), 300u);
    for (const auto& tag : t->tags()) {
      EXPECT_TRUE(tag.maintainable) << tag.name << ": " << tag.problem;
      peer_entries[tag.name] = t->index()->entries(tag.name);
    }
    EXPECT_EQ(rows_missed_through_tags(*t), 0u);
    // .NULL. is a key like any other: the null rows in record order.
    EXPECT_EQ(t->seek_all("NICK", Null{}).size(), 75u);
    EXPECT_EQ(t->seek("NICK", Null{}), std::optional<uint32_t>(4));
    EXPECT_EQ(t->seek("QTYN", Null{}), std::optional<uint32_t>(6));
  }
  // Rebuilt by a repair: the same bytes in every tag.
  repair_index(dbf, std::nullopt);
  {
    auto t = Table::open(dbf, OpenMode::ReadOnly);
    for (const auto& [name, entries] : peer_entries) EXPECT_TRUE(t->index()->entries(name) == entries) << name;
  }
  // Appends, null and not, keep the form: the check passes, every row is
  // found, and the new keys are the flag byte and the value's key.
  {
    auto t = Table::open(dbf, OpenMode::Shared);
    for (int i = 0; i < 40; ++i)
      t->append({{"ID", int64_t(1000 + i)},
                 {"NAME", std::string("appended ") + std::to_string(i)},
                 {"CITY", std::string("Town ") + std::to_string(i)},
                 {"NICK", i % 3 ? Value(std::string("nick") + std::to_string(i)) : Value(Null{})},
                 {"QTYN", i % 4 ? Value(double(i) / 2) : Value(Null{})}});
    EXPECT_EQ(t->seek_all("NICK", Null{}).size(), 75u + 14u);
    EXPECT_EQ(t->seek("NICK", std::string("nick5")), std::optional<uint32_t>(306));
    const auto halves = t->seek_all("QTYN", 1.5);
    EXPECT_NE(std::find(halves.begin(), halves.end(), 304u), halves.end());
    EXPECT_EQ(rows_missed_through_tags(*t), 0u);
    size_t flagged = 0;
    for (const auto& [key, recno] : t->index()->entries("NICK"))
      if (recno > 300) flagged += recno % 3 == 1 ? key == std::string(11, '\0') : key == "\x80" + std::string("nick") + std::to_string(recno - 301) + std::string(10 - 4 - std::to_string(recno - 301).size(), ' ');
    EXPECT_EQ(flagged, 40u);
  }
  EXPECT_EQ(joined(check_table_report(dbf).problems), "");
}

// Tags we make on nullable fields have the flag byte (and mark it in the
// tag header, as the peer does); tags on other fields do not.
TEST(PeerForms, TagsWeMakeOnNullableFieldsCarryTheNullFlagByte) {
  TempDir dir;
  const auto dbf = dir / "n.dbf";
  auto t = Table::create(dbf, {{"NICK", FieldType::Char, 10, 0, true},
                               {"QTY", FieldType::Numeric, 6, 1, true},
                               {"WHEN", FieldType::DateTime, 0, 0, true},
                               {"NAME", FieldType::Char, 10}});
  struct Case {
    const char* tag;
    const char* key;
    int key_length;
    bool nullable;
  };
  const Case cases[] = {{"NICK", "NICK", 11, true},      {"QTY", "QTY", 9, true},      {"WHEN", "WHEN", 9, true},
                        {"UNICK", "UPPER(NICK)", 11, true}, {"NAME", "NAME", 10, false}};
  for (const auto& c : cases) t->add_tag({c.tag, c.key, ""});
  t->append({{"NICK", std::string("b")}, {"QTY", 2.0}, {"WHEN", DateTime{Date{2000, 1, 1}, 5000}}, {"NAME", std::string("x")}});
  t->append({{"NICK", Null{}}, {"QTY", Null{}}, {"WHEN", Null{}}, {"NAME", std::string("y")}});
  t->append({{"NICK", std::string("a")}, {"QTY", -1.0}, {"WHEN", DateTime{Date{1999, 1, 1}, 0}}, {"NAME", std::string("z")}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto tags = t->tags();
    const auto info = std::find_if(tags.begin(), tags.end(), [&](const TagInfo& i) { return i.name == c.tag; });
    ASSERT_NE(info, tags.end());
    EXPECT_EQ(info->key_length, c.key_length);
    EXPECT_EQ(info->nullable, c.nullable);
    const auto entries = t->index()->entries(c.tag);
    ASSERT_EQ(entries.size(), 3u);
    if (c.nullable) {
      // .NULL. sorts first; values after it in their own order.
      EXPECT_EQ(entries[0], std::make_pair(std::string(size_t(c.key_length), '\0'), 2u));
      EXPECT_EQ(entries[1].first[0], '\x80');
      EXPECT_EQ(entries[1].second, 3u);
      EXPECT_EQ(entries[2].second, 1u);
    }
  }
  EXPECT_EQ(t->seek("WHEN", DateTime{Date{2000, 1, 1}, 5000}), std::optional<uint32_t>(1));
  EXPECT_EQ(t->seek("UNICK", std::string("A")), std::optional<uint32_t>(3));
  t.reset();
  EXPECT_EQ(joined(check_table_report(dbf).problems), "");
  // The option bit the peer sets on such tags, read by a reader of our own.
  const std::string cdx = xbase_test::read_file(dir / "n.cdx");
  size_t marked = 0;
  for (size_t off = 1024; off + 1024 <= cdx.size(); off += 512)
    if (cdx.compare(off + 512, 5, std::string("NICK\0", 5)) == 0 || cdx.compare(off + 512, 4, std::string("QTY\0", 4)) == 0)
      marked += (uint8_t(cdx[off + 14]) & 0x02) != 0;
  EXPECT_EQ(marked, 2u);
}

}  // namespace
