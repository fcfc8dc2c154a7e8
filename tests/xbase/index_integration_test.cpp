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
  TempDir dir;
  auto room = copy_vector("foxprodb", dir.path());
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
  t->replace(r, {{"contact_id", int64_t(100)}});
  EXPECT_FALSE(t->seek("contact_id", int64_t(99)).has_value());
  EXPECT_EQ(t->seek("contact_id", int64_t(100)), r);
  EXPECT_TRUE(check_table(*t).empty());
  t.reset();
  EXPECT_TRUE(check_table(room / "contacts.dbf").empty());
}

TEST(Index, OwnTagsFollowAppendReplaceDeletePack) {
  TempDir dir;
  auto path = dir / "t.dbf";
  auto t = Table::create(path, {{"NAME", FieldType::Char, 12}, {"ID", FieldType::Integer}, {"NOTE", FieldType::Memo}});
  for (int i = 1; i <= 20; ++i) t->append({{"NAME", "n" + std::to_string(100 - i)}, {"ID", int64_t(i)}});
  t->add_tag({"NAME", "UPPER(NAME)"});
  t->add_tag({"LIVE", "ID", "!DELETED()"});
  EXPECT_TRUE(check_table(*t).empty());
  EXPECT_EQ(t->seek("NAME", std::string("N95")), 5u);
  auto order = t->ordered("NAME");
  ASSERT_EQ(order.size(), 20u);
  EXPECT_EQ(order.front(), 20u);
  t->replace(5, {{"NAME", std::string("aaa")}});
  EXPECT_EQ(t->ordered("NAME").front(), 5u);
  t->mark_deleted(7);
  EXPECT_EQ(t->ordered("LIVE").size(), 19u);
  t->recall(7);
  EXPECT_EQ(t->ordered("LIVE").size(), 20u);
  t->mark_deleted(1);
  t->mark_deleted(2);
  t->pack();
  EXPECT_EQ(t->record_count(), 18u);
  EXPECT_EQ(t->seek("NAME", std::string("AAA")), 3u);
  EXPECT_TRUE(check_table(*t).empty());
  t->drop_index();
  EXPECT_EQ(t->index(), nullptr);
  EXPECT_FALSE(fs::exists(dir / "t.cdx"));
  t.reset();
  EXPECT_EQ(Table::open(path, OpenMode::ReadOnly)->index(), nullptr);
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
  EXPECT_FALSE(check_table(path).empty());
}

TEST(Index, WriterKilledMidAppendLeavesIndexReportedOrRight) {
  TempDir dir;
  auto path = dir / "t.dbf";
  {
    auto t = Table::create(path, {{"ID", FieldType::Integer}, {"NOTE", FieldType::Memo}});
    t->add_tag({"ID", "ID"});
  }
  for (int round = 0; round < 3; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      auto t = Table::open(path, OpenMode::Shared);
      for (int64_t i = round * 1000000;; ++i) t->append({{"ID", i}, {"NOTE", std::string("x")}});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(80 + 31 * round));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    {
      auto t = Table::open(path, OpenMode::Exclusive);
      const uint64_t count = t->record_count();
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
