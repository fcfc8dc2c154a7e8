/*
 * Runs create_df against a file room built on disk and reads back the rows it leaves in folders,
 * accounts, fairies and wands, together with the main-log lines. RoomHarness supplies the room,
 * the clock and the context, and its builder prepares types, groups and drawers before the call.
 * Where the test's own process has opened tables through h.ctx, it closes them with close_all
 * before reading the result through fresh openings. Two tests fork: one to put a file-size limit
 * on a child, one to let two processes create the same pairs at once.
 */
#include "records/drawers_folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "records/field_values.h"
#include "room_harness.h"

namespace {

using records::value_int;
using records::value_text;
using records_test::RoomHarness;
using Row = RoomHarness::Row;

std::vector<Row> where(const std::vector<Row>& rows, const std::string& field, const std::string& value) {
  std::vector<Row> out;
  for (const auto& r : rows)
    if (value_text(r.at(field)) == value) out.push_back(r);
  return out;
}

// Keeps row order and duplicates, so comparing with a literal list checks the order of the
// security rows as well as which groups have one.
std::vector<int64_t> groups_of(const std::vector<Row>& rows) {
  std::vector<int64_t> out;
  for (const auto& r : rows) out.push_back(value_int(r.at("groupid")));
  return out;
}

// Uses EXPECT, so a problem in one table does not hide problems in the others; an empty text means
// the check found nothing.
void expect_consistent(const RoomHarness& h) {
  for (const char* t : {"folders", "accounts", "fairies", "wands"}) EXPECT_EQ(h.index_problems(t), "") << t;
}

TEST(CreateDf, NewDrawerAndFolderWithTypesAndSecurity) {
  RoomHarness h;
  int clients = h.builder.add_drawer_type("Client Files");
  int letters = h.builder.add_folder_type("Letters");
  // The names come in with outer blanks and in lower case and must be stored as "ACME CORP" and
  // "MARCH". The type names differ in case from the defined ones, yet must find them and be
  // written back in the defined spelling.
  ASSERT_TRUE(records::create_df(h.ctx, "  acme corp ", " march ", "SWEEP", "client files", "LETTERS"));
  h.ctx.room.close_all();

  auto drawers = h.rows("folders");
  ASSERT_EQ(drawers.size(), 1u);
  EXPECT_EQ(value_text(drawers[0]["folderid"]), "ACME CORP");
  EXPECT_EQ(value_int(drawers[0]["drt_id"]), clients);
  EXPECT_EQ(value_text(drawers[0]["dr_type"]), "Client Files");
  auto folders = h.rows("accounts");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(value_text(folders[0]["accountid"]), "MARCH");
  EXPECT_EQ(value_int(folders[0]["flt_id"]), letters);
  EXPECT_EQ(value_text(folders[0]["fld_type"]), "Letters");

  // Group 0 (the type has no groups) with group 0's default rights.
  auto fairies = h.rows("fairies");
  ASSERT_EQ(fairies.size(), 1u);
  EXPECT_EQ(value_int(fairies[0]["groupid"]), 0);
  EXPECT_EQ(value_text(fairies[0]["userid"]), "DEFAULT");
  EXPECT_EQ(value_text(fairies[0]["createdby"]), "QAN");
  // One right that is granted and one that is not: a row with every right set, or with none, would
  // fail one of the two checks.
  EXPECT_EQ(std::get<bool>(fairies[0]["p_view"]), true);
  EXPECT_EQ(std::get<bool>(fairies[0]["p_delete"]), false);
  // Compared with the harness's fake clock, since that is the clock the context works with, not
  // the date of the machine.
  EXPECT_EQ(std::get<xbase::Date>(fairies[0]["datecreated"]).year, h.clock.now_local().year);
  auto wands = h.rows("wands");
  ASSERT_EQ(wands.size(), 1u);
  EXPECT_EQ(value_text(wands[0]["accountid"]), "MARCH");
  EXPECT_EQ(value_text(wands[0]["userid"]), "DEFAULT");
  EXPECT_EQ(std::get<bool>(wands[0]["p_view"]), true);

  // The whole log is compared, so an extra line fails too. The drawer's line must come before the
  // folder's, and the caller's name follows the program's.
  EXPECT_EQ(h.mainlog(), (std::vector<std::string>{"QAN4 SWEEP added new drawer 'ACME CORP'",
                                                   "QAN4 SWEEP added new folder 'MARCH' in drawer 'ACME CORP'"}));
  expect_consistent(h);
}

TEST(CreateDf, UnknownTypeIsTypeZeroWhateverItReads) {
  RoomHarness h;
  {
    // Renames the first drawer type, so the "Standard" expected below has to be read from the
    // table and cannot be a fixed text. The block ends this opening before create_df runs.
    auto drtmast = h.builder.open("drtmast");
    drtmast->replace(1, {{"drt_desc", xbase::Value{std::string("Standard")}}});
  }
  // With a second type defined, falling back to type zero can be told apart from taking the last
  // type in the table.
  h.builder.add_drawer_type("Client Files");
  ASSERT_TRUE(records::create_df(h.ctx, "D", "F", "", "no such type", ""));
  h.ctx.room.close_all();
  auto drawers = h.rows("folders");
  ASSERT_EQ(drawers.size(), 1u);
  EXPECT_EQ(value_int(drawers[0]["drt_id"]), 0);
  EXPECT_EQ(value_text(drawers[0]["dr_type"]), "Standard");
  // The empty caller name given above is logged as BATCH.
  EXPECT_EQ(h.mainlog().front(), "QAN4 BATCH added new drawer 'D'");
}

TEST(CreateDf, ExistingDrawerGetsTheFolderAndKeepsItself) {
  RoomHarness h;
  int g1 = h.builder.add_group("Staff");
  fixture_room::DrawerSpec spec{"OLD"};
  spec.groups = {0, g1};
  h.builder.add_drawer(spec);
  // Taken before both calls and compared as a whole afterwards: the "Client Files" type passed
  // with the existing drawer must not alter any field of its row.
  auto before = h.rows("folders");
  ASSERT_TRUE(records::create_df(h.ctx, "old", "new folder", "ADD", "Client Files", ""));
  EXPECT_TRUE(records::create_df(h.ctx, "OLD", "NEW FOLDER", "ADD"));  // both exist: nothing written
  h.ctx.room.close_all();
  EXPECT_EQ(h.rows("folders"), before);
  // The two rows are those of the drawer's groups 0 and g1; adding a folder gives the drawer no
  // further ones.
  EXPECT_EQ(h.rows("fairies").size(), 2u);
  // The new folder has one security row for each group of its drawer. The filter keeps out rows
  // that belong to other folders.
  EXPECT_EQ(groups_of(where(h.rows("wands"), "accountid", "NEW FOLDER")), (std::vector<int64_t>{0, g1}));
  // A single line for two calls shows that the second, which found drawer and folder present,
  // logged nothing.
  EXPECT_EQ(h.mainlog(), (std::vector<std::string>{"QAN4 ADD added new folder 'NEW FOLDER' in drawer 'OLD'"}));
  expect_consistent(h);
}

TEST(CreateDf, GroupsMissingFromSecurityGetNoRows) {
  for (bool second_known : {true, false}) {
    SCOPED_TRACE(second_known ? "one group known" : "no group known");
    RoomHarness h;
    // Group 1 once existed; its row in security is gone.
    int gone = h.builder.add_group("Former");
    {
      auto elves = h.builder.open("elves");
      elves->scan([&](const xbase::Record& r) {
        // The type created below still lists this group, but security no longer has a live row for
        // it.
        if (value_int(r.get("groupid")) == gone) elves->mark_deleted(r.recno());
        return true;
      });
    }
    int managers = h.builder.add_group("Managers", {{"p_delete", true}});
    // The missing group comes first in the list, so passing over it must not stop the groups after
    // it from getting their rows.
    std::vector<int> type_groups{gone};
    if (second_known) type_groups.push_back(managers);
    h.builder.add_drawer_type("Secure", "", type_groups);
    ASSERT_TRUE(records::create_df(h.ctx, "VAULT", "KEYS", "BATCH", "secure", ""));
    h.ctx.room.close_all();
    auto fairies = h.rows("fairies");
    auto wands = h.rows("wands");
    if (second_known) {
      ASSERT_EQ(groups_of(fairies), (std::vector<int64_t>{managers}));
      // The row carries the group's name in upper case: "Managers" becomes "MANAGERS".
      EXPECT_EQ(value_text(fairies[0]["userid"]), "MANAGERS");
      EXPECT_EQ(std::get<bool>(fairies[0]["p_delete"]), true);  // the group's own rights
      EXPECT_EQ(groups_of(wands), (std::vector<int64_t>{managers}));
    } else {
      // With no known group left there are no security rows at all; group 0 is not put in their
      // place. The folder itself is still made, as the accounts check below shows.
      EXPECT_TRUE(fairies.empty());
      EXPECT_TRUE(wands.empty());
    }
    EXPECT_EQ(h.rows("accounts").size(), 1u);
    expect_consistent(h);
  }
}

TEST(CreateDf, GroupWithoutDefaultRightsTakesTheFirstRow) {
  RoomHarness h;
  // A group that security knows but that has no default-rights row.
  h.builder.append_row("elves", {{"groupid", xbase::Value{int64_t{7}}}, {"groupname", xbase::Value{std::string("AUDIT")}}});
  // Names group 7 by the number given to the row above, because add_group was not used and so
  // returned no id.
  h.builder.add_drawer_type("Audited", "", {7});
  ASSERT_TRUE(records::create_df(h.ctx, "BOOKS", "2026", "BATCH", "Audited", ""));
  h.ctx.room.close_all();
  auto fairies = h.rows("fairies");
  ASSERT_EQ(fairies.size(), 1u);
  EXPECT_EQ(value_int(fairies[0]["groupid"]), 7);
  // Group number and name come from the group itself; just the rights are borrowed.
  EXPECT_EQ(value_text(fairies[0]["userid"]), "AUDIT");
  EXPECT_EQ(std::get<bool>(fairies[0]["p_view"]), true);  // group 0's rights, the first row
}

TEST(CreateDf, RefusesWithoutItsTables) {
  RoomHarness h;
  // The tables for drawers and folders are still there, so the empty folders table checked below
  // shows that the refusal comes before the first write, not halfway through.
  std::filesystem::remove(h.builder.table_path("wands"));
  EXPECT_FALSE(records::create_df(h.ctx, "D", "F"));
  EXPECT_FALSE(records::create_df(h.ctx, "  ", "F"));
  h.ctx.room.close_all();
  EXPECT_TRUE(h.rows("folders").empty());
  EXPECT_TRUE(h.mainlog().empty());
}

// A table that cannot take the new row fails the creation with an "E"
// event naming the reason, and no folder is made for a drawer that was
// refused: a table open read-only, and a table the system will not let grow
// (a child process whose file-size limit is the table's size, so the
// engine's write meets EFBIG as it would meet a full disk).
TEST(CreateDf, RefusedInsertFailsWithItsReason) {
  struct Case {
    const char* refusing;
    bool grow_refused;  // else open read-only
    bool drawer_exists;
    const char* named;
    const char* reason;
    // Row counts expected afterwards. A drawer is written before its folder, so when accounts
    // refuses, the new drawer stays: 1 drawer and 0 folders.
    size_t drawers, folders;
  } cases[] = {{"folders", false, false, "drawer 'D'", "read-only", 0, 0},
               {"accounts", false, false, "folder 'F' in drawer 'D'", "read-only", 1, 0},
               {"folders", true, false, "drawer 'D'", "File too large", 0, 0},
               {"accounts", true, true, "folder 'F' in drawer 'D'", "File too large", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.refusing) + (c.grow_refused ? " cannot grow" : " read-only"));
    RoomHarness h;
    // The size limit set in the child applies to every file it writes, not just the table under
    // test. Making the drawer beforehand leaves the folder's row as the insert that meets the
    // limit.
    if (c.drawer_exists) h.builder.add_drawer("D");
    // 0 means refused with a fitting event, 1 reported as made, 2 refused without such an event,
    // and -1 a child that did not exit normally. Both branches use the same codes.
    int answer = -1;
    if (!c.grow_refused) {
      // Opened in the context's own room before the call, so create_df meets the table already
      // open in read-only mode.
      ASSERT_NE(h.ctx.room.open(c.refusing, xbase::OpenMode::ReadOnly), nullptr);
      const bool made = records::create_df(h.ctx, "D", "F", "SWEEP");
      answer = made ? 1 : 0;
      if (!made) {
        bool named = false;
        for (const auto& e : h.events)
          named = named || (e.code == "E" && e.text.find(c.named) != std::string::npos &&
                            e.text.find(c.reason) != std::string::npos);
        answer = named ? 0 : 2;
      }
    } else {
      // Opened before the fork, so the child inherits the openings and the size limit comes into
      // force on tables already in use.
      for (std::string_view t : records::kDrawerFolderTables) ASSERT_NE(h.ctx.room.open(t, xbase::OpenMode::Shared), nullptr);
      const auto size = std::filesystem::file_size(h.builder.table_path(c.refusing));
      // A process that lowers its hard limit cannot normally raise it again, so the limit is set
      // in a child and the test program keeps its own.
      pid_t pid = fork();
      if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit equal the table's present size, so a write starting at its end
        // fails. SIGXFSZ is ignored above because by default it would kill the child before the
        // write could return EFBIG.
        rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips destructors and exit handlers, so the child's copy of the harness does not
        // clean up the room the parent still needs.
        if (records::create_df(h.ctx, "D", "F", "SWEEP")) _exit(1);
        for (const auto& e : h.events)
          if (e.code == "E" && e.text.find(c.named) != std::string::npos && e.text.find(c.reason) != std::string::npos)
            _exit(0);
        _exit(2);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      answer = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_EQ(answer, 0) << "1: reported made, 2: no event naming the refusal";
    h.ctx.room.close_all();
    EXPECT_EQ(h.rows("folders").size(), c.drawers);
    EXPECT_EQ(h.rows("accounts").size(), c.folders);
  }
}

}  // namespace

