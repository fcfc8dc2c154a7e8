// Two real processes on one table: sharing modes, locks, appends seen across
// handles, and a writer killed in the middle of its appends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_support.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbase_test;
using namespace std::chrono_literals;

namespace {

// A child process that runs `fn` and reports through its exit code; it
// signals "ready" by writing a byte to a pipe.
struct Child {
  pid_t pid = -1;
  int ready_fd = -1;
  int release_fd = -1;
  inline static int child_release_fd = -1;
  template <class Fn>
  explicit Child(Fn fn) {
    int p[2], q[2];
    if (::pipe(p) != 0 || ::pipe(q) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::close(p[0]);
      ::close(q[1]);
      child_release_fd = q[0];
      int rc = 1;
      try {
        rc = fn(p[1]);
      } catch (...) {
        rc = 2;
      }
      ::_exit(rc);
    }
    ::close(p[1]);
    ::close(q[0]);
    ready_fd = p[0];
    release_fd = q[1];
  }
  // Lets the child go on from hold() (its locks are no longer needed): the
// end of the pipe, which a child that is gone already never misses.
  void release() {
    if (release_fd >= 0) ::close(release_fd);
    release_fd = -1;
  }
  void wait_ready() {
    char c;
    ASSERT_EQ(::read(ready_fd, &c, 1), 1);
  }
  int finish() {
    int st = 0;
    release();
    ::waitpid(pid, &st, 0);
    ::close(ready_fd);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

void signal_ready(int fd) {
  char c = 1;
  (void)!::write(fd, &c, 1);
}

// In the child: waits until the parent has made its checks, however busy
// the machine, rather than for a guessed time.
void hold() {
  char c;
  (void)!::read(Child::child_release_fd, &c, 1);
}

void make_table(const fs::path& p) {
  Table::create(p, {{"ID", FieldType::Integer}, {"NAME", FieldType::Char, 10}, {"NOTE", FieldType::Memo}});
}

}  // namespace

TEST(Sharing, ExclusiveAndSharedOpensAcrossProcesses) {
  TempDir dir;
  auto path = dir / "t.dbf";
  make_table(path);
  {
    // The other process holds it shared: exclusive refused, shared allowed.
    Child c([&](int ready) {
      auto t = Table::open(path, OpenMode::Shared);
      signal_ready(ready);
      hold();
      return 0;
    });
    c.wait_ready();
    EXPECT_THROW(Table::open(path, OpenMode::Exclusive), Error);
    EXPECT_NO_THROW(Table::open(path, OpenMode::Shared));
    EXPECT_NO_THROW(Table::open(path, OpenMode::ReadOnly));
    EXPECT_EQ(c.finish(), 0);
  }
  {
    Child c([&](int ready) {
      auto t = Table::open(path, OpenMode::Exclusive);
      signal_ready(ready);
      hold();
      return 0;
    });
    c.wait_ready();
    EXPECT_THROW(Table::open(path, OpenMode::Shared), Error);
    EXPECT_THROW(Table::open(path, OpenMode::ReadOnly), Error);
    EXPECT_EQ(c.finish(), 0);
  }
  EXPECT_NO_THROW(Table::open(path, OpenMode::Exclusive));
}

TEST(Sharing, RecordAndFileLocksWithTimeLimits) {
  TempDir dir;
  auto path = dir / "t.dbf";
  make_table(path);
  {
    auto t = Table::open(path, OpenMode::Shared);
    t->append({{"ID", int64_t(1)}});
    t->append({{"ID", int64_t(2)}});
  }
  auto t = Table::open(path, OpenMode::Shared);
  Child c([&](int ready) {
    auto other = Table::open(path, OpenMode::Shared);
    if (!other->lock_record(1)) return 3;
    signal_ready(ready);
    hold();
    std::this_thread::sleep_for(300ms);
    return 0;
  });
  c.wait_ready();
  EXPECT_FALSE(t->lock_record(1));
  EXPECT_TRUE(t->lock_record(2));
  t->unlock_record(2);
  EXPECT_FALSE(t->lock_file());  // a record of it is locked elsewhere
  t->set_lock_wait(50ms);
  EXPECT_THROW(t->replace(1, {{"NAME", std::string("x")}}), Error);
  EXPECT_NO_THROW(t->replace(2, {{"NAME", std::string("y")}}));
  // Waiting long enough gets the lock once the other side lets go.
  auto start = std::chrono::steady_clock::now();
  c.release();
  EXPECT_TRUE(t->lock_file(5000ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(c.finish(), 0);

  // Held file lock: the other process cannot append or lock a record.
  Child d([&](int ready) {
    auto other = Table::open(path, OpenMode::Shared);
    other->set_lock_wait(100ms);
    bool rec = other->lock_record(2);
    bool appended = true;
    try {
      other->append({{"ID", int64_t(9)}});
    } catch (const Error&) {
      appended = false;
    }
    signal_ready(ready);
    return (!rec && !appended) ? 0 : 4;
  });
  d.wait_ready();
  EXPECT_EQ(d.finish(), 0);
  t->unlock_file();
  EXPECT_EQ(t->record_count(), 2u);
}

TEST(Sharing, AppendsOfAnotherProcessAreSeenAndKept) {
  TempDir dir;
  auto path = dir / "t.dbf";
  make_table(path);
  auto mine = Table::open(path, OpenMode::Shared);
  mine->append({{"ID", int64_t(1)}, {"NOTE", std::string("mine 1")}});
  Child c([&](int) {
    auto other = Table::open(path, OpenMode::Shared);
    for (int i = 0; i < 50; ++i) other->append({{"ID", int64_t(1000 + i)}, {"NOTE", "theirs " + std::to_string(i)}});
    return 0;
  });
  for (int i = 0; i < 50; ++i) mine->append({{"ID", int64_t(2 + i)}, {"NOTE", "mine " + std::to_string(2 + i)}});
  EXPECT_EQ(c.finish(), 0);
  EXPECT_EQ(mine->record_count(), 101u);
  int theirs = 0, ours = 0;
  mine->scan([&](const Record& r) {
    auto id = std::get<int64_t>(r.get("ID"));
    auto note = std::get<std::string>(r.get("NOTE"));
    if (id >= 1000) {
      ++theirs;
      EXPECT_EQ(note, "theirs " + std::to_string(id - 1000));
    } else {
      ++ours;
      EXPECT_EQ(note, "mine " + std::to_string(id));
    }
    return true;
  });
  EXPECT_EQ(theirs, 50);
  EXPECT_EQ(ours, 51);
}

// Index pages a handle keeps between calls are checked against the file's
// header first: a change made through another handle (in place, the file's
// size unchanged, or a new page) is seen by the next seek, and appends of
// both handles keep every tag sound.
TEST(Sharing, IndexPagesKeptBetweenCallsNeverHideAnotherHandlesChange) {
  TempDir dir;
  auto path = dir / "k.dbf";
  {
    auto t = Table::create(path, {{"ID", FieldType::Integer}, {"NAME", FieldType::Char, 30}});
    t->add_tag({"ID", "ID"});
    t->add_tag({"NAME", "NAME"});
    for (int i = 1; i <= 2000; ++i) t->append({{"ID", int64_t(i)}, {"NAME", "name " + std::to_string(i)}});
  }
  auto a = Table::open(path, OpenMode::Shared);
  auto b = Table::open(path, OpenMode::Shared);
  for (int round = 0; round < 50; ++round) {
    const uint32_t r = uint32_t(1 + round * 37);
    EXPECT_EQ(a->seek("ID", int64_t(r)), std::optional<uint32_t>(r));
    EXPECT_EQ(a->seek("NAME", "name " + std::to_string(r)), std::optional<uint32_t>(r));
    const auto size = fs::file_size(dir / "k.cdx");
    b->replace(r, {{"ID", int64_t(100000 + r)}, {"NAME", "changed " + std::to_string(r)}});
    if (round == 0) {
      EXPECT_EQ(fs::file_size(dir / "k.cdx"), size);  // changed in place
    }
    EXPECT_EQ(a->seek("ID", int64_t(r)), std::nullopt) << round;
    EXPECT_EQ(a->seek("ID", int64_t(100000 + r)), std::optional<uint32_t>(r)) << round;
    EXPECT_EQ(a->seek("NAME", "changed " + std::to_string(r)), std::optional<uint32_t>(r)) << round;
    const uint32_t added = b->append({{"ID", int64_t(5000 + round)}, {"NAME", std::string("late")}});
    EXPECT_EQ(a->seek("ID", int64_t(5000 + round)), std::optional<uint32_t>(added)) << round;
    a->append({{"ID", int64_t(7000 + round)}, {"NAME", std::string("mine")}});
    EXPECT_EQ(b->seek("ID", int64_t(7000 + round)), std::optional<uint32_t>(added + 1)) << round;
  }
  EXPECT_EQ(a->index()->check(*a), "");
  EXPECT_EQ(b->index()->check(*b), "");
}

// While a handle holds the append or the file lock nobody else appends, so
// it goes on from the count it wrote last; once it gives the lock back, the
// rows another process appended meanwhile are counted, never overwritten,
// and found through the index.
TEST(Sharing, CountKeptUnderALockIsReadAfreshOnceTheLockIsGivenBack) {
  struct Case {
    const char* name;
    bool (Table::*lock)(std::chrono::milliseconds);
    void (Table::*unlock)();
  };
  for (const Case& k : {Case{"append lock", &Table::lock_append, &Table::unlock_append},
                        Case{"file lock", &Table::lock_file, &Table::unlock_file}}) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    auto path = dir / "c.dbf";
    {
      auto t = Table::create(path, {{"ID", FieldType::Integer}, {"NOTE", FieldType::Memo}});
      t->add_tag({"ID", "ID"});
    }
    auto mine = Table::open(path, OpenMode::Shared);
    auto add = [&](Table& t, int64_t id) { return t.append({{"ID", id}, {"NOTE", "row " + std::to_string(id)}}); };
    ASSERT_TRUE(((*mine).*k.lock)(0ms));
    add(*mine, 1);
    Child c([&](int ready) {
      auto other = Table::open(path, OpenMode::Shared);
      other->set_lock_wait(20s);
      signal_ready(ready);
      for (int64_t id = 100; id < 103; ++id) add(*other, id);  // waits for our lock
      return 0;
    });
    c.wait_ready();
    add(*mine, 2);
    EXPECT_EQ(mine->record_count(), 2u);
    ((*mine).*k.unlock)();
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(mine->record_count(), 5u);
    ASSERT_TRUE(((*mine).*k.lock)(0ms));
    EXPECT_EQ(add(*mine, 3), 6u);
    EXPECT_EQ(add(*mine, 4), 7u);
    ((*mine).*k.unlock)();
    const int64_t want[] = {1, 2, 100, 101, 102, 3, 4};
    for (uint32_t r = 1; r <= 7; ++r) {
      EXPECT_EQ(std::get<int64_t>(mine->get(r, "ID")), want[r - 1]) << r;
      EXPECT_EQ(std::get<std::string>(mine->get(r, "NOTE")), "row " + std::to_string(want[r - 1])) << r;
      EXPECT_EQ(mine->seek("ID", want[r - 1]), std::optional<uint32_t>(r)) << r;
    }
    EXPECT_EQ(mine->index()->check(*mine), "");
  }
}

TEST(CrashSafety, WriterKilledDuringAppends) {
  TempDir dir;
  auto path = dir / "t.dbf";
  make_table(path);
  for (int round = 0; round < 3; ++round) {
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipefd[0]);
      auto t = Table::open(path, OpenMode::Shared);
      for (uint32_t i = 0;; ++i) {
        uint32_t rec = t->append({{"ID", int64_t(i)}, {"NOTE", std::string(100 + i % 300, 'n')}});
        (void)!::write(pipefd[1], &rec, sizeof rec);  // committed
      }
    }
    ::close(pipefd[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * round));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    uint32_t last = 0, rec;
    while (::read(pipefd[0], &rec, sizeof rec) == sizeof rec) last = rec;
    ::close(pipefd[0]);

    auto t = Table::open(path, OpenMode::Shared);
    const uint32_t count = t->record_count();
    EXPECT_GE(count, last);
    EXPECT_EQ(fs::file_size(path), t->header_length() + uint64_t(count) * t->schema().record_length + 1);
    // Every row reads, memo included.
    t->scan([&](const Record& r) {
      r.get("NOTE");
      return true;
    });
  }
}
