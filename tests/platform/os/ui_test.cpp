/*
 * Exercises message boxes, notices and pickers without a screen or a user. HeadlessUi answers by
 * itself, spends its waiting time on a fake clock and writes what it would show to a stream;
 * ScriptedUi hands out queued answers and records each call in order. Most boxes come from
 * question(), so differing answers can be traced to the time-out, the default or the script.
 */
#include <gtest/gtest.h>

#include <platform/ui/headless_ui.h>
#include <platform/ui/scripted_ui.h>

#include <sstream>

using namespace std::chrono_literals;
using namespace platform;

namespace {

// Leaves default_answer alone, so the default follows from the buttons: No for a YesNo box.
Message question(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  Message m;
  m.icon = Icon::Question;
  m.title = " CONFIRMATION REQUESTED ";
  m.text = message_lines({" \"/mnt/d/\" is a root directory. ",
                          "   Are you certain you want to sweep this directory? "});
  m.buttons = Buttons::YesNo;
  m.timeout = timeout;
  return m;
}

}  // namespace

TEST(Ui, DefaultsAndTexts) {
  EXPECT_EQ(question().effective_default(), Answer::No);
  Message yes_default = question();
  yes_default.default_answer = Answer::Yes;
  EXPECT_EQ(yes_default.effective_default(), Answer::Yes);
  EXPECT_EQ(Message{}.effective_default(), Answer::Ok);
  EXPECT_EQ(default_for(Buttons::OkCancel), Answer::Cancel);

  EXPECT_EQ(message_lines({"a", "b", "c"}), "a\rb\rc");
  // CR and CRLF each become one line feed, so this text gives three lines and not four.
  EXPECT_EQ(as_terminal_text("a\rb\r\nc"), "a\nb\nc");
  // The marker is a backslash followed by "<". It is dropped from the shown text and the character
  // after it is the key, case kept: "E\<xit" gives 'x'. A marker at the end has no key, and a
  // backslash without "<" stays.
  struct Case {
    const char* caption;
    const char* shown;
    char key;
  } cases[] = {{"\\<Save", "Save", 'S'}, {"E\\<xit", "Exit", 'x'}, {"Plain", "Plain", '\0'},
               {"Trailing\\<", "Trailing", '\0'}, {"C:\\DATA", "C:\\DATA", '\0'}};
  for (const auto& c : cases) {
    EXPECT_EQ(caption_shown(c.caption), c.shown) << c.caption;
    EXPECT_EQ(access_key(c.caption), c.key) << c.caption;
  }
}

TEST(HeadlessUi, TimedBoxesWaitOnTheClockOthersAnswerAtOnce) {
  FakeClock clock(LocalDateTime{2026, 1, 1, 12, 0, 0});
  std::ostringstream out;
  HeadlessUi ui(clock, out);

  // A question nobody answers within its time-out counts as No: even one whose
  // default is Yes.
  Message timed = question(15s);
  timed.default_answer = Answer::Yes;
  EXPECT_EQ(ui.message_box(timed), Answer::TimedOut);
  EXPECT_FALSE(is_yes(Answer::TimedOut));
  EXPECT_EQ(clock.slept(), 15s);

  EXPECT_EQ(ui.message_box(question()), Answer::No);
  Message yes = question();
  yes.default_answer = Answer::Yes;
  EXPECT_EQ(ui.message_box(yes), Answer::Yes);
  EXPECT_EQ(clock.slept(), 15s);  // untimed boxes do not wait

  ui.show_notice({" Checking files.  Please wait.....", std::nullopt});
  ui.show_notice({"Processing document 1 of 3\rDocument: a.pdf", 2s});
  // The 15 s of the timed box plus 2 s for the second notice; the notice without a duration adds
  // nothing.
  EXPECT_EQ(clock.slept(), 17s);
  EXPECT_EQ(ui.pick_folder({"/srv", " Select directory that will contain files", " Select Directory "}),
            std::nullopt);
  EXPECT_EQ(ui.pick_file({"/srv", "Import", {"*.csv"}}), std::nullopt);

  std::string text = out.str();
  for (const char* expected : {" CONFIRMATION REQUESTED ", " is a root directory. \n   Are you certain",
                               "(timed out)", "[answer] No", "Document: a.pdf", "(cancelled)"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST(ScriptedUi, RecordsAndAnswersFromTheScript) {
  ScriptedUi ui;
  ui.answer_box(Answer::Yes);
  ui.answer_folder("/srv/scans");
  EXPECT_EQ(ui.message_box(question()), Answer::Yes);
  EXPECT_EQ(ui.message_box(question()), Answer::No);          // dry: the default
  EXPECT_EQ(ui.message_box(question(15s)), Answer::TimedOut);  // dry and timed: nobody answered
  ui.show_notice({"n", 1s});
  ui.clear_notice();
  EXPECT_EQ(ui.pick_folder({"/", "p", "c"}), "/srv/scans");
  EXPECT_EQ(ui.pick_folder({"/", "p", "c"}), std::nullopt);

  ASSERT_EQ(ui.boxes().size(), 3u);
  EXPECT_EQ(ui.boxes()[0].title, " CONFIRMATION REQUESTED ");
  ASSERT_EQ(ui.notices().size(), 1u);
  // Three boxes, one notice, one clearing and two folder picks make seven; the clearing follows
  // entries 0 to 3, hence index 4.
  EXPECT_EQ(ui.shown().size(), 7u);
  EXPECT_TRUE(std::holds_alternative<ScriptedUi::ClearedNotice>(ui.shown()[4]));
}
