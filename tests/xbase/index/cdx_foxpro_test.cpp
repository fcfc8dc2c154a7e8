// Genuine FoxPro compound indexes: their tags read (names, expressions over
// long field names, ordered keys), seeks find the rows, and our writes keep
// them readable by the peer reader.

#include <gtest/gtest.h>

#include <algorithm>

#include "index_support.h"
#include "test_support.h"
#include "xbase/cdx.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;

namespace {

// What one tag of a table in the sample set must report, and the column whose values give its
// order.
struct VectorTag {
  const char* table;
  const char* tag;
  const char* key;
  // The column's name in the table itself, which can be shorter than the name in the key:
  // contact_type_id is the column CONTACT_TY, cut to ten characters.
  const char* field;  // what the key orders by
  // 'C' for character keys and 'I' for integer ones. It also picks the byte that pads a shortened
  // key in LeavesShareOnlyStoredBytes.
  char type;
  bool candidate;
};

const VectorTag kTags[] = {
    {"calls", "CALL_ID", "call_id", "CALL_ID", 'I', true},
    {"calls", "CONTACT_ID", "contact_id", "CONTACT_ID", 'I', false},
    {"contacts", "CONTACT_ID", "contact_id", "CONTACT_ID", 'I', true},
    {"contacts", "TYPE_ID", "contact_type_id", "CONTACT_TY", 'I', false},
    {"setup", "KEY_NAME", "key_name", "KEY_NAME", 'C', true},
    {"types", "TYPE_ID", "contact_type_id", "CONTACT_TY", 'I', true},
};

// The tests work on a copy in their own temporary folder, so the writes below do not change the
// sample set.
std::filesystem::path copy_room(const TempDir& dir) {
  return xbase_test::copy_vector("foxprodb", dir.path());
}

}  // namespace

TEST(CdxFoxPro, ReadsTheTagsOfGenuineFiles) {
  QAN_NEED_VECTORS();
  TempDir dir;
  auto room = copy_room(dir);
  for (const auto& v : kTags) {
    SCOPED_TRACE(std::string(v.table) + "." + v.tag);
    auto t = Table::open(room / (std::string(v.table) + ".dbf"), OpenMode::ReadOnly);
    // Has to stop the test, because the index is dereferenced on the next line.
    ASSERT_NE(t->index(), nullptr) << t->index_problem();
    CompoundIndex& idx = *t->index();
    auto tags = idx.tags();
    auto it = std::find_if(tags.begin(), tags.end(), [&](const TagInfo& i) { return i.name == v.tag; });
    ASSERT_NE(it, tags.end());
    EXPECT_EQ(it->key, v.key);
    EXPECT_EQ(it->key_type, v.type);
    EXPECT_EQ(it->candidate, v.candidate);
    EXPECT_TRUE(it->maintainable) << it->problem;
    // tag order is the rows sorted by the field
    const Field& f = t->field(v.field);
    std::vector<std::pair<Value, uint32_t>> rows;
    for (uint32_t r = 1; r <= t->record_count(); ++r) rows.emplace_back(decode(t->schema(), f, t->read(r).raw()), r);
    // The sort is stable and the rows went in by number, so equal keys stay in row order, as the
    // index must list them. Values 2, 1, 2 in rows 1 to 3 give the order 2, 1, 3.
    std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) {
      if (auto s = std::get_if<std::string>(&a.first)) return *s < std::get<std::string>(b.first);
      return std::get<int64_t>(a.first) < std::get<int64_t>(b.first);
    });
    std::vector<uint32_t> want;
    for (auto& r : rows) want.push_back(r.second);
    EXPECT_EQ(idx.scan(v.tag), want);
    // every row is found by its key
    for (auto& [value, recno] : rows) {
      // Several rows may share a key, so the row only has to be among the hits, while seek must
      // return the first of them.
      auto all = idx.seek_all(v.tag, value);
      EXPECT_NE(std::find(all.begin(), all.end(), recno), all.end());
      EXPECT_EQ(idx.seek(v.tag, value), all.front());
    }
    EXPECT_EQ(idx.check(*t), "");
  }
}

