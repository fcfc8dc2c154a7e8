// The process runner: argument vectors, output capture, deadlines.
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_support/temp_dir.h"
#include "test_support/sanitizer.h"

using namespace std::chrono_literals;
namespace proc = platform::process;

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  // Shell syntax in an argument is plain text: nothing is expanded or run.
  test_support::TempDir dir;
  // The path is spelled out inside the argument so that a shell running it would leave a file to
  // look for.
  const std::string hostile = "a b; touch " + (dir / "pwned").string() + " $(id) `id` *";
  proc::Result r = proc::run({"printf", "%s|", hostile, "-x", ""});
  ASSERT_TRUE(r.ok()) << r.error << r.err;
  // printf repeats its format for each further argument, so every argument ends in a bar. The last
  // bar belongs to the empty argument and would be missing if that were dropped.
  EXPECT_EQ(r.out, hostile + "|-x||");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Process, ExitCodesStreamsAndEnvironment) {
  proc::Options o;
  o.env = {{"QAN_PROBE", "value 1"}};
  proc::Result r = proc::run({"sh", "-c", "echo out; echo err >&2; echo \"$QAN_PROBE\"; exit 3"}, o);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\nvalue 1\n");
  EXPECT_EQ(r.err, "err\n");

  test_support::TempDir dir;
  o.working_dir = dir.path();
  r = proc::run({"pwd"}, o);
  EXPECT_EQ(r.out, dir.path().string() + "\n");

  // A program that cannot be started is told apart from one that fails: started is false and error
  // holds the reason.
  r = proc::run({"qan-no-such-program-here"});
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error, "");
  // $$ is the shell's own pid, so the direct child ends by the signal.
  r = proc::run({"sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(r.signal, SIGTERM);
  // Standard input is empty, so a program that reads it does not hang.
  r = proc::run({"cat"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "");
}

namespace {

// Alive and not a zombie waiting for its new parent to reap it.
bool running(int pid) {
  // The state letter follows the program name, which stands in parentheses and may itself contain
  // one. Searching from the end copes with that: in "42 (a) b) S 1" the last ')' is the one after
  // b, and two characters on is 'S'. An empty read counts as not running.
  std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

TEST(Process, DeadlineKillsTheProgramAndItsHelpers) {
  test_support::TempDir dir;
  proc::Options o;
  o.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  // The helper keeps the output pipe open and outlives its parent's wait.
  proc::Result r = proc::run({"sh", "-c", "sleep 30 & echo $! > " + (dir / "pid").string() + "; sleep 30"}, o);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  // Both sleeps last 30 s, so this bound fails if the runner waits for either of them.
  EXPECT_LT(took, 5s);
  // The file holds $!, the pid of the background sleep, so the check below is about the helper and
  // not about the shell.
  std::string pid = test_support::read_file(dir / "pid");
  ASSERT_FALSE(pid.empty());
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(running(std::stoi(pid))) << "helper still running";

  // A program that ends while a helper it left holds the pipe: we return
  // when the program ends, not when the helper does.
  start = std::chrono::steady_clock::now();
  r = proc::run({"sh", "-c", "sleep 30 & echo done"}, proc::Options{});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Process, MemoryLimitBoundsTheProgramAndItsHelpers) {
  proc::Options o;
  o.memory_limit = size_t{256} << 20;
  // Takes twice the limit in one block. Python is started by the shell and not by the runner, so
  // the limit has to carry over from the direct child.
  const std::vector<std::string> take = {"sh", "-c", "/usr/bin/python3 -c 'x = bytearray(512 << 20)'"};
  proc::Result r = proc::run(take, o);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ok()) << "512 MB taken under a 256 MB limit";
  // The same command succeeding here rules out a missing interpreter as the cause of the failure
  // above.
  EXPECT_TRUE(proc::run(take).ok()) << "without a limit it runs";
}

TEST(Process, ProgramDiesWithTheProcessThatStartedIt) {
  test_support::TempDir dir;
  const std::string pid_file = (dir / "pid").string();
  // A process in the middle plays the starter, since the test has to survive to look at the
  // result. It is ended by SIGKILL, which leaves it no chance to clean up after itself.
  pid_t parent = ::fork();
  if (parent == 0) {
    proc::Options o;
    o.timeout = 60s;
    // The pid is written under another name and then moved, so the polling below never reads a
    // half-written file. exec keeps the shell's pid, which makes $$ the pid of the sleep as well.
    proc::run({"sh", "-c", "echo $$ > " + pid_file + ".tmp; mv " + pid_file + ".tmp " + pid_file + "; exec sleep 60"},
              o);
    ::_exit(0);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
  std::string pid = test_support::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(running(std::stoi(pid)));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  bool gone = false;
  // The program's end follows its parent's with some delay, so this polls for up to 2 s (200 times
  // 10 ms).
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !running(std::stoi(pid));
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the program outlived its killed parent";
}

TEST(Process, ScratchFoldersOfRunsThatDiedAreRemoved) {
  test_support::TempDir tmp;
  const char* old = std::getenv("TMPDIR");
  // Copied because the setenv below may invalidate the pointer; from then on old only tells
  // whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  // A pid that is surely no longer running: a child we reaped.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // The folder name carries the dead child's pid. The file nested inside means that the removal
  // has to be recursive.
  const std::filesystem::path stale = tmp / ("qan-office-" + std::to_string(dead) + "-Ab12Cd");
  std::filesystem::create_directories(stale / "profile" / "user");
  test_support::write_file(stale / "profile" / "user" / "registrymodifications.xcu", "x");
  // Same dead pid and same ending as the stale folder; only the prefix differs, so the prefix must
  // be what spares it.
  const std::filesystem::path foreign = tmp / ("other-" + std::to_string(dead) + "-Ab12Cd");
  std::filesystem::create_directories(foreign);
  {
    // Has to be created after TMPDIR is changed, as it is expected directly under that folder.
    proc::ScratchDir mine("gs");
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(mine.path().parent_path(), tmp.path());
    EXPECT_EQ(proc::remove_stale_scratch(), 1);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(mine.path())) << "a living run's folder stays";
    EXPECT_TRUE(std::filesystem::exists(foreign)) << "only our own names are touched";
  }
  // A variable that was not set is removed again; setting it to an empty text would not be the
  // same state.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// ---- work in a forked child ----

namespace {

using test_support::kAddressSanitizer;

[[noreturn]] void spin() {
  // Volatile makes each step a side effect, so the compiler may not drop or shortcut the endless
  // loop.
  volatile unsigned long n = 0;
  for (;;) n = n + 1;
}

}  // namespace

TEST(ChildWork, AnswerComesBackWholeAndTheChildsFaultsComeBackAsItsEnd) {
  using End = proc::ChildResult::End;
  proc::ChildOptions quick;
  quick.timeout = 500ms;
  // Larger than a pipe's buffer, with every byte value.
  std::string big(3 << 20, '\0');
  // Seven shares no factor with 256, so 256 steps in a row give 256 different bytes, zero among
  // them. An answer cut off at a zero byte would fail the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  struct Case {
    const char* name;
    std::function<std::string()> work;
    End end;
    std::string why;
  };
  // An empty string is still an answer, so length cannot decide between Answered and Exited. An
  // exception does not cross over to the parent: it shows as exit code 122, while _exit(5) keeps
  // its own number.
  const std::vector<Case> cases = {
      {"answer", [&] { return big; }, End::Answered, ""},
      {"empty answer", [] { return std::string(); }, End::Answered, ""},
      // The sanitizer reports a crash and exits with 1 instead.
      {"crash", []() -> std::string { ::raise(SIGSEGV); return "x"; }, kAddressSanitizer ? End::Exited : End::Signalled,
       kAddressSanitizer ? "ended without an answer (exit code 1)" : "crashed (signal 11, SIGSEGV)"},
      {"abort", []() -> std::string { std::abort(); }, End::Signalled, "crashed (signal 6, SIGABRT)"},
      {"exit", []() -> std::string { ::_exit(5); }, End::Exited, "ended without an answer (exit code 5)"},
      {"throws", []() -> std::string { throw std::runtime_error("x"); }, End::Exited, "ended without an answer (exit code 122)"},
      {"loops", []() -> std::string { spin(); }, End::TimedOut, "did not finish in time"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    proc::ChildResult r = proc::run_in_child(c.work, quick);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.name;
    EXPECT_EQ(r.end, c.end) << c.name;
    EXPECT_EQ(r.why(), c.why) << c.name;
    if (c.end == End::Answered) {
      // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary text.
      EXPECT_TRUE(r.answer == (c.name == std::string("answer") ? big : "")) << c.name;
    }
  }
}

TEST(ChildWork, MemoryLimitCountsFromWhatTheChildInherits) {
  // The parent's own address space does not count against the child.
  std::vector<char> ballast(size_t{300} << 20, 1);
  proc::ChildOptions o;
  // Below the 300 MB of ballast on purpose: if inherited memory counted, even the small job would
  // already be over the limit.
  o.memory_limit = size_t{256} << 20;
  // Takes 64 MB but answers with one byte, so the test is about the allocation and not the
  // transfer.
  proc::ChildResult small = proc::run_in_child([] { return std::string(size_t{64} << 20, 'a').substr(0, 1); }, o);
  EXPECT_TRUE(small.ok()) << small.why();
  proc::ChildResult big = proc::run_in_child(
      [] {
        // Holds on to each block, so the memory adds up to 16 times 64 MB, four times the limit,
        // instead of being reused.
        std::vector<std::string> keep;
        for (int i = 0; i < 16; ++i) keep.emplace_back(size_t{64} << 20, 'a');
        return std::string("all taken");
      },
      o);
  EXPECT_FALSE(big.ok());
  // The sanitizer's allocator aborts instead of throwing.
  if (!kAddressSanitizer) {
    EXPECT_EQ(big.why(), "ran out of memory");
  }
  EXPECT_EQ(ballast[12345], 1);
}

TEST(ChildWork, StopEndsTheWaitAtOnce) {
  // Atomic because the asker thread sets it while the waiting side reads it through should_stop.
  std::atomic<bool> stop{false};
  proc::ChildOptions o;
  o.timeout = 60s;
  o.should_stop = [&] { return stop.load(); };
  std::thread asker([&] {
    std::this_thread::sleep_for(300ms);
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  proc::ChildResult r = proc::run_in_child([]() -> std::string { spin(); }, o);
  const auto took = std::chrono::steady_clock::now() - start;
  // The thread refers to the local stop flag and must be joined before it goes out of scope.
  asker.join();
  EXPECT_EQ(r.end, proc::ChildResult::End::Stopped);
  EXPECT_EQ(r.why(), "stopped");
  EXPECT_LT(took, 1500ms);
  // The asker's 300 ms begin slightly before the measured time does, so the lower bound leaves 50
  // ms of slack. It shows that the wait did not end before it was asked to.
  EXPECT_GE(took, 250ms);
}

TEST(ChildWork, ChildDiesWithTheProcessThatStartedItAndHasItsOwnGroup) {
  test_support::TempDir dir;
  const std::string pid_file = (dir / "pid").string();
  pid_t parent = ::fork();
  if (parent == 0) {
    proc::ChildOptions o;
    o.timeout = 60s;
    proc::run_in_child(
        [&]() -> std::string {
          const std::string text = std::to_string(::getpid()) + " " + std::to_string(::getpgrp());
          test_support::write_file(pid_file + ".tmp", text);
          std::filesystem::rename(pid_file + ".tmp", pid_file);
          spin();
        },
        o);
    ::_exit(0);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
  std::istringstream ids(test_support::read_file(pid_file));
  int pid = 0, group = 0;
  ids >> pid >> group;
  // With an empty file both numbers keep their initial 0, which stops the test here before a pid
  // of 0 is used.
  ASSERT_GT(pid, 0);
  // Equal numbers mean that the child leads a process group of its own.
  EXPECT_EQ(group, pid);
  ASSERT_TRUE(running(pid));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !running(pid);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the child outlived its killed parent";
}
