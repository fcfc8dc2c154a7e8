// The running-status file in the monitored file rooms.

#include <gtest/gtest.h>

#include "engine/status_file.h"
#include "platform/fs/file_ops.h"
#include "platform/ui/scripted_ui.h"
#include "recording_host.h"

namespace {

using qan_test::dir_text;

std::string read(const std::filesystem::path& p) {
  std::string s;
  platform::fs::read_file(p, s);
  return s;
}

// Only the caption varies; the picture is the running one even for a caption that says QAN is
// asleep.
engine::RunButton running(std::string caption) {
  engine::RunButton b;
  b.picture = std::string(engine::kPictureRunning);
  b.caption = std::move(caption);
  return b;
}

TEST(StatusFile, EveryListedRoomGetsTheSameTextWhileAwake) {
  qan_test::TempDir tmp;
  auto a = qan_test::make_room(tmp.path(), "A"), b = qan_test::make_room(tmp.path(), "B");
  // The upper-case name stands for a file left in another spelling. The write must leave just the
  // lower-case one, which the last file check can tell only on a case-sensitive file system.
  qan_test::touch(b / "QAN_IS_RUNNING.TXT");
  platform::ScriptedUi ui;
  engine::StatusFileWriter writer([&] { return std::vector<std::string>{dir_text(a), dir_text(b)}; }, ui);
  writer.tmr_active_code(running(std::string(engine::kCaptionRunning)));

  // The caption goes into the text as it is, leading blanks included, between double quotes.
  const std::string want = "QAN status: Monitor button caption is displaying \"  STOP QAN MONITORING\"";
  EXPECT_EQ(read(a / "qan_is_running.txt"), want);
  EXPECT_EQ(read(b / "qan_is_running.txt"), want);
  EXPECT_FALSE(std::filesystem::exists(b / "QAN_IS_RUNNING.TXT"));
  auto notices = ui.notices();
  // One notice per room, in the order of the list.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].text, " QAN status file written for Fileroom " + dir_text(a));
  EXPECT_EQ(notices[0].timeout, std::optional<std::chrono::milliseconds>(std::chrono::seconds(1)));
}

TEST(StatusFile, NothingIsWrittenWhileAsleepOrStopped) {
  qan_test::TempDir tmp;
  auto a = qan_test::make_room(tmp.path(), "A");
  platform::ScriptedUi ui;
  // Counts the requests for the room list. It must stay 0: the writer decides from the button
  // before it asks, so a sleeping or stopped console doesn't fetch the list.
  int asked = 0;
  engine::StatusFileWriter writer([&] { ++asked; return std::vector<std::string>{dir_text(a)}; }, ui);
  writer.tmr_active_code(running("  QAN IS ASLEEP, and will wake up at 06:00"));
  engine::RunButton stopped;
  writer.tmr_active_code(stopped);
  EXPECT_FALSE(std::filesystem::exists(a / "qan_is_running.txt"));
  EXPECT_EQ(asked, 0);
}

TEST(StatusFile, TheListIsFixedAtTheFirstWrite) {
  qan_test::TempDir tmp;
  auto a = qan_test::make_room(tmp.path(), "A");
  auto late = tmp.path() / "late";  // missing at the first write, its volume there
  auto added = qan_test::make_room(tmp.path(), "added");
  // Three entries for three outcomes: an existing room, a missing directory that is kept in the
  // list, and a share name that is dropped.
  std::vector<std::string> drum = {dir_text(a), dir_text(late), "\\\\server\\share\\room\\"};
  platform::ScriptedUi ui;
  engine::StatusFileWriter writer([&] { return drum; }, ui);
  const auto awake = running(std::string(engine::kCaptionRunning));
  writer.tmr_active_code(awake);
  ASSERT_TRUE(writer.rooms());
  EXPECT_EQ(writer.rooms()->size(), 2u);  // the share name has no volume root
  // The writer keeps the missing room but doesn't create its directory.
  EXPECT_FALSE(std::filesystem::exists(late));

  // The lambda returns the current `drum`, so a second request would bring in `added`. That no
  // file appears there shows the first list is still in use, while `late` gets its file as soon as
  // its directory exists.
  drum.push_back(dir_text(added));
  std::filesystem::create_directories(late);
  writer.tmr_active_code(awake);
  EXPECT_TRUE(std::filesystem::exists(late / "qan_is_running.txt"));
  EXPECT_FALSE(std::filesystem::exists(added / "qan_is_running.txt"));
}

}  // namespace
