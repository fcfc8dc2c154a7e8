// The table keeps its structural index in step with every write; the
// genuine FoxPro container's tags (keys over long names) are read.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "test_support.h"
#include "xbase/check.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbase_test;

TEST(Index, FoxProContainerTagsWithLongNames) {
  QAN_NEED_VECTORS();
  TempDir dir;
  auto room = copy_vector("foxprodb", dir.path());
  // Checked before the writable open below, so the result speaks for the files as they were
  // copied.
  for (const char* f : {"calls.dbf", "contacts.dbf", "setup.dbf", "types.dbf", "FOXPRO-DB-TEST.DBC"})
    EXPECT_TRUE(check_table(room / f).empty()) << f;
  auto t = Table::open(room / "contacts.dbf", OpenMode::Shared);
  ASSERT_NE(t->index(), nullptr);
  auto tags = t->tags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[1].key, "contact_type_id");
  auto hit = t->seek("contact_id", int64_t(3));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(std::get<int64_t>(t->get(*hit, "contact_id")), 3);
  // Writes keep the tags (one of them keyed by a long name) right.
  uint32_t r = t->append({{"contact_id", int64_t(99)}, {"contact_type_id", int64_t(1)},
                          {"first_name", std::string("Zed")}, {"notes", std::string("new")}});
  EXPECT_EQ(t->seek("contact_id", int64_t(99)), r);
  // Changing a key takes two index steps, removing the old entry and adding the new one, so both
  // keys are sought afterwards.
  t->replace(r, {{"contact_id", int64_t(100)}});
  EXPECT_FALSE(t->seek("contact_id", int64_t(99)).has_value());
  EXPECT_EQ(t->seek("contact_id", int64_t(100)), r);
  EXPECT_TRUE(check_table(*t).empty());
  // Closing the table first makes the last check read what is really on disk.
  t.reset();
  EXPECT_TRUE(check_table(room / "contacts.dbf").empty());
}

TEST(Index, OwnTagsFollowAppendReplaceDeletePack) {
  TempDir dir;
  auto path = dir / "t.dbf";
  auto t = Table::create(path, {{"NAME", FieldType::Char, 12}, {"ID", FieldType::Integer}, {"NOTE", FieldType::Memo}});
  // The names run downwards from n99 in row 1 to n80 in row 20, so name order is the reverse of
  // row order. The rows exist before the tags are added, so the tags must be built from them.
  for (int i = 1; i <= 20; ++i) t->append({{"NAME", "n" + std::to_string(100 - i)}, {"ID", int64_t(i)}});
  t->add_tag({"NAME", "UPPER(NAME)"});
  t->add_tag({"LIVE", "ID", "!DELETED()"});
  EXPECT_TRUE(check_table(*t).empty());
  EXPECT_EQ(t->seek("NAME", std::string("N95")), 5u);
  auto order = t->ordered("NAME");
  ASSERT_EQ(order.size(), 20u);
  EXPECT_EQ(order.front(), 20u);
  // The tag is keyed by the upper-case name, so the row moves to AAA, ahead of N80.
  t->replace(5, {{"NAME", std::string("aaa")}});
  EXPECT_EQ(t->ordered("NAME").front(), 5u);
  t->mark_deleted(7);
  // The tag's filter leaves out deleted rows, so marking one takes its entry away and recalling it
  // puts the entry back.
  EXPECT_EQ(t->ordered("LIVE").size(), 19u);
  t->recall(7);
  EXPECT_EQ(t->ordered("LIVE").size(), 20u);
  t->mark_deleted(1);
  t->mark_deleted(2);
  t->pack();
  EXPECT_EQ(t->record_count(), 18u);
  // Pack removes rows 1 and 2 and numbers the rest anew, so old row 5 is now row 3 and the tags
  // must point to the new numbers.
  EXPECT_EQ(t->seek("NAME", std::string("AAA")), 3u);
  EXPECT_TRUE(check_table(*t).empty());
  t->drop_index();
  EXPECT_EQ(t->index(), nullptr);
  EXPECT_FALSE(fs::exists(dir / "t.cdx"));
  t.reset();
  // A fresh open finds no index either, so the drop reached the disk and not just the open table.
  EXPECT_EQ(Table::open(path, OpenMode::ReadOnly)->index(), nullptr);
}

