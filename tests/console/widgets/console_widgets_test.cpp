// The console's widgets on Qt's offscreen platform; a scripted Ui answers
// the boxes and pickers.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QTest>

#include "forms/brova_qan.h"
#include "forms/page_tabs.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "recording_host.h"

namespace {

// Qt allows one application object per process, and widgets may only be built once it exists. argc
// and argv are static because Qt keeps referring to them for as long as the application lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "console_widgets_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing the application down among the other statics at
  // exit crashes inside Qt.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// The real window over a recording host. Order matters here: app() runs through the member a
// before window is built, and page and cycle stand before window because it is handed both.
struct Console {
  qan_test::TempDir tmp;
  engine::QanProperties props;
  records::MainProps main;
  engine::ConsoleModel model;
  qan_test::RecordingHost host{props};
  engine::CycleOperations ops;
  platform::ScriptedUi ui;
  platform::FakeClock clock{platform::LocalDateTime{2024, 5, 6, 12, 0, 0}};
  console::SystemPage page{model, props, main, host, ui};
  engine::Cycle cycle{model, props, main, host, ops, ui, clock};
  QApplication& a = app();
  forms::BrovaQan window{{model, props, main, host, page, cycle}};

  Console() { host.program_dir = tmp.path(); }
  std::string room(const std::string& n) { return qan_test::dir_text(qan_test::make_room(tmp.path(), n)); }
  // The console shown and active with one monitored room; its SYSTEM page.
  forms::SystemPageWidget* shown_with_one_room() {
    host.drum.push_back({1, room("A"), false});
    window.init("QAN");
    window.show();
    // Keyboard focus only goes to widgets of the active window, so without this the focus checks
    // in the tests would fail.
    QApplication::setActiveWindow(&window);
    return window.system_page();
  }
};

TEST(ConsoleWidgets, FramePagesCaptionsTipsAndNoCloseBox) {
  Console c;
  c.host.drum.push_back({1, c.room("A"), false});
  c.window.init("Brova Q.A.N. - Version 4.5.1229.2011");
  auto* tabs = c.window.pgf_qan();
  ASSERT_EQ(tabs->count(), 5);
  EXPECT_EQ(tabs->tabText(0), "SYSTEM     (Exit)");
  EXPECT_EQ(tabs->tabToolTip(1), "Manage Automatic Adding of Drawers, Folders, and Documents");
  EXPECT_EQ(tabs->tabText(3), "QUICKBOOKS");
  EXPECT_EQ(c.window.windowTitle(), "Brova Q.A.N. - Version 4.5.1229.2011");
  EXPECT_FALSE(c.window.windowFlags() & Qt::WindowCloseButtonHint);
  // The window is shown before close() is tried, as a window that was never visible would prove
  // nothing.
  c.window.show();
  c.window.close();
  EXPECT_TRUE(c.window.isVisible());  // only the exit road closes it
  c.window.release();
  EXPECT_FALSE(c.window.isVisible());
}

// Each tab's caption font follows its page's state: bold 10 enabled, plain 9
// disabled. Painting the bar must draw them.
void expect_tab_fonts(QTabWidget* tabs) {
  auto* bar = qobject_cast<forms::PageTabBar*>(tabs->tabBar());
  // An ASSERT in a helper leaves only the helper; the calling test goes on with its next line.
  ASSERT_NE(bar, nullptr);
  for (int i = 0; i < bar->count(); ++i) {
    const bool on = bar->isTabEnabled(i);
    EXPECT_EQ(bar->tab_font(i).bold(), on) << i;
    EXPECT_EQ(bar->tab_font(i).pointSize(), on ? 10 : 9) << i;
  }
  // grab() renders the bar, which runs its paint code even though nothing is drawn on a real
  // screen.
  EXPECT_FALSE(bar->grab().isNull());
}

// Clicks go through the real button, so this checks that a change in the model reaches the button
// text, both timers and the tabs in the same click, with no event loop run between.
TEST(ConsoleWidgets, StartStopDrivesButtonTimersAndPageLocks) {
  Console c;
  c.host.drum.push_back({1, c.room("A"), false});
  c.window.init("QAN");
  c.window.show();
  auto* sp = c.window.system_page();
  EXPECT_EQ(sp->cmd_togglerun->text(), "   START QAN MONITORING");
  QTest::mouseClick(sp->cmd_togglerun, Qt::LeftButton);
  EXPECT_EQ(sp->cmd_togglerun->text(), "  STOP QAN MONITORING");
  EXPECT_TRUE(c.window.tmr_countdown()->isActive());
  // The countdown ticks every second (1000 ms), the active timer every minute (60000 ms).
  EXPECT_EQ(c.window.tmr_countdown()->interval(), 1000);
  EXPECT_EQ(c.window.tmr_active()->interval(), 60000);
  EXPECT_FALSE(c.window.pgf_qan()->isTabEnabled(1));
  EXPECT_FALSE(c.window.pgf_qan()->isTabEnabled(3));
  expect_tab_fonts(c.window.pgf_qan());
  // Running hides the room list altogether, while the time boxes stay readable and are only
  // disabled.
  EXPECT_FALSE(sp->cbo_filerooms->isVisible());
  EXPECT_FALSE(sp->txt_start->isEnabled());
  EXPECT_TRUE(sp->txt_start->isVisible());
  QTest::mouseClick(sp->cmd_togglerun, Qt::LeftButton);
  EXPECT_EQ(sp->cmd_togglerun->text(), "  START QAN MONITORING");
  EXPECT_FALSE(c.window.tmr_countdown()->isActive());
  EXPECT_TRUE(c.window.pgf_qan()->isTabEnabled(4));
  expect_tab_fonts(c.window.pgf_qan());
  EXPECT_TRUE(sp->cbo_filerooms->isVisible());
}

TEST(ConsoleWidgets, LeavingATimeBoxCorrectsAndWritesItARefusalKeepsTheFocus) {
  Console c;
  auto* sp = c.shown_with_one_room();
  sp->txt_start->setFocus();
  sp->txt_start->selectAll();
  // One digit over a fully selected "hh:mm" value is completed when the box is left: 7 becomes
  // 07:00, and the corrected form is what gets stored.
  QTest::keyClicks(sp->txt_start, "7");
  sp->txt_end->setFocus();
  // Runs the pending events, so whatever the change of focus queued has happened before the values
  // are read.
  QApplication::processEvents();
  EXPECT_EQ(c.props.qan_start, "07:00");
  EXPECT_EQ(c.host.settings_written["qan_start"], "07:00");

  sp->txt_seconds->setFocus();
  sp->txt_seconds->selectAll();
  // 3 is under the least interval, so the focus comes back from txt_end and the box shows the
  // raised value. The text is trimmed because the masked box may pad it with blanks.
  QTest::keyClicks(sp->txt_seconds, "3");
  sp->txt_end->setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(c.ui.boxes().empty());
  EXPECT_EQ(c.ui.boxes().back().title, " INTERVAL TOO SHORT");
  EXPECT_TRUE(sp->txt_seconds->hasFocus());
  EXPECT_EQ(sp->txt_seconds->text().trimmed(), "5");
}

// Types into a box the way an operator does: a click into it, then keys.
void type_into(QLineEdit* e, const char* keys, bool clear = false) {
  // The click lands 4 pixels from the left edge, at the front of the text. A masked box selects
  // its whole value on entry, so the keys then replace it.
  QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(4, e->height() / 2));
  QApplication::processEvents();
  // For the box whose text the click does not select, Ctrl+A does it, so the keys replace the old
  // entry there too.
  if (clear) QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(e, keys);
}

