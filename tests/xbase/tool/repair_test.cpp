// `xbase repair`: a room table's structural index put back from its rows by
// the real tool, then checked by the engine and read by index_dump.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <functional>

#include "fixture_room/file_room_builder.h"
#include "index_support.h"
#include "test_support.h"
#include "test_support/command.h"
#include "test_support/temp_dir.h"
#include "xbase/check.h"
#include "xbase/table.h"
#include "xbase/memo_file.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The tool's status, and its standard output and error together.
using ToolRun = test_support::CommandRun;
ToolRun xbase_tool(const std::string& args) {
  return test_support::run_command(std::string(XBASE_TOOL) + " " + args + " 2>&1");
}

// A room with forty documents in two folders, its builder gone (it holds
// the tables open).
struct Room {
  TempDir scratch{"xbase-tool"};
  fs::path dir = scratch.path() / "Room";
  Room() {
    fixture_room::FileRoomBuilder builder(dir);
    builder.create();
    builder.add_folder("NORV", "FORMS");
    builder.add_folder("ACME", "INVOICES");
    for (int i = 0; i < 40; ++i) {
      fixture_room::DocumentSpec d;
      d.drawer = i % 3 ? "NORV" : "ACME";
      d.folder = i % 3 ? "FORMS" : "INVOICES";
      d.title = "doc " + std::to_string(i);
      d.raw = "%PDF-1.4";
      builder.add_document(d);
    }
  }
  fs::path table(const std::string& name) const { return dir / (name + ".dbf"); }
  fs::path cdx(const std::string& name) const { return dir / (name + ".cdx"); }
};

// The tool's leftovers: nothing but the room's own files stays beside the table.
bool temporaries_left(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
  return false;
}

void patch(const fs::path& p, uint64_t at, const std::string& bytes) {
  std::string all = read_file(p);
  if (all.size() < at + bytes.size()) all.resize(at + bytes.size(), '\0');
  all.replace(at, bytes.size(), bytes);
  write_file(p, all);
}

std::string le32(uint32_t v) {
  return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// Live rows and their memo text as the independent reader sees them.
std::string peer_rows(const fs::path& dbf) {
  return xbase_test::run_python("import dbfread\n"
                                "t = dbfread.DBF('" + dbf.filename().string() + "', ignore_missing_memofile=False)\n"
                                "rows = list(t)\n"
                                "print(len(rows), sum(1 for r in rows if r['OCRTEXT']))\n",
                                dbf.parent_path());
}

// Damage a dead writer or a crash leaves that stopped every writer (and the
// repair): a count past the rows on disk with or without a partial row, and
// a zeroed memo header over sound blocks. Both the program's writable open
// and `xbase repair` mend it, naming what they did; after either the table
// passes the check and reads alike in another reader.
TEST(XbaseRepair, CountPastTheRowsAndZeroedMemoHeaderAreMendedByTheOpenAndTheRepair) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dbf, uint32_t header, uint32_t reclen)> damage;
    const char* mended;  // what the repair names
  };
  const Case cases[] = {
      {"count two past the rows", [](const fs::path& dbf, uint32_t, uint32_t) { patch(dbf, 4, le32(42)); },
       "the count was set to 40"},
      {"count past the rows and a partial row", [](const fs::path& dbf, uint32_t header, uint32_t reclen) {
         patch(dbf, 4, le32(41));
         patch(dbf, header + 40 * reclen, " " + std::string(reclen / 2, 'x'));
       }, "partial row"},
      {"zeroed memo header", [](const fs::path& dbf, uint32_t, uint32_t) {
         fs::path fpt = dbf;
         fpt.replace_extension(".fpt");
         patch(fpt, 0, std::string(512, '\0'));
       }, "zeroed header"},
  };
  for (const Case& c : cases) {
    for (const bool by_tool : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (by_tool ? ", xbase repair" : ", writable open"));
      Room room;
      const fs::path dbf = room.table("imagedata");
      uint32_t header = 0, reclen = 0;
      {
        auto t = xbase::Table::open(dbf, xbase::OpenMode::Exclusive);
        header = t->header_length();
        reclen = t->schema().record_length;
        for (uint32_t r = 1; r <= 40; r += 3) t->replace(r, {{"ocrtext", std::string("words of row ") + std::to_string(r)}});
      }
      c.damage(dbf, header, reclen);
      EXPECT_FALSE(xbase::check_table(dbf).empty()) << "the check sees the damage";
      std::string mended;
      if (by_tool) {
        ToolRun done = xbase_tool("repair '" + dbf.string() + "' --layout fileroom");
        EXPECT_EQ(done.status, 0) << done.out;
        mended = done.out;
        EXPECT_NE(done.out.find("mended: "), std::string::npos) << done.out;
      } else {
        std::unique_ptr<xbase::Table> t;
        try {
          t = xbase::Table::open(dbf, xbase::OpenMode::Shared);
        } catch (const xbase::Error& e) {
          ADD_FAILURE() << "refused: " << e.what();
          continue;
        }
        for (const auto& r : t->repairs()) mended += r + "\n";
        EXPECT_EQ(t->record_count(), 40u);
        t->append({{"id", xbase::Value{int64_t(9999)}}, {"folderid", std::string("ACME")},
                   {"ocrtext", std::string("after the repair")}});
        EXPECT_EQ(t->get(41, "ocrtext"), xbase::Value{std::string("after the repair")});
        EXPECT_EQ(t->get(4, "ocrtext"), xbase::Value{std::string("words of row 4")});
      }
      EXPECT_NE(mended.find(c.mended), std::string::npos) << mended;
      EXPECT_EQ(xbase::check_table(dbf), std::vector<std::string>{});
      EXPECT_EQ(peer_rows(dbf), by_tool ? "40 14\n" : "41 15\n");
    }
  }
}