// Tags are built and checked from rows read in blocks of about a megabyte:
// keys that repeat in another block, and a changed row far from the first
// block, come out as they would row by row.
TEST(Index, TagsBuiltAndCheckedAcrossBlocksOfRows) {
  TempDir dir;
  auto path = dir / "b.dbf";
  auto t = Table::create(path, {{"CODE", FieldType::Char, 10}, {"ID", FieldType::Integer},
                                {"BIG", FieldType::Char, 240}});
  const uint32_t rows = 9000, half = 4500;  // about 4,000 rows a block: three blocks
  {
    Table::AppendBatch batch(*t);
    for (uint32_t i = 1; i <= rows; ++i)
      batch.append({{"CODE", "K" + std::to_string((i - 1) % half)}, {"ID", int64_t(i)}, {"BIG", std::string("x")}});
    batch.finish();
  }
  try {
    t->add_tag({"ONCE", "CODE", "", false, false, true});
    ADD_FAILURE() << "a candidate tag over repeated keys was built";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("records 1 and 4501 have the same key"), std::string::npos) << e.what();
  }
  t->add_tag({"CODE", "CODE", "", false, true});  // unique: the first record of each key
  t->add_tag({"ID", "ID"});
  EXPECT_EQ(t->ordered("CODE").size(), half);
  for (uint32_t r : {1u, 4112u, 4113u, 4500u})
    EXPECT_EQ(t->seek("CODE", "K" + std::to_string(r - 1)), std::optional<uint32_t>(r)) << r;
  EXPECT_EQ(t->ordered("ID").size(), rows);
  EXPECT_EQ(t->ordered("ID").back(), rows);
  EXPECT_EQ(t->index()->check(*t), "");
  t->reindex();
  EXPECT_EQ(t->index()->check(*t), "");
  const uint64_t at = t->header_length() + uint64_t(8999 - 1) * t->schema().record_length + t->field("ID").offset;
  t.reset();
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    const char id[4] = {1, 0, 0, 0};  // record 8999 now says ID 1
    f.write(id, 4);
  }
  auto ro = Table::open(path, OpenMode::ReadOnly);
  const std::string problem = ro->index()->check(*ro);
  EXPECT_NE(problem.find("tag ID: entry 2 is record 2, the rows give record 8999"), std::string::npos) << problem;
}

// A tag built from the rows lists them by their whole key bytes, then by
// record: keys that agree in their first 16 or 24 bytes and differ only
// after, repeated keys, and keys that come in order already or backwards.
TEST(Index, TagsBuiltInTheOrderOfTheWholeKey) {
  TempDir dir;
  auto t = Table::create(dir / "o.dbf", {{"NAME", FieldType::Char, 40}, {"UP", FieldType::Integer},
                                         {"DOWN", FieldType::Integer}});
  const uint32_t rows = 3000;
  std::vector<std::string> names;
  {
    Table::AppendBatch batch(*t);
    for (uint32_t i = 0; i < rows; ++i) {
      const std::string tail = std::to_string((i * 7919u) % 997u);
      // Same 30 bytes, same 20, or same 12 before the part that differs.
      const std::string head = i % 3 == 0 ? std::string(30, 'A') : i % 3 == 1 ? std::string(20, 'A') + "B" : "AAAAAAAAAAAC";
      names.push_back(head + tail);
      batch.append({{"NAME", names.back()}, {"UP", int64_t(i)}, {"DOWN", int64_t(rows - i)}});
    }
    batch.finish();
  }
  t->add_tag({"NAME", "NAME"});
  t->add_tag({"UP", "UP"});
  t->add_tag({"DOWN", "DOWN"});
  std::vector<uint32_t> want(rows);
  for (uint32_t i = 0; i < rows; ++i) want[i] = i + 1;
  auto padded = [&](uint32_t r) { return names[r - 1] + std::string(40 - names[r - 1].size(), ' '); };
  std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) { return padded(a) < padded(b); });
  EXPECT_EQ(t->ordered("NAME"), want);
  std::vector<uint32_t> up(rows), down(rows);
  for (uint32_t i = 0; i < rows; ++i) up[i] = i + 1, down[i] = rows - i;
  EXPECT_EQ(t->ordered("UP"), up);
  EXPECT_EQ(t->ordered("DOWN"), down);
  EXPECT_EQ(t->index()->check(*t), "");
}

TEST(Index, DamagedIndexBytesAreReported) {
  TempDir dir;
  auto path = dir / "t.dbf";
  {
    auto t = Table::create(path, {{"NAME", FieldType::Char, 12}});
    for (int i = 1; i <= 50; ++i) t->append({{"NAME", "name" + std::to_string(i)}});
    t->add_tag({"NAME", "NAME"});
  }
  EXPECT_TRUE(check_table(path).empty());
  // Scribble over everything after the index's header and tag directory.
  const auto size = fs::file_size(dir / "t.cdx");
  {
    std::fstream f(dir / "t.cdx", std::ios::in | std::ios::out | std::ios::binary);
    for (uint64_t off = 1536; off < size; off += 7) {
      f.seekp(std::streamoff(off));
      f.put(char(0xA5));
    }
  }
  // The damage must come back as a list of problems. An exception from the check would fail the
  // test.
  EXPECT_FALSE(check_table(path).empty());
}