namespace {

// Two processes, each with its own openings of the room's tables, make the
// same drawers and folders at the same moments.
TEST(CreateDf, TwoProcessesRacingOnOnePairMakeItOnce) {
  // The parent opens no table through h.ctx before forking, so the children share no file handles
  // and have to meet through the files themselves.
  RoomHarness h;
  constexpr int kPairs = 150;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> racers;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    // A read on the pipe ends when no write end is left open. Each child therefore closes its own
    // copy first; otherwise it would keep itself waiting after the parent has closed the others.
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);  // both start when the pipe closes
      // Counts the calls that answered true. The loser of a race must also get true for a pair the
      // other process made, so both children have to reach 150.
      int made = 0;
      for (int i = 0; i < kPairs; ++i)
        made += records::create_df(h.ctx, "RACE" + std::to_string(i), "FORMS", "SWEEP");
      ::_exit(made == kPairs ? 0 : 1);
    }
    racers.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : racers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a racer could not make its pairs";
  }
  const auto drawers = h.rows("folders");
  const auto folders = h.rows("accounts");
  for (int i = 0; i < kPairs; ++i) {
    const std::string d = "RACE" + std::to_string(i);
    // Two rows would mean both processes inserted the drawer, none that it was lost.
    EXPECT_EQ(where(drawers, "folderid", d).size(), 1u) << d;
    EXPECT_EQ(where(folders, "folderid", d).size(), 1u) << d << "/FORMS";
  }
  expect_consistent(h);
}

}  // namespace