// A zeroed memo header over blocks that do not show the block size is
// refused by the writable open and by the repair, naming the cause; the
// files stay as they were.
TEST(XbaseRepair, ZeroedMemoHeaderOverDamagedBlocksIsRefusedNamingTheCause) {
  Room room;
  const fs::path dbf = room.table("imagedata");
  fs::path fpt = dbf;
  fpt.replace_extension(".fpt");
  {
    auto t = xbase::Table::open(dbf, xbase::OpenMode::Exclusive);
    t->replace(1, {{"ocrtext", std::string("words")}});
  }
  std::string memo = read_file(fpt);
  std::fill(memo.begin(), memo.end(), '\xEE');  // header and every block
  write_file(fpt, memo);
  patch(fpt, 0, std::string(512, '\0'));
  const std::string before = read_file(fpt);
  try {
    xbase::Table::open(dbf, xbase::OpenMode::Shared);
    ADD_FAILURE() << "opened";
  } catch (const xbase::Error& e) {
    EXPECT_NE(std::string(e.what()).find("header is zeroed and cannot be rebuilt"), std::string::npos) << e.what();
  }
  ToolRun done = xbase_tool("repair '" + dbf.string() + "' --layout fileroom");
  EXPECT_EQ(done.status, 1) << done.out;
  EXPECT_NE(done.out.find("header is zeroed and cannot be rebuilt"), std::string::npos) << done.out;
  EXPECT_EQ(read_file(fpt), before);
}

// A structural index that is gone is reported by the check (rows written
// meanwhile would be missing from it) and put back by the repair.
TEST(XbaseRepair, MissingStructuralIndexIsReportedByTheCheck) {
  Room room;
  const fs::path dbf = room.table("imagedata");
  fs::remove(room.cdx("imagedata"));
  auto problems = xbase::check_table(dbf);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("structural index is missing"), std::string::npos) << problems[0];
  ToolRun check = xbase_tool("check '" + dbf.string() + "'");
  EXPECT_EQ(check.status, 1) << check.out;
  {
    auto t = xbase::Table::open(dbf, xbase::OpenMode::Shared);
    EXPECT_NE(t->index_problem().find("structural index is missing"), std::string::npos);
  }
  ToolRun done = xbase_tool("repair '" + dbf.string() + "' --layout fileroom");
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_TRUE(xbase::check_table(dbf).empty());
}

TEST(XbaseRepair, MissingOrGarbledIndexIsRebuiltFromTheRowsAndTheLayout) {
  struct Case {
    const char* what;
    const char* table;
    void (*damage)(const fs::path& cdx);
  };
  const Case cases[] = {
      {"deleted", "imagedata", [](const fs::path& cdx) { fs::remove(cdx); }},
      {"header garbled", "imagedata", [](const fs::path& cdx) { write_file(cdx, std::string(2048, '\x5A')); }},
      {"truncated", "accounts", [](const fs::path& cdx) { fs::resize_file(cdx, 1500); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Room room;
    const fs::path dbf = room.table(c.table);
    const std::string rows_before = read_file(dbf);
    c.damage(room.cdx(c.table));
    const std::string damaged = fs::exists(room.cdx(c.table)) ? read_file(room.cdx(c.table)) : "";

    // Without a layout the tags are not known: refused, the old file left.
    ToolRun refused = xbase_tool("repair '" + dbf.string() + "'");
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("name the layout"), std::string::npos) << refused.out;
    EXPECT_EQ(fs::exists(room.cdx(c.table)) ? read_file(room.cdx(c.table)) : "", damaged);

    ToolRun done = xbase_tool("repair '" + dbf.string() + "' --layout fileroom");
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_NE(done.out.find(dbf.string() + ": OK"), std::string::npos) << done.out;
    EXPECT_EQ(read_file(dbf), rows_before);  // the rows are never written
    EXPECT_FALSE(temporaries_left(room.dir));
    EXPECT_TRUE(xbase::check_table(dbf).empty());
  }
}

TEST(XbaseRepair, RepairedIndexSeeksAndReadsAlikeInAnotherReader) {
  Room room;
  const fs::path dbf = room.table("imagedata");
  fs::remove(room.cdx("imagedata"));
  ToolRun done = xbase_tool("repair '" + dbf.string() + "' --layout fileroom");
  ASSERT_EQ(done.status, 0) << done.out;

  auto t = xbase::Table::open(dbf, xbase::OpenMode::Shared);
  std::vector<std::string> names;
  for (const auto& tag : t->tags()) names.push_back(tag.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "DISPNAME", "FOLDERID", "FOLDACCT"}));
  EXPECT_EQ(t->seek_all("foldacct", std::string("ACME INVOICES")).size(), 14u);
  EXPECT_EQ(t->seek_all("foldacct", std::string("NORV FORMS")).size(), 26u);
  EXPECT_EQ(t->seek("id", t->get(7, "id")), std::optional<uint32_t>(7));
  // Written on, the rebuilt index is kept up to date.
  t->append({{"id", xbase::Value{int64_t(9999)}}, {"folderid", std::string("ACME")}, {"account", std::string("INVOICES")}});
  EXPECT_EQ(t->seek_all("foldacct", std::string("ACME INVOICES")).size(), 15u);
  t.reset();
  EXPECT_TRUE(xbase::check_table(dbf).empty());

  // index_dump reads the file on its own.
  auto listed = xbase_test::index_dump(room.cdx("imagedata").string(), "FOLDACCT", "char");
  ASSERT_EQ(listed.size(), 41u);
  size_t acme = 0;
  for (const auto& [key, recno] : listed) acme += key == "ACME INVOICES";
  EXPECT_EQ(acme, 15u);
  auto ids = xbase_test::index_dump(room.cdx("imagedata").string(), "ID", "num");
  EXPECT_EQ(ids.size(), 41u);
}