TEST(Index, WriterKilledMidAppendLeavesIndexReportedOrRight) {
  TempDir dir;
  auto path = dir / "t.dbf";
  {
    auto t = Table::create(path, {{"ID", FieldType::Integer}, {"NOTE", FieldType::Memo}});
    t->add_tag({"ID", "ID"});
  }
  // Each round starts its IDs at a new million, so the keys of one round do not meet those of
  // another and a seek has one right answer.
  for (int round = 0; round < 3; ++round) {
    pid_t pid = ::fork();
    // The child appends without end and leaves the loop only by being killed, so it never runs the
    // rest of the test.
    if (pid == 0) {
      auto t = Table::open(path, OpenMode::Shared);
      for (int64_t i = round * 1000000;; ++i) t->append({{"ID", i}, {"NOTE", std::string("x")}});
    }
    // The waits are 80, 111 and 142 ms, to stop the writer at different points.
    std::this_thread::sleep_for(std::chrono::milliseconds(80 + 31 * round));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    {
      // The child has been waited for by now, so its locks are gone and the exclusive open can
      // succeed. This open may also mend what the writer left.
      auto t = Table::open(path, OpenMode::Exclusive);
      const uint64_t count = t->record_count();
      // After the open, the file must be exactly as long as its row count says, plus the end mark,
      // with no partial row left over.
      EXPECT_EQ(fs::file_size(path), t->header_length() + count * t->schema().record_length + 1);
      // Either the index agrees, or the check says it does not; a rebuild
      // then makes it agree.
      if (!check_table(*t).empty()) t->reindex();
      EXPECT_TRUE(check_table(*t).empty()) << round;
      // Every counted row is in the index.
      for (uint32_t r = 1; r <= count; r += 97)
        EXPECT_EQ(t->seek("ID", std::get<int64_t>(t->get(r, "ID"))), r);
    }
  }
}

// Many appends under one lock span keep every tag right; a refused key
// (candidate tag) leaves nothing written, inside a batch or alone, and the
// batch goes on.
TEST(Index, AppendBatchKeepsTagsAndRefusesDuplicatesWhole) {
  TempDir dir;
  auto path = dir / "t.dbf";
  // The rows below never give an ID. The last flag makes the table number them itself, which the
  // later seek for n + 1 relies on.
  auto t = Table::create(path, {{"ID", FieldType::Integer, 0, 0, false, false, true},
                                {"CODE", FieldType::Char, 12},
                                {"NAME", FieldType::Char, 40},
                                {"NOTE", FieldType::Memo}});
  t->add_tag({"CODE", "CODE", "", false, false, true});
  t->add_tag({"NAMEUP", "UPPER(NAME)", "!DELETED()"});
  t->add_tag({"ID", "ID"});
  const uint32_t n = 30000;  // several chunks of rows
  {
    Table::AppendBatch batch(*t);
    for (uint32_t i = 0; i < n; ++i) {
      // Multiplying by 7919 modulo 100003 gives distinct names in scattered order, so the name tag
      // does not simply grow at its end. The largest product, about 237 million, still fits in 32
      // bits.
      FieldValues v{{"CODE", "C" + std::to_string(i)}, {"NAME", "name " + std::to_string(i * 7919u % 100003u)}};
      if (i % 1000 == 0) v.push_back({"NOTE", "memo " + std::to_string(i)});
      EXPECT_EQ(batch.append(v), i + 1);
    }
    // C17 already belongs to row 18. The next append gets row n + 1 and also ID n + 1, so the
    // refused row used up neither a row nor a number.
    EXPECT_THROW(batch.append({{"CODE", std::string("C17")}}), Error);
    EXPECT_THROW(t->add_tag({"X", "NAME"}), Error);  // structure changes wait for the batch
    EXPECT_EQ(batch.append({{"CODE", std::string("LAST")}}), n + 1);
    batch.finish();
  }
  EXPECT_EQ(t->record_count(), n + 1);
  EXPECT_EQ(check_table(*t), std::vector<std::string>{});
  EXPECT_EQ(t->seek("CODE", std::string("C29999")), n);
  EXPECT_EQ(t->seek("ID", int64_t(n + 1)), n + 1);
  EXPECT_EQ(t->read(1001).text("NOTE"), "memo 1000");
  // Row 6 was written with i = 5, so its name is 5 * 7919 = 39595, sought in upper case as the
  // tag's key demands.
  EXPECT_EQ(t->seek_all("NAMEUP", std::string("NAME ") + std::to_string(5 * 7919u % 100003u)).front(), 6u);
  // A single append refused by the candidate tag writes no row.
  EXPECT_THROW(t->append({{"CODE", std::string("C5")}}), Error);
  EXPECT_EQ(t->record_count(), n + 1);
  // The call returns the number of the last row it wrote: the two rows become n + 2 and n + 3.
  EXPECT_EQ(t->append_batch({{{"CODE", std::string("B1")}}, {{"CODE", std::string("B2")}}}), n + 3);
  EXPECT_EQ(check_table(*t), std::vector<std::string>{});
}

