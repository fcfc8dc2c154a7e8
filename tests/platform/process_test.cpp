// The process runner: argument vectors, output capture, deadlines.
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_support/temp_dir.h"

using namespace std::chrono_literals;
namespace proc = platform::process;

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  // Shell syntax in an argument is plain text: nothing is expanded or run.
  test_support::TempDir dir;
  // A shell parsing this string would end the command at the semicolon and run touch, creating the
  // file that is checked for below.
  const std::string hostile = "a b; touch " + (dir / "pwned").string() + " $(id) `id` *";
  // printf repeats its format until the arguments are used up, so each one is followed by a bar.
  // The empty last argument shows as the second of the two closing bars.
  proc::Result r = proc::run({"printf", "%s|", hostile, "-x", ""});
  ASSERT_TRUE(r.ok()) << r.error << r.err;
  EXPECT_EQ(r.out, hostile + "|-x||");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Process, ExitCodesStreamsAndEnvironment) {
  proc::Options o;
  o.env = {{"QAN_PROBE", "value 1"}};
  proc::Result r = proc::run({"sh", "-c", "echo out; echo err >&2; echo \"$QAN_PROBE\"; exit 3"}, o);
  // Started and ok are separate answers: the program did run, but its exit code of 3 makes ok
  // false.
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\nvalue 1\n");
  EXPECT_EQ(r.err, "err\n");

  test_support::TempDir dir;
  o.working_dir = dir.path();
  r = proc::run({"pwd"}, o);
  EXPECT_EQ(r.out, dir.path().string() + "\n");

  // A program that cannot be found is reported through started and error, so callers need not
  // interpret an exit code.
  r = proc::run({"qan-no-such-program-here"});
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error, "");
  // $$ is the shell's own pid, so the shell ends by signal and the result carries the signal
  // number.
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
  // one, hence the search from the end. In "812 (sleep) Z 1" the last parenthesis is at index 10
  // and the state at 12.
  std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  // An entry that cannot be read gives an empty string, which counts as a process that is gone.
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
  EXPECT_LT(took, 5s);
  // The shell wrote the helper's pid, not its own. The newline after it does not matter, as stoi
  // stops at the first non-digit.
  std::string pid = test_support::read_file(dir / "pid");
  ASSERT_FALSE(pid.empty());
  // A killed process takes a moment to leave the process table or turn into a zombie.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(running(std::stoi(pid))) << "helper still running";

  // A program that ends while a helper it left holds the pipe: we return
  // when the program ends, not when the helper does.
  start = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipe, so reading to end of file would take 30 s. The
  // 5 s bound tells the two behaviours apart.
  r = proc::run({"sh", "-c", "sleep 30 & echo done"}, proc::Options{});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Process, MemoryLimitBoundsTheProgramAndItsHelpers) {
  proc::Options o;
  // 256 << 20 is 268435456 bytes; the script below asks for 512 << 20, twice as much.
  o.memory_limit = size_t{256} << 20;
  const std::vector<std::string> take = {"sh", "-c", "/usr/bin/python3 -c 'x = bytearray(512 << 20)'"};
  proc::Result r = proc::run(take, o);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.ok()) << "512 MB taken under a 256 MB limit";
  // The control run shows that the failure above comes from the limit and not from a missing
  // interpreter.
  EXPECT_TRUE(proc::run(take).ok()) << "without a limit it runs";
}

TEST(Process, ProgramDiesWithTheProcessThatStartedIt) {
  test_support::TempDir dir;
  const std::string pid_file = (dir / "pid").string();
  // The forked copy plays the process that starts the program, so it can be killed without ending
  // the test itself.
  pid_t parent = ::fork();
  if (parent == 0) {
    proc::Options o;
    // Longer than the waits below, about 7 s together, so the deadline cannot be what ends the
    // program.
    o.timeout = 60s;
    // Writing to a second name and moving it means the waiting test never sees a half-written pid
    // file. The exec keeps the pid, so the number written is that of the sleep.
    proc::run({"sh", "-c", "echo $$ > " + pid_file + ".tmp; mv " + pid_file + ".tmp " + pid_file + "; exec sleep 60"},
              o);
    ::_exit(0);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
  std::string pid = test_support::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  // The program must be seen alive first, or its absence later would prove nothing.
  ASSERT_TRUE(running(std::stoi(pid)));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  bool gone = false;
  // Its end follows the parent's death with some delay, so poll for up to 200 x 10 ms = 2 s.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !running(std::stoi(pid));
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the program outlived its killed parent";
}

TEST(Process, ScratchFoldersOfRunsThatDiedAreRemoved) {
  test_support::TempDir tmp;
  const char* old = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer only
  // tells whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  // A pid that is surely no longer running: a child we reaped.
  pid_t dead = ::fork();
  // _exit keeps the forked copy from running exit handlers and flushing buffers that belong to the
  // test process.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::filesystem::path stale = tmp / ("qan-office-" + std::to_string(dead) + "-Ab12Cd");
  // Nested content means that removal has to be recursive.
  std::filesystem::create_directories(stale / "profile" / "user");
  test_support::write_file(stale / "profile" / "user" / "registrymodifications.xcu", "x");
  const std::filesystem::path foreign = tmp / ("other-" + std::to_string(dead) + "-Ab12Cd");
  std::filesystem::create_directories(foreign);
  {
    // Created after TMPDIR is changed so that it lands in the test folder, and destroyed at the
    // end of this block, before TMPDIR is put back.
    proc::ScratchDir mine("gs");
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(mine.path().parent_path(), tmp.path());
    // The result counts removed folders: only the stale one, neither the live one nor the foreign
    // one.
    EXPECT_EQ(proc::remove_stale_scratch(), 1);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(mine.path())) << "a living run's folder stays";
    EXPECT_TRUE(std::filesystem::exists(foreign)) << "only our own names are touched";
  }
  // An unset variable is not the same as an empty one, so each case is restored in its own way.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}