TEST(XbaseRepair, TagsComeFromAReadableHeaderWhenOnlyTheTreesAreDamaged) {
  Room room;
  const fs::path dbf = room.table("imagedata");
  // The last page holds the last tag's leaf.
  std::string bytes = read_file(room.cdx("imagedata"));
  std::fill(bytes.end() - 512, bytes.end(), '\xA5');
  write_file(room.cdx("imagedata"), bytes);
  ASSERT_FALSE(xbase::check_table(dbf).empty());

  ToolRun done = xbase_tool("repair '" + dbf.string() + "'");
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_NE(done.out.find("4 tags from the index header: ID DISPNAME FOLDERID FOLDACCT"), std::string::npos)
      << done.out;
  EXPECT_TRUE(xbase::check_table(dbf).empty());
  EXPECT_EQ(xbase_test::index_dump(room.cdx("imagedata").string(), "FOLDACCT", "char").size(), 40u);
}

// A table another program holds exclusively cannot be read: the check says
// it is in use (status 3), not that it is damaged, so nobody repairs it for
// that; the sound table beside it is checked all the same.
TEST(XbaseCheck, ATableHeldElsewhereIsInUseNotDamaged) {
  Room room;
  const fs::path held_dbf = room.table("folders"), free_dbf = room.table("imagedata");
  {
    auto held = xbase::Table::open(held_dbf, xbase::OpenMode::Exclusive);
    ToolRun busy = xbase_tool("check '" + held_dbf.string() + "' '" + free_dbf.string() + "'");
    EXPECT_EQ(busy.status, 3) << busy.out;
    EXPECT_NE(busy.out.find(held_dbf.string() + ": IN USE, not checked"), std::string::npos) << busy.out;
    EXPECT_NE(busy.out.find("in exclusive use elsewhere"), std::string::npos) << busy.out;
    EXPECT_EQ(busy.out.find("DAMAGED"), std::string::npos) << busy.out;
    EXPECT_NE(busy.out.find(free_dbf.string() + ": OK"), std::string::npos) << busy.out;
    EXPECT_FALSE(xbase::check_table(held_dbf).empty());  // the list of problems alone does not call it sound
  }
  ToolRun done = xbase_tool("check '" + held_dbf.string() + "'");
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_NE(done.out.find(held_dbf.string() + ": OK"), std::string::npos) << done.out;
}

TEST(XbaseRepair, RefusedWhileTheTableIsOpenElsewhereOrTheLayoutDoesNotKnowIt) {
  Room room;
  const fs::path dbf = room.table("folders");
  write_file(room.cdx("folders"), std::string(1024, '\0'));
  const std::string damaged = read_file(room.cdx("folders"));
  {
    auto held = xbase::Table::open(dbf, xbase::OpenMode::ReadOnly);
    ToolRun refused = xbase_tool("repair '" + dbf.string() + "' --layout fileroom");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(dbf.string() + ": cannot repair the index: the table is open elsewhere"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(read_file(room.cdx("folders")), damaged);
  }
  ToolRun unknown = xbase_tool("repair '" + dbf.string() + "' --layout program");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.out.find("the program layout has no table of this name"), std::string::npos) << unknown.out;
  ToolRun bad = xbase_tool("repair '" + dbf.string() + "' --layout nosuch");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("unknown layout nosuch"), std::string::npos) << bad.out;
  EXPECT_EQ(read_file(room.cdx("folders")), damaged);
  EXPECT_FALSE(temporaries_left(room.dir));
}

}  // namespace