TEST(CdxFoxPro, WritesKeepGenuineIndexesConsistent) {
  QAN_NEED_VECTORS();
  TempDir dir;
  auto room = copy_room(dir);
  {
    auto t = Table::open(room / "calls.dbf", OpenMode::Shared);
    ASSERT_NE(t->index(), nullptr);
    // The new ids run from 17 to 216. As the table starts with 16 rows, each new id equals its row
    // number, which is why the seek for 100 further down expects row 100.
    for (int i = 0; i < 200; ++i)
      t->append({{"CALL_ID", int64_t(17 + i)}, {"CONTACT_ID", int64_t(i % 7)}, {"SUBJECT", std::string("added")}});
    // The appended rows use contacts 0 to 6 only, so none of them can be a hit for 9, and row 3
    // must lead that list.
    t->replace(3, {{"CONTACT_ID", int64_t(9)}});
    t->mark_deleted(5);
    EXPECT_EQ(t->index()->check(*t), "");
    EXPECT_EQ(t->seek("CALL_ID", int64_t(100)), std::optional<uint32_t>(100));
    auto nine = t->seek_all("CONTACT_ID", int64_t(9));
    EXPECT_EQ(nine.front(), 3u);
  }
  // The table went out of scope above, so the peer reader sees the file as the engine left it on
  // closing.
  auto listed = xbase_test::index_dump((room / "calls.CDX").string(), "CONTACT_ID", "num");
  auto t = Table::open(room / "calls.dbf", OpenMode::ReadOnly);
  auto ours = t->index()->scan("CONTACT_ID");
  // The loop indexes both lists by the same i, so unequal lengths must end the test here.
  ASSERT_EQ(listed.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(listed[i].second, ours[i]) << i;
}

TEST(CdxFoxPro, TableKeepsTagsThroughEveryKindOfWrite) {
  TempDir dir;
  auto t = Table::create(dir / "folders.dbf", {{"FOLDERID", FieldType::Char, 20},
                                                {"ACCOUNTID", FieldType::Char, 30},
                                                {"GROUPID", FieldType::Numeric, 4},
                                                {"NAME", FieldType::Char, 20}});
  t->add_tag({"foldacct", "ALLTRIM(folderid)+\" \"+ALLTRIM(accountid)", ""});
  // This tag has a filter: deleting a row must take its key out, and recalling the row must put it
  // back.
  t->add_tag({"foldgrp", "ALLTRIM(folderid)+STR(groupid,4)", "!DELETED()"});
  t->add_tag({"tnameup", "UPPER(name)", "", true});
  for (int i = 0; i < 500; ++i)
    t->append({{"FOLDERID", std::string("D") + std::to_string(i % 13)},
               {"ACCOUNTID", std::string("F") + std::to_string(i)},
               {"GROUPID", double(i % 9)},
               {"NAME", std::string(i % 2 ? "m\xC3\xBCller " : "Zed ") + std::to_string(i)}});  // UTF-8 in
  // Changes the key of rows 1, 8, 15 and so on, so the old entry must go as the new one comes in.
  for (uint32_t r = 1; r <= 500; r += 7) t->replace(r, {{"ACCOUNTID", std::string("G") + std::to_string(r)}});
  for (uint32_t r = 2; r <= 500; r += 5) t->mark_deleted(r);
  // Steps of 15 from row 2 meet only rows that the steps of 5 have just deleted: 2, 17, 32 and so
  // on.
  for (uint32_t r = 2; r <= 500; r += 15) t->recall(r);
  EXPECT_EQ(t->index()->check(*t), "");
  // row r holds drawer D((r-1)%13), group (r-1)%9; rows 1, 8, ... got folder G<r>
  EXPECT_EQ(t->seek("foldacct", std::string("D0 G1")), std::optional<uint32_t>(1));
  // F0 was given to row 1 alone, which now holds G1, so a hit would mean that the old key was left
  // behind.
  EXPECT_EQ(t->seek("foldacct", std::string("D0 F0")), std::nullopt);
  // STR pads the group to four places, hence the three blanks before the 1.
  EXPECT_EQ(t->seek("foldgrp", std::string("D1   1")), std::optional<uint32_t>(2));  // deleted, recalled
  // Drawer 6 and group 6 meet every 13 * 9 = 117 rows: 7, 124, 241, 358 and 475. Row 7 was deleted
  // and not recalled, so the filter leaves it out.
  EXPECT_EQ(t->seek_all("foldgrp", std::string("D6   6")), (std::vector<uint32_t>{124, 241, 358, 475}));  // row 7 deleted
  // The name went in as lower-case UTF-8, so this seek also needs UPPER to handle the umlaut.
  EXPECT_EQ(t->seek("tnameup", std::string("M\xC3\x9CLLER 499")), std::optional<uint32_t>(500));
  t->pack();
  EXPECT_EQ(t->index()->check(*t), "");
  // Packing removes the 66 rows still deleted (100 less the 34 recalled), so the filtered tag must
  // now list all 434 that remain.
  EXPECT_EQ(t->ordered("foldgrp").size(), t->record_count());
}

// A key may share with the previous one only bytes that the previous key
// stored: readers that rebuild keys from stored bytes (as other engines do)
// otherwise miss it and every key after it in the leaf. The genuine files
// follow that rule; ours must, whether leaves grow by inserts or are packed
// by a reindex.
TEST(CdxFoxPro, LeavesShareOnlyStoredBytes) {
  QAN_NEED_VECTORS();
  TempDir dir;
  auto room = copy_room(dir);
  for (const auto& v : kTags) {
    SCOPED_TRACE(std::string(v.table) + "." + v.tag);
    auto t = Table::open(room / (std::string(v.table) + ".dbf"), OpenMode::ReadOnly);
    // Rebuilds the keys from stored bytes alone and compares them with the engine's own entries.
    // Character keys are padded with blanks, the others with zero bytes.
    EXPECT_EQ(xbase_test::stored_bytes_entries(t->index()->path().string(), v.tag, v.type == 'C' ? ' ' : '\0'),
              t->index()->entries(v.tag));
  }
  auto t = Table::create(dir / "drawers.dbf", {{"NAME", FieldType::Char, 20}, {"ID", FieldType::Integer},
                                               {"AMOUNT", FieldType::Numeric, 12, 2}});
  t->add_tag({"name", "name", ""});
  t->add_tag({"id", "id", ""});
  t->add_tag({"amount", "amount", ""});
  // Names where the rule matters: SMITH is stored without its trailing blanks, so SMITH JONES may
  // share five bytes with it, not six, although the sixth is a blank in both padded keys.
  std::vector<std::string> names = {"SMITH", "SMITH JONES", "AB", "AB C", "A", "A B", "AB  D"};
  for (int i = 0; i < 3000; ++i) names.push_back("N" + std::to_string(i % 97) + std::string(size_t(i % 3), ' ') + "X");
  // Numbers that end in zero bytes test the same rule for the zero pad: ID 256 ends in one, and
  // the amounts are multiples of 256. The repeated values add duplicate keys.
  for (size_t i = 0; i < names.size(); ++i)
    t->append({{"NAME", names[i]}, {"ID", int64_t(i % 500)}, {"AMOUNT", double(i % 41) * 256}});
  // The first pass checks leaves grown by appends and ends with a reindex, so the second checks
  // the packed ones.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "after reindex" : "after appends");
    const std::string cdx = t->index()->path().string();
    for (auto [tag, pad] : {std::pair{"NAME", ' '}, std::pair{"ID", '\0'}, std::pair{"AMOUNT", '\0'}})
      EXPECT_EQ(xbase_test::stored_bytes_entries(cdx, tag, pad), t->index()->entries(tag)) << tag;
    EXPECT_EQ(t->seek("name", std::string("SMITH JONES")), std::optional<uint32_t>(2));
    t->reindex();
  }
}
