// The main program and the tools as real processes, started the way a user
// starts them: options, a display that does not answer, a stop signal in
// the middle of a cycle, a second set-up while the program runs.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "xbase/table.h"
#include "test_support/spawn.h"

namespace program_test {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

struct Child {
  pid_t pid = -1;
  fs::path out, err;
  ~Child() {
    // A failed check must not leave a program running.
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Starts `args` in `dir` with its output in dir's sibling files; `env` as
// NAME=VALUE sets, NAME alone unsets.
void spawn(Child& c, const fs::path& dir, const fs::path& logs, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {}) {
  c.out = logs / "out.txt";
  c.err = logs / "err.txt";
  c.pid = test_support::spawn_in(dir, c.out, c.err, args, env);
}

int run(const fs::path& dir, const fs::path& logs, const std::vector<std::string>& args,
        const std::vector<std::string>& env = {}) {
  Child c;
  spawn(c, dir, logs, args, env);
  return c.wait();
}

bool wait_for_text(const fs::path& p, const std::string& text, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (read_file(p).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  return out;
}

// A sample made by the tools themselves: DIR/workstation, DIR/fileroom and
// the sweep directory DIR/inbox, monitoring started by itself.
struct Sample {
  test_support::TempDir tmp{"qan-prog"};
  fs::path dir = tmp.path() / "sample";
  fs::path station = dir / "workstation";
  fs::path room = dir / "fileroom";
  fs::path inbox = dir / "inbox";
  fs::path logs = tmp.path();

  Sample() {
    EXPECT_EQ(run(tmp.path(), logs, {QAN_MKROOM_BIN, "sample", dir.string()}), 0) << read_file(logs / "err.txt");
    EXPECT_EQ(run(tmp.path(), logs, {QAN_SAMPLE_FILING_BIN, dir.string()}), 0) << read_file(logs / "err.txt");
  }
};

TEST(Options, HelpAndVersionPrintAndTouchNothing) {
  test_support::TempDir tmp{"qan-prog"};
  const fs::path here = tmp.path() / "here";
  fs::create_directories(here);
  const std::string tools = QAN_SOURCE_DIR "/tools/";
  for (const std::string& bin : {std::string(NEW_QAN_BIN), std::string(QAN_MKROOM_BIN),
                                std::string(QAN_SAMPLE_FILING_BIN), std::string(XBASE_BIN), tools + "run-sample",
                                tools + "run-tests", tools + "install-deps"}) {
    const std::string name = fs::path(bin).filename().string();
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(name + " " + option);
      EXPECT_EQ(run(here, tmp.path(), {bin, option}), 0) << read_file(tmp.path() / "err.txt");
      const std::string out = read_file(tmp.path() / "out.txt");
      if (std::string(option) == "--help")
        EXPECT_EQ(out.find("usage: "), 0u) << out;
      else
        EXPECT_NE(out.find(name + " (Brova Q.A.N. - Version "), std::string::npos) << out;
      EXPECT_TRUE(names_in(here).empty());
    }
  }
  // The main program's usage says where it must run and what it reads there.
  run(here, tmp.path(), {NEW_QAN_BIN, "--help"});
  const std::string help = read_file(tmp.path() / "out.txt");
  for (const char* named : {"program", "control.dbf", "save_last_new_qan_fileroom.txt", "qan_is_running.dbf"})
    EXPECT_NE(help.find(named), std::string::npos) << named;
  // A mistyped option is refused, not taken for a start.
  EXPECT_EQ(run(here, tmp.path(), {NEW_QAN_BIN, "--hlep"}), 2);
  EXPECT_NE(read_file(tmp.path() / "err.txt").find("unknown option --hlep"), std::string::npos);
  EXPECT_TRUE(names_in(here).empty());
}

TEST(Display, ADisplayThatDoesNotAnswerFallsBackToOffscreen) {
  Sample s;
  // A display number nobody serves.
  const std::string display = ":" + std::to_string(700 + getpid() % 200);
  Child qan;
  spawn(qan, s.station, s.logs, {NEW_QAN_BIN}, {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY=" + display});
  ASSERT_TRUE(wait_for_text(qan.err, "Gathering data for Default lists", 60)) << read_file(qan.err);
  const std::string err = read_file(qan.err);
  EXPECT_NE(err.find("new_qan: the display " + display + " does not answer; running offscreen"), std::string::npos)
      << err;
  // Qt's own complaints give way to that one line.
  EXPECT_EQ(err.find("could not connect to display"), std::string::npos) << err;
  kill(qan.pid, SIGINT);
  EXPECT_EQ(qan.wait(), 0) << read_file(qan.err);
}

TEST(Sample, TheSampleWorkstationRemembersItsFileRoomAtExit) {
  Sample s;
  // Like a real installation beside the filing product, it holds the
  // product's program file, so the exit writes the room in hand back.
  EXPECT_TRUE(fs::exists(s.station / "qan4.exe"));
  const fs::path saved = s.station / "save_last_new_qan_fileroom.txt";
  write_file(saved, s.room.string());
  Child qan;
  spawn(qan, s.station, s.logs, {NEW_QAN_BIN});
  ASSERT_TRUE(wait_for_text(qan.err, "Gathering data for Default lists", 60)) << read_file(qan.err);
  kill(qan.pid, SIGTERM);
  EXPECT_EQ(qan.wait(), 0) << read_file(qan.err);
  EXPECT_EQ(read_file(saved), s.room.string() + "/");
}

int table_rows(const fs::path& table) {
  auto t = xbase::Table::open(table, xbase::OpenMode::ReadOnly);
  int n = 0;
  for (uint32_t r : t->record_numbers())
    if (!t->deleted(r)) ++n;
  return n;
}

TEST(Stop, ASignalMidCycleFinishesTheDocumentInHandAndLeavesTheRest) {
  Sample s;
  // Six documents waiting, settled long ago (no readiness wait).
  for (int i = 1; i <= 6; ++i) write_file(s.inbox / ("SMITH+JOHN+letter" + std::to_string(i) + ".txt"), "letter\n");
  const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const std::string& n : names_in(s.inbox)) fs::last_write_time(s.inbox / n, settled);
  {
    auto settings = xbase::Table::open(s.station / "save_qan_settings.dbf", xbase::OpenMode::Exclusive);
    settings->replace(1, {{"sweepsecs", xbase::Value{int64_t{5}}}});
  }

  // The sample room holds stored documents of its own.
  const int rows_before = table_rows(s.room / "imagedata.dbf");
  const size_t archives_before = names_in(s.room / "data").size();

  Child qan;
  spawn(qan, s.station, s.logs, {NEW_QAN_BIN});
  // The second document is in hand when the stop comes.
  ASSERT_TRUE(wait_for_text(qan.err, "Processing document 2 of 6", 120)) << read_file(qan.err);
  kill(qan.pid, SIGTERM);
  EXPECT_EQ(qan.wait(), 0) << read_file(qan.err);

  const std::string err = read_file(qan.err);
  EXPECT_EQ(err.find("Processing document 3 of 6"), std::string::npos) << err;
  // It took the exit road: the settings saved, the work directory emptied.
  EXPECT_NE(err.find("Saving QAN settings"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_empty(s.station / "QAN_WORKS"));
  // Both documents begun are whole (source gone, archive and row there);
  // the four behind them wait untouched for the next run.
  EXPECT_EQ(names_in(s.inbox).size(), 4u);
  EXPECT_EQ(table_rows(s.room / "imagedata.dbf"), rows_before + 2);
  EXPECT_EQ(names_in(s.room / "data").size(), archives_before + 2);
}

// The line of stderr holding `text`, "" when none does.
std::string line_with(const std::string& all, const std::string& text) {
  const size_t at = all.find(text);
  if (at == std::string::npos) return {};
  const size_t b = all.rfind('\n', at);
  const size_t e = all.find('\n', at);
  return all.substr(b == std::string::npos ? 0 : b + 1, e == std::string::npos ? std::string::npos : e - (b + 1));
}

TEST(Events, EveryEventRowIsAlsoALineOnStderrWhileTheProgramRuns) {
  Sample s;
  write_file(s.inbox / "SMITH+JOHN+letter.txt", "letter\n");
  // In the sample's inbox a drawer file is taken for a side file: an "E" row.
  write_file(s.inbox / "NEWADM1.TXT", "Ann Smith\nSMITH\n555-0100\nann@example.org\n");
  const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const std::string& n : names_in(s.inbox)) fs::last_write_time(s.inbox / n, settled);
  {
    auto settings = xbase::Table::open(s.station / "save_qan_settings.dbf", xbase::OpenMode::Exclusive);
    settings->replace(1, {{"sweepsecs", xbase::Value{int64_t{5}}}});
  }
  Child qan;
  spawn(qan, s.station, s.logs, {NEW_QAN_BIN}, {"QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY"});
  // Read while the program runs and holds the event log.
  ASSERT_TRUE(wait_for_text(qan.err, "[event W] ", 120)) << read_file(qan.err);
  ASSERT_TRUE(wait_for_text(qan.err, "[event E] ", 60)) << read_file(qan.err);
  ASSERT_TRUE(wait_for_text(qan.err, "Added \"letter.txt\"", 60)) << read_file(qan.err);
  kill(qan.pid, SIGTERM);
  EXPECT_EQ(qan.wait(), 0) << read_file(qan.err);

  const std::string err = read_file(qan.err);
  // Code, file room and text on one line.
  const std::string filed = line_with(err, "Added \"letter.txt\"");
  EXPECT_EQ(filed.rfind("[event W] ", 0), 0u) << filed;
  EXPECT_NE(filed.find("Sweep dir="), std::string::npos) << filed;
  const std::string refused = line_with(err, "[event E] ");
  EXPECT_NE(refused.find("NEWADM1.TXT"), std::string::npos) << err;
  for (const std::string& line : {filed, refused}) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("/sample/fileroom/"), std::string::npos) << line;
  }
  // Each row of the event log has its line.
  auto log = xbase::Table::open(s.station / "QAN_event_log.dbf", xbase::OpenMode::ReadOnly);
  size_t rows = 0;
  for (uint32_t r : log->record_numbers()) {
    if (log->deleted(r)) continue;
    ++rows;
    auto row = log->read(r);
    std::string code = row.text("wake_sleep");
    std::string text = row.text("descrip");
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_NE(err.find("[event " + code + "] "), std::string::npos) << code;
    EXPECT_NE(err.find(text), std::string::npos) << text;
  }
  EXPECT_GE(rows, 2u);
}

// A first start nobody can answer: the program says what is missing and
// what to do, and ends with status 2.
TEST(FirstStart, WithoutADisplayOrARememberedFileRoomSaysWhatToDo) {
  Sample s;
  fs::remove(s.station / "save_last_new_qan_fileroom.txt");
  const std::vector<std::string> headless{"QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY"};
  EXPECT_EQ(run(s.station, s.logs, {NEW_QAN_BIN}, headless), 2) << read_file(s.logs / "err.txt");
  std::string err = read_file(s.logs / "err.txt");
  for (const char* said : {"save_last_new_qan_fileroom.txt", "with a display", "qan-mkroom workstation"})
    EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
  EXPECT_EQ(err.find("User cancelled"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(s.station / "save_last_new_qan_fileroom.txt"));

  // A remembered room that is not there (a drive not mounted) is named, and
  // the memory is kept for when it is back.
  const std::string gone = (s.tmp.path() / "gone" / "fileroom").string() + "/";
  write_file(s.station / "save_last_new_qan_fileroom.txt", gone);
  EXPECT_EQ(run(s.station, s.logs, {NEW_QAN_BIN}, headless), 2) << read_file(s.logs / "err.txt");
  err = read_file(s.logs / "err.txt");
  EXPECT_NE(err.find(gone), std::string::npos) << err;
  EXPECT_NE(err.find("qan-mkroom workstation"), std::string::npos) << err;
  EXPECT_EQ(read_file(s.station / "save_last_new_qan_fileroom.txt"), gone);
}

TEST(FirstStart, OutsideAWorkstationWritesNothingAndSaysWhatToDo) {
  test_support::TempDir tmp{"qan-prog"};
  const fs::path logs = tmp.path();
  // Without a file room remembered, and with one: the missing control table
  // is said first either way.
  for (const bool remembered : {false, true}) {
    SCOPED_TRACE(remembered ? "a file room remembered" : "nothing remembered");
    const fs::path here = tmp.path() / (remembered ? "with" : "without");
    fs::create_directories(here);
    const fs::path saved = here / "save_last_new_qan_fileroom.txt";
    if (remembered) write_file(saved, tmp.path().string());
    EXPECT_EQ(run(here, logs, {NEW_QAN_BIN}, {"QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY"}), 2)
        << read_file(logs / "err.txt");
    const std::string err = read_file(logs / "err.txt");
    for (const char* said : {"control.dbf", "qan-mkroom workstation"})
      EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
    // Nothing made, nothing emptied.
    EXPECT_EQ(names_in(here), remembered ? std::vector<std::string>{saved.filename().string()}
                                         : std::vector<std::string>{});
    if (remembered) {
      EXPECT_EQ(read_file(saved), tmp.path().string());
    }
  }
}

TEST(RunLock, SettingUpTheSampleWhileTheProgramRunsIsRefusedAsTheProgramWould) {
  Sample s;
  Child qan;
  spawn(qan, s.station, s.logs, {NEW_QAN_BIN});
  ASSERT_TRUE(wait_for_text(qan.err, "Gathering data for Default lists", 60)) << read_file(qan.err);
  const fs::path logs = s.tmp.path() / "second";
  fs::create_directories(logs);
  EXPECT_EQ(run(s.tmp.path(), logs, {QAN_SAMPLE_FILING_BIN, s.dir.string()}), 1);
  EXPECT_NE(read_file(logs / "err.txt").find("QAN is unable to access a RUN-TIME file and cannot load."),
            std::string::npos)
      << read_file(logs / "err.txt");
  // The running program is untouched and still ends cleanly.
  EXPECT_EQ(kill(qan.pid, 0), 0);
  kill(qan.pid, SIGTERM);
  EXPECT_EQ(qan.wait(), 0) << read_file(qan.err);
}

}  // namespace
}  // namespace program_test