// Other writers wait for a batch; rows become visible chunk by chunk, and a
// replace inside the batch sees the rows appended before it.
TEST(Index, AppendBatchHoldsTheLocksOfItsSpan) {
  TempDir dir;
  auto path = dir / "t.dbf";
  Table::create(path, {{"ID", FieldType::Integer}, {"NAME", FieldType::Char, 20}})->add_tag({"ID", "ID"});
  auto a = Table::open(path, OpenMode::Shared);
  auto b = Table::open(path, OpenMode::Shared);
  // With no waiting time, a lock held by the batch shows up at once as an error instead of
  // stalling the test.
  b->set_lock_wait(std::chrono::milliseconds(0));
  {
    Table::AppendBatch batch(*a);
    batch.append({{"ID", int64_t(1)}});
    batch.append({{"ID", int64_t(2)}});
    EXPECT_EQ(b->record_count(), 0u);
    EXPECT_THROW(b->append({{"ID", int64_t(9)}}), Error);
    // A commit makes the rows so far visible to others but does not end the batch, which goes on
    // to take another row.
    batch.commit();
    EXPECT_EQ(b->record_count(), 2u);
    a->replace(2, {{"ID", int64_t(20)}});
    batch.append({{"ID", int64_t(3)}});
  }  // the destructor finishes
  // Getting row 4 shows that the batch counted its third row and released its locks when it went
  // out of scope.
  EXPECT_EQ(b->append({{"ID", int64_t(4)}}), 4u);
  EXPECT_EQ(b->seek("ID", int64_t(20)), 2u);
  EXPECT_EQ(b->seek("ID", int64_t(3)), 3u);
  EXPECT_EQ(check_table(*b), std::vector<std::string>{});
}

TEST(Index, WriterKilledMidBatchLeavesIndexReportedOrRight) {
  TempDir dir;
  auto path = dir / "t.dbf";
  {
    auto t = Table::create(path, {{"ID", FieldType::Integer}, {"NAME", FieldType::Char, 60}});
    t->add_tag({"ID", "ID"});
    t->add_tag({"NAME", "NAME"});
  }
  for (int round = 0; round < 3; ++round) {
    // The table opened here is a temporary and is closed at the end of the statement, before the
    // fork.
    uint32_t before = Table::open(path, OpenMode::ReadOnly)->record_count();
    pid_t pid = ::fork();
    if (pid == 0) {
      auto t = Table::open(path, OpenMode::Shared);
      for (int64_t i = round * 1000000;;) {
        Table::AppendBatch batch(*t);
        // The ID runs on from batch to batch, while the names repeat, with at most 977 different
        // ones, so the NAME tag has to hold many equal keys.
        for (int k = 0; k < 5000; ++k, ++i) batch.append({{"ID", i}, {"NAME", "n" + std::to_string(i * 31 % 977)}});
        batch.finish();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 53 * round));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The kill can fall inside a batch, so the number of rows is not known beforehand. What is
    // counted must still be whole rows.
    auto t = Table::open(path, OpenMode::Exclusive);
    const uint32_t count = t->record_count();
    EXPECT_EQ(fs::file_size(path), t->header_length() + uint64_t(count) * t->schema().record_length + 1);
    // The rows counted are the rows written, in order.
    for (uint32_t r = before + 1; r <= count; r += 101)
      EXPECT_EQ(std::get<int64_t>(t->get(r, "ID")), round * 1000000 + int64_t(r - before - 1)) << r;
    // The index may lag behind after a kill, but one rebuild from the rows must be enough to make
    // it agree.
    if (!check_table(*t).empty()) t->reindex();
    EXPECT_EQ(check_table(*t), std::vector<std::string>{}) << round;
  }
}