TEST(ConsoleWidgets, ARefusedEntryKeepsTheFocusAndBlocksTheClickThatWouldUseIt) {
  Console c;
  auto* sp = c.shown_with_one_room();
  // Kept from before the first case, because a refused entry must leave the stored settings
  // exactly as they were.
  const std::string start = c.props.qan_start, indicator = c.props.batch_ind;

  struct Case {
    QLineEdit* box;
    const char* keys;
    bool clear;
    QPushButton* button;
    const char* title;
    std::string shown;
  };
  const Case cases[] = {
      {sp->txt_start, "2400", false, sp->cmd_togglerun, " INVALID TIME", "24:00"},
      {sp->txt_start, "2400", false, sp->cmd_exit, " INVALID TIME", "24:00"},
      {sp->txt_batch_indicator, "abc", true, sp->cmd_exit, " INDICATOR IS TOO SHORT ", "ABC"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    type_into(k.box, k.keys, k.clear);
    // Boxes of earlier cases stay in the list, so each case compares with the count just before
    // its click. Exactly one more means that the refusal is shown once, not again when the focus
    // returns.
    const size_t boxes = c.ui.boxes().size();
    QTest::mouseClick(k.button, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(c.ui.boxes().size(), boxes + 1);
    EXPECT_EQ(c.ui.boxes().back().title, k.title);
    EXPECT_TRUE(k.box->hasFocus());
    // The refused text stays in the box for the operator to mend: the mask has put the colon into
    // 24:00, and the indicator shows in capitals.
    EXPECT_EQ(k.box->text().toStdString(), k.shown);
    // The click did nothing: no start, no exit, no settings saved.
    EXPECT_EQ(sp->cmd_togglerun->text(), "   START QAN MONITORING");
    EXPECT_FALSE(c.host.called("update_qan_props"));
    EXPECT_FALSE(c.host.called("close_window"));
    // What an exit by signal would save and the cycle would read.
    EXPECT_EQ(c.props.qan_start, start);
    EXPECT_EQ(c.props.batch_ind, indicator);
    // count() looks without touching the map; operator[] would create the entry whose absence is
    // being checked.
    EXPECT_EQ(c.host.settings_written.count("qan_start"), 0u);
    EXPECT_EQ(c.host.settings_written.count("batch_ind"), 0u);
    // Mend the entry before the next case.
    type_into(k.box, k.box == sp->txt_start ? "0600" : "XXXYYZZ", k.clear);
    // Moving on lets the mended entry pass its check and be stored. 0600 brings back the value
    // held in start, which the next case compares with again.
    sp->txt_end->setFocus();
    QApplication::processEvents();
    // Mending the entry wrote a setting, which would break the next case's demand for no writes.
    c.host.settings_written.clear();
  }

  // A good entry lets the same click through.
  type_into(sp->txt_start, "0700");
  QTest::mouseClick(sp->cmd_togglerun, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(c.props.qan_start, "07:00");
  EXPECT_EQ(c.host.settings_written["qan_start"], "07:00");
  EXPECT_EQ(sp->cmd_togglerun->text(), "  STOP QAN MONITORING");
}

TEST(ConsoleWidgets, EnteringAMaskedBoxSelectsItsWholeValue) {
  Console c;
  auto* sp = c.shown_with_one_room();
  ASSERT_EQ(sp->txt_ocr_start->text(), "06:00");
  // A click at the front of "06:00", then a 7: the value becomes 07:00.
  type_into(sp->txt_ocr_start, "7");
  QTest::mouseClick(sp->txt_ocr_end, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(c.props.ocr_start, "07:00");
  // The title is streamed only when the check fails, and then there is at least one box to take it
  // from.
  EXPECT_TRUE(c.ui.boxes().empty()) << c.ui.boxes().front().title;
  // Clicking into the end box selected all of its value, not just the part under the mouse.
  EXPECT_EQ(sp->txt_ocr_end->selectedText(), "23:00");
  // The interval box is masked too.
  type_into(sp->txt_seconds, "45");
  sp->txt_end->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(c.props.sweepsecs, 45);
}

TEST(ConsoleWidgets, ChoosingARoomGivesTheStartButtonTheFocus) {
  Console c;
  c.host.drum.push_back({1, c.room("A"), false});
  c.host.drum.push_back({2, c.room("B"), false});
  c.window.init("QAN");
  c.window.show();
  QApplication::setActiveWindow(&c.window);
  auto* sp = c.window.system_page();
  sp->cbo_filerooms->setFocus();
  // activated is the signal for a choice made by the user; setting the index from code would not
  // send it, so the test emits it for room B itself.
  emit sp->cbo_filerooms->activated(1);
  QApplication::processEvents();
  EXPECT_TRUE(c.host.called("init_tables " + c.room("B")));
  EXPECT_TRUE(sp->cmd_togglerun->hasFocus());
}

// The handlers finish inside mouseClick, so each scripted answer has to be waiting before the
// click that asks for it.
TEST(ConsoleWidgets, AddAndRemoveThroughTheButtons) {
  Console c;
  c.window.init("QAN");
  c.window.show();
  auto* sp = c.window.system_page();
  c.window.after_show();
  EXPECT_EQ(sp->cbo_filerooms->currentText(), "(No filerooms selected yet)");
  EXPECT_FALSE(sp->cmd_delete_fr->isEnabled());
  std::string a = c.room("A");
  c.ui.answer_folder(a);
  QTest::mouseClick(sp->cmd_fileroom, Qt::LeftButton);
  EXPECT_EQ(sp->cbo_filerooms->currentText().toStdString(), a);
  EXPECT_TRUE(sp->cmd_delete_fr->isEnabled());
  c.ui.answer_box(platform::Answer::Yes);
  QTest::mouseClick(sp->cmd_delete_fr, Qt::LeftButton);
  EXPECT_EQ(sp->cbo_filerooms->currentText(), "(No filerooms selected yet)");
}

// Built by hand and not with Console because this window is also given the Ui, whose notices are
// checked at the end.
TEST(ConsoleWidgets, InitAutoStartsBeforeShowRebuildsListsAndReloadsSettings) {
  qan_test::TempDir tmp;
  engine::QanProperties props;
  records::MainProps main;
  engine::ConsoleModel model;
  qan_test::RecordingHost host{props};
  host.program_dir = tmp.path();
  engine::CycleOperations ops;
  platform::ScriptedUi ui;
  platform::FakeClock clock{platform::LocalDateTime{2024, 5, 6, 12, 0, 0}};
  console::SystemPage page{model, props, main, host, ui};
  engine::Cycle cycle{model, props, main, host, ops, ui, clock};
  app();
  forms::BrovaQan window{{model, props, main, host, page, cycle, &ui}};
  const std::string a = qan_test::dir_text(qan_test::make_room(tmp.path(), "A"));
  host.drum.push_back({1, a, false});
  // The room is current as well as listed before init, as it would be for a station that had used
  // it earlier.
  props.fileroom = a;
  props.autostart = 1;

  window.init("QAN");
  window.show();
  window.after_show();

  // The position of a call's first occurrence. A call that was never made gives the length of the
  // list, which is past every real position.
  auto at = [&](const std::string& call) {
    return std::find(host.calls.begin(), host.calls.end(), call) - host.calls.begin();
  };
  // The auto-start (its special-use check) belongs to Init, before Show's
  // queue table; Show's settings reload comes last.
  ASSERT_LT(at("check_spec " + a), at("init_tables " + a));
  EXPECT_TRUE(window.tmr_countdown()->isActive());
  // The lists are built twice in all: once for the room and once more on the way through showing
  // the window.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "update_cursors"), 2);
  EXPECT_EQ(host.calls.back(), "get_qan_props");
  std::vector<std::string> notices;
  for (const auto& n : ui.notices()) notices.push_back(n.text);
  const std::vector<std::string> expected{" Updating Lists for: " + a + ".... ",
                                          " Gathering data for Drop Down lists... ",
                                          " Gathering data for Default lists... "};
  // The three notices must follow one another directly and in this order; others may stand before
  // or after them.
  EXPECT_TRUE(std::search(notices.begin(), notices.end(), expected.begin(), expected.end()) != notices.end())
      << ::testing::PrintToString(notices);
  window.release();
}

}  // namespace

namespace {

// With QAN_SCREENSHOT_DIR set, saves the SYSTEM page stopped and running
// there, for a person to look at (run it under Xvfb to see real fonts).
TEST(ConsoleWidgets, ScreenshotsOfTheSystemPage) {
  const char* dir = std::getenv("QAN_SCREENSHOT_DIR");
  // Without the variable the test is skipped, so ordinary runs write no pictures.
  if (!dir) GTEST_SKIP() << "QAN_SCREENSHOT_DIR not set";
  Console c;
  c.host.drum.push_back({1, c.room("A"), false});
  c.host.drum.push_back({2, c.room("B"), false});
  c.window.init("Brova Q.A.N. - Version 4.5.1229.2011");
  c.window.resize(1280, 720);
  c.window.show();
  c.window.after_show();
  QApplication::processEvents();
  c.window.grab().save(QString(dir) + "/system_page_stopped.png");
  // The click switches the same window to its running state for the second picture.
  QTest::mouseClick(c.window.system_page()->cmd_togglerun, Qt::LeftButton);
  QApplication::processEvents();
  c.window.grab().save(QString(dir) + "/system_page_running.png");
}

}  // namespace
