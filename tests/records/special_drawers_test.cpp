/*
 * Runs the special drawer check against a scratch file room and reads the tables, indexes and main
 * log back to see what it wrote. The first test takes one room through three states in order:
 * empty, complete, and with a single pair missing, so each step relies on the rows the one before
 * left. The second covers rooms whose tables cannot be opened. In the first test a different room
 * is current while the check runs, which shows that it works from the path it is given.
 */
#include "records/special_drawers.h"

#include <gtest/gtest.h>

#include <set>

#include "records/field_values.h"
#include "records/drawers_folders.h"
#include "records/special_pairs.h"
#include "room_harness.h"

namespace {

using records::value_text;
using records_test::RoomHarness;

// The set folds repeated rows into one, so the caller also compares the row count of accounts to
// catch a pair made twice.
std::set<std::pair<std::string, std::string>> pairs_in(const RoomHarness& h) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& r : h.rows("accounts")) out.insert({value_text(r.at("folderid")), value_text(r.at("accountid"))});
  return out;
}

TEST(CheckSpec, MakesTheEighteenPairsOnce) {
  RoomHarness h;
  // The default drawer type carries a category: the special drawers get none.
  {
    auto drtmast = h.builder.open("drtmast");
    drtmast->replace(1, {{"af_cat", xbase::Value{std::string("EVERY")}}});
  }
  h.builder.add_autofolder(fixture_room::AutoFolderSpec{"EVERY", "EXTRA"});
  // Another room is current; the check leaves it so.
  records_test::ScratchDir other;
  fixture_room::FileRoomBuilder other_room(other.path() / "Other");
  other_room.create();
  // Both the open room and the fileroom property are pointed at the other room, as each is
  // compared again after the check.
  h.ws.room().set_path(other_room.dir());
  h.ws.qan_props.fileroom = other_room.dir().string() + "/";
  h.ws.room().open("folders");

  records::check_spec(h.ctx, h.room_dir().string());
  EXPECT_EQ(h.ws.room().path(), records::with_trailing_separator(other_room.dir()));
  EXPECT_EQ(h.ws.qan_props.fileroom, other_room.dir().string() + "/");
  for (std::string_view t : records::kDrawerFolderTables) EXPECT_FALSE(h.ws.room().is_open(t)) << t;

  std::set<std::pair<std::string, std::string>> want;
  for (const auto& p : records::kSpecialPairs) want.insert({std::string(p.drawer), std::string(p.folder)});
  EXPECT_EQ(pairs_in(h), want);
  EXPECT_EQ(h.rows("accounts").size(), 18u);
  EXPECT_EQ(h.rows("folders").size(), 8u);
  EXPECT_EQ(h.rows("fairies").size(), 8u);  // group 0 on each drawer
  EXPECT_EQ(h.rows("wands").size(), 18u);
  std::vector<std::string> log = h.mainlog();
  // Eight drawers and eighteen folders give 8 + 18 = 26 lines, one for each; the line for drawer
  // BATCH comes before that of its folder.
  ASSERT_EQ(log.size(), 26u);
  EXPECT_EQ(log[0], "QAN4 CHECK DF added new drawer 'BATCH'");
  EXPECT_EQ(log[1], "QAN4 CHECK DF added new folder 'BATCH' in drawer 'BATCH'");
  EXPECT_EQ(log.back(), "QAN4 CHECK DF added new folder 'NOT TIF' in drawer 'AUTO-MERGE'");
  EXPECT_TRUE(other_room.open("accounts")->record_count() == 0);

  // A peer reader sees the same rows, and every index agrees with them.
  std::vector<std::string> folders = records_test::dbfread_column(h.builder.table_path("accounts"), "accountid");
  EXPECT_EQ(folders.size(), 18u);
  EXPECT_EQ(folders.back(), "NOT TIF");
  for (const char* t : {"folders", "accounts", "fairies", "wands", "mainloag"})
    EXPECT_EQ(h.index_problems(t), "") << t;

  // All there: nothing is written, not even a log line.
  records::check_spec(h.ctx, h.room_dir().string());
  EXPECT_EQ(h.mainlog().size(), 26u);
  EXPECT_EQ(h.rows("accounts").size(), 18u);

  // Only "AUTO-MERGE"/"NOT TIF" missing: one folder, its security, one line.
  {
    // The block lets go of the table before the check opens the room again.
    auto accounts = h.builder.open("accounts");
    accounts->scan([&](const xbase::Record& r) {
      if (records::trim(value_text(r.get("accountid"))) == "NOT TIF") accounts->mark_deleted(r.recno());
      return true;
    });
  }
  size_t wands_before = h.rows("wands").size();
  records::check_spec(h.ctx, h.room_dir().string());
  EXPECT_EQ(h.rows("accounts").size(), 18u);
  EXPECT_EQ(h.rows("wands").size(), wands_before);  // the folder's old row still stands
  log = h.mainlog();
  ASSERT_EQ(log.size(), 27u);
  EXPECT_EQ(log.back(), "QAN4 CHECK DF added new folder 'NOT TIF' in drawer 'AUTO-MERGE'");
}

TEST(CheckSpec, RoomWhoseTablesCannotBeOpenedIsPassedOver) {
  RoomHarness h;
  // With one table file gone the check returns without throwing and adds no drawer to the tables
  // that could still be opened.
  std::filesystem::remove(h.builder.table_path("fldtmast"));
  records::check_spec(h.ctx, h.room_dir().string());
  EXPECT_TRUE(h.rows("folders").empty());
  records::check_spec(h.ctx, (h.scratch.path() / "nowhere").string());
  EXPECT_EQ(h.ws.room().path(), records::with_trailing_separator(h.room_dir()));
}

}  // namespace
