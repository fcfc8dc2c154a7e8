// The process runner: argument vectors, output capture, deadlines.
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "test_support/temp_dir.h"

using namespace std::chrono_literals;
namespace proc = platform::process;

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  // Shell syntax in an argument is plain text: nothing is expanded or run.
  test_support::TempDir dir;
  const std::string hostile = "a b; touch " + (dir / "pwned").string() + " $(id) `id` *";
  proc::Result r = proc::run({"printf", "%s|", hostile, "-x", ""});
  ASSERT_TRUE(r.ok()) << r.error << r.err;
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

  r = proc::run({"qan-no-such-program-here"});
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error, "");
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
  EXPECT_LT(took, 5s);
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