TEST(Index, WriterThatDiedBeforeIndexingItsLastRowsIsRepairedAtOpen) {
  TempDir dir;
  auto path = dir / "t.dbf";
  auto cdx = dir / "t.cdx";
  {
    auto t = Table::create(path, {{"NAME", FieldType::Char, 12}, {"ID", FieldType::Integer}});
    for (int i = 1; i <= 3; ++i) t->append({{"NAME", "n" + std::to_string(i)}, {"ID", int64_t(i)}});
    t->add_tag({"ID", "ID"});
    t->add_tag({"NAME", "UPPER(NAME)"});
  }
  // Copied while the table is closed, so this index holds entries for rows 1 to 3 and nothing for
  // row 4.
  std::filesystem::copy_file(cdx, dir / "old.cdx");
  {
    auto t = Table::open(path, OpenMode::Exclusive);
    t->append({{"NAME", std::string("late")}, {"ID", int64_t(4)}});
  }
  // As if the writer died after counting row 4 but before indexing it.
  std::filesystem::copy_file(dir / "old.cdx", cdx, std::filesystem::copy_options::overwrite_existing);
  // The check by path reports the missing entry without mending it. The writable open that follows
  // is what adds it.
  EXPECT_FALSE(check_table(path).empty());
  auto t = Table::open(path, OpenMode::Shared);
  EXPECT_TRUE(check_table(*t).empty());
  EXPECT_EQ(t->seek("ID", int64_t(4)), 4u);
}

// Every day of two centuries with a time that walks the whole day, written,
// read back, indexed and sought: a value is empty only by the format's rule,
// never by a look at one byte (every 256th Julian day starts with 0x20).
TEST(Index, EveryDayAndTimeRoundTripsThroughRowsAndTags) {
  TempDir dir;
  auto t = Table::create(dir / "days.dbf", {{"STAMP", FieldType::DateTime}, {"DAY", FieldType::Date},
                                            {"PRICE", FieldType::Currency}, {"N", FieldType::Integer},
                                            {"RATIO", FieldType::Double}, {"NOTE", FieldType::Memo}});
  t->add_tag({"stamp", "stamp", ""});
  t->add_tag({"day", "day", ""});
  t->add_tag({"price", "price", ""});
  const int32_t first = Date{1900, 1, 1}.julian(), last = Date{2100, 12, 31}.julian();
  auto stamp_of = [&](int32_t jd) {
    return DateTime{Date::from_julian(jd), int32_t((int64_t(jd - first) * 7919 * 1001 + 0x20) % 86400 * 1000)};
  };
  auto price_of = [&](int32_t jd) { return Currency{(int64_t(jd - first) - 36000) * 0x2020 + 0x20}; };
  {
    Table::AppendBatch batch(*t);
    for (int32_t jd = first; jd <= last; ++jd)
      batch.append({{"STAMP", stamp_of(jd)}, {"DAY", Date::from_julian(jd)}, {"PRICE", price_of(jd)},
                    {"N", int64_t(0x20202020 - (jd - first))}, {"RATIO", double(jd) / 256.0},
                    {"NOTE", (jd - first) % 1024 == 0 ? std::string("note") : std::string()}});
    batch.finish();
  }
  int misses = 0;
  uint32_t recno = 0;
  t->scan([&](const Record& r) {
    const int32_t jd = first + int32_t(recno++);
    misses += std::get<DateTime>(r.get("STAMP")) != stamp_of(jd);
    misses += std::get<Date>(r.get("DAY")) != Date::from_julian(jd);
    misses += std::get<Currency>(r.get("PRICE")) != price_of(jd);
    misses += std::get<int64_t>(r.get("N")) != int64_t(0x20202020 - (jd - first));
    misses += std::get<double>(r.get("RATIO")) != double(jd) / 256.0;
    return true;
  });
  EXPECT_EQ(recno, uint32_t(last - first + 1));
  EXPECT_EQ(misses, 0);
  for (int32_t jd = first; jd <= last; ++jd) {
    const auto want = std::optional<uint32_t>(uint32_t(jd - first + 1));
    if (t->seek("stamp", stamp_of(jd)) != want) ++misses;
    if ((jd - first) % 7 == 0 && t->seek("day", Date::from_julian(jd)) != want) ++misses;
    if ((jd - first) % 7 == 0 && t->seek("price", price_of(jd)) != want) ++misses;
  }
  EXPECT_EQ(misses, 0);
  EXPECT_EQ(t->seek("stamp", DateTime{Date{2000, 7, 18}, stamp_of(Date{2000, 7, 18}.julian()).millis}),
            std::optional<uint32_t>(uint32_t(Date{2000, 7, 18}.julian() - first + 1)));
  EXPECT_EQ(t->index()->check(*t), "");
}
