/*
 * Checks how getnextid hands out ids from the counters in scontrol: which ids it passes over,
 * which names it knows, and how it behaves when a table is missing or the lock is held by another
 * process. Tests that need a certain counter set it first, then call getnextid through a FileRoom.
 * They read the counter back after that room is closed or the child processes have ended. An
 * answer of 0 means no id was given.
 */
#include "records/record_ids.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "records/archive_format.h"
#include "records/field_values.h"
#include "fixture_room/file_room_builder.h"
#include "records_support.h"

namespace fs = std::filesystem;

namespace {

using records::value_int;
using records_test::ScratchDir;

// Changes one field in the first record of scontrol. Call it before opening the FileRoom under
// test, as the tests here do.
void set_counter(fixture_room::FileRoomBuilder& b, const std::string& field, int64_t value) {
  auto scontrol = b.open("scontrol");
  scontrol->replace(1, {{field, xbase::Value{value}}});
}

// Member order matters: scratch must exist before builder, which takes its path, and it outlives
// builder on destruction.
struct Room {
  ScratchDir scratch;
  fixture_room::FileRoomBuilder builder{scratch.path() / "room"};
  Room() { builder.create(); }
};

TEST(GetNextId, PassesOverTakenIds) {
  struct Case {
    const char* name;
    // A counter below 1 must not be handed out: from -3, with id 1 taken, the answer is 2.
    int64_t counter;
    std::vector<int64_t> rows, deleted_rows, archives;
    int64_t want;
  } cases[] = {
      {"rows 100 and 101", 100, {100, 101}, {}, {}, 102},
      // A deleted row still owns its id, and so does an archive without a row.
      {"deleted row and stray archive", 100, {100}, {101}, {102}, 103},
      {"counter below 1", -3, {1}, {}, {}, 2},
      {"free id", 7, {3}, {}, {}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room room;
    set_counter(room.builder, "next_id", c.counter);
    for (int64_t id : c.rows) room.builder.append_row("imagedata", {{"id", xbase::Value{id}}});
    for (int64_t id : c.deleted_rows) {
      uint32_t rec = room.builder.append_row("imagedata", {{"id", xbase::Value{id}}});
      room.builder.open("imagedata")->mark_deleted(rec);
    }
    for (int64_t id : c.archives) {
      // The content is of no interest; what counts is that an archive exists under this id while
      // imagedata has no row for it.
      records_test::write_file(room.scratch.path() / "x.kvr", "x");
      ASSERT_EQ(records::write_archive(room.builder.dir(), id, room.scratch.path() / "x.kvr", {}), "");
    }
    records::FileRoom fr(room.builder.dir());
    platform::FakeClock clock;
    EXPECT_EQ(records::getnextid(fr, "IMAGEDATA", clock), c.want);
    fr.close_all();
    // The counter moves past the id given, not just one step on. In the first case it goes from
    // 100 over the taken 100 and 101, answers 102 and ends at 103.
    EXPECT_EQ(room.builder.counter("next_id"), c.want + 1);
    EXPECT_EQ(records_test::index_problems(room.builder.table_path("scontrol")), "");
  }
}

TEST(GetNextId, NamesAndCounters) {
  Room room;
  set_counter(room.builder, "act_key", 40);
  records::FileRoom fr(room.builder.dir());
  platform::FakeClock clock;
  // Blanks and letter case in the name do not matter: both spellings draw from act_key, giving 40
  // and then 41.
  EXPECT_EQ(records::getnextid(fr, "  activity ", clock), 40);
  EXPECT_EQ(records::getnextid(fr, "ACTIVITY", clock), 41);
  // A table without a counter and an empty name both answer 0.
  EXPECT_EQ(records::getnextid(fr, "FOLDERS", clock), 0);
  EXPECT_EQ(records::getnextid(fr, "", clock), 0);
  // The tables it needed stay open under their own names.
  EXPECT_TRUE(fr.is_open("activity"));
  EXPECT_TRUE(fr.is_open("scontrol"));
  fr.close_all();
  // Two ids were given, so 40 has become 42; the two refused names used none up.
  EXPECT_EQ(room.builder.counter("act_key"), 42);
}

TEST(GetNextId, MissingTableGivesNoId) {
  Room room;
  fs::remove(room.builder.table_path("razevodor"));
  records::FileRoom fr(room.builder.dir());
  platform::FakeClock clock;
  EXPECT_EQ(records::getnextid(fr, "RAZEVODOR", clock), 0);
}

// Waits for one byte on a pipe.
void wait_byte(int fd) {
  // The read also returns when the last write end is closed, and the result is ignored, so a
  // return alone does not prove that a byte came.
  char c;
  (void)!::read(fd, &c, 1);
}
void send_byte(int fd) { (void)!::write(fd, "x", 1); }

TEST(GetNextId, LockHeldElsewhereGivesZeroAfterTenSeconds) {
  Room room;
  set_counter(room.builder, "next_id", 5);
  fs::path scontrol_file = room.builder.table_path("scontrol");
  // The first pipe tells the parent that the child has the lock, the second tells the child to let
  // it go.
  int locked[2], release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Stays 1 if the lock is not obtained or something throws, so the exit check below covers the
    // child's side too.
    int rc = 1;
    try {
      auto t = xbase::Table::open(scontrol_file);
      if (t->lock_file()) {
        send_byte(locked[1]);
        wait_byte(release[0]);
        t->unlock_file();
        rc = 0;
      }
    } catch (...) {
    }
    ::_exit(rc);
  }
  // Without this wait getnextid could run before the child holds the lock and simply succeed.
  wait_byte(locked[0]);

  records::FileRoom fr(room.builder.dir());
  // Waiting on the fake clock is just added up, so the ten seconds are checked without spending
  // them.
  platform::FakeClock clock;
  EXPECT_EQ(records::getnextid(fr, "IMAGEDATA", clock), 0);
  EXPECT_GE(clock.slept(), std::chrono::milliseconds(10000));
  // Leaves less than half a second beyond the limit for the last pause.
  EXPECT_LT(clock.slept(), std::chrono::milliseconds(10500));

  send_byte(release[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fr.close_all();
  // Giving up must not use up an id: the counter is still 5, and the next successful call returns
  // it.
  EXPECT_EQ(room.builder.counter("next_id"), 5);

  // Once the lock is free the same call succeeds.
  records::FileRoom again(room.builder.dir());
  EXPECT_EQ(records::getnextid(again, "IMAGEDATA", clock), 5);
}

TEST(GetNextId, TwoProcessesFilingAtOnceGetDistinctIds) {
  Room room;
  room.builder.append_row("imagedata", {{"id", xbase::Value{int64_t{3}}}});  // a row the counter does not know of
  set_counter(room.builder, "next_id", 1);
  const int per_process = 40;
  fs::path room_dir = room.builder.dir();
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int rc = 0;
      try {
        wait_byte(go[0]);
        records::FileRoom fr(room_dir);
        for (int i = 0; i < per_process; ++i) {
          // Uses the real clock because the other process needs real time to release the lock;
          // fake pauses would run out at once.
          int64_t id = records::getnextid(fr, "IMAGEDATA", platform::system_clock());
          if (id == 0) {
            rc = 2;
            break;
          }
          // The row is added after getnextid has returned, so until then the counter is what keeps
          // the other process off this id.
          fr.get("imagedata")->append({{"id", xbase::Value{id}}, {"title", xbase::Value{std::string("p") + std::to_string(p)}}});
        }
      } catch (...) {
        rc = 3;
      }
      ::_exit(rc);
    }
    children.push_back(child);
  }
  // One byte for each child, since each reads exactly one.
  send_byte(go[1]);
  send_byte(go[1]);
  for (pid_t c : children) {
    int status = 0;
    ::waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // A peer reader sees every id once; the index agrees with the rows.
  std::vector<std::string> ids = records_test::dbfread_column(room.builder.table_path("imagedata"), "id");
  ASSERT_EQ(ids.size(), size_t{2 * per_process + 1});
  std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(records_test::index_problems(room.builder.table_path("imagedata")), "");
  // Starting at 1 and passing over the taken 3, eighty ids run from 1 to 81, so the counter ends
  // at 82, which is 2 * 40 + 2.
  EXPECT_EQ(room.builder.counter("next_id"), 2 * per_process + 2);
}

}  // namespace
