// The console model headless: run state, page locks, the SYSTEM page's file
// rooms and start/stop, and its settings controls.

#include <gtest/gtest.h>

#include "engine/error_handler.h"
#include "console/system_page.h"
#include "engine/workstation.h"
#include "platform/fs/file_ops.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "recording_host.h"

namespace {

using engine::Page;
using qan_test::dir_text;

// One table drives the four readers, since they judge the same button differently. The
// all-capitals picture is running for the countdown and the click but not for refresh, which also
// rejects the name behind a folder. The status writer goes with the caption: STOP counts in either
// letter case, while the asleep and layout-missing captions do not.
TEST(RunState, EachReaderUsesItsOwnTest) {
  struct Case {
    std::string picture, caption;
    bool countdown, writer, refresh, click;
  };
  const std::vector<Case> cases = {
      {"window_time.ico", "   START QAN MONITORING", false, false, false, false},
      {"WINDOW_TIME.ICO", "  START QAN MONITORING", false, false, false, false},
      {"button3e.gif", "  STOP QAN MONITORING", true, true, true, true},
      {"button3e.gif", " QAN IS ASLEEP, and will wake up at 06:00", true, false, true, true},
      {"BUTTON3E.GIF", "  stop qan monitoring", true, true, false, true},
      {"graphics/button3e.gif", " LAYOUT FILE IS MISSING ", true, false, false, true},
  };
  for (const Case& k : cases) {
    engine::RunButton b{k.picture, k.caption};
    EXPECT_EQ(b.countdown_sees_running(), k.countdown) << k.picture << k.caption;
    EXPECT_EQ(b.status_writer_sees_running(), k.writer) << k.picture << k.caption;
    EXPECT_EQ(b.refresh_sees_running(), k.refresh) << k.picture << k.caption;
    EXPECT_EQ(b.click_sees_running(), k.click) << k.picture << k.caption;
  }
}

// Puts the enabled flags in tab order, so a whole lock state compares as one vector: SYSTEM,
// AUTOMATION, FILING, QUICKBOOKS, EVENT LOG.
std::vector<bool> enabled(const engine::ConsoleModel& m) {
  std::vector<bool> v;
  for (const auto& t : m.tabs) v.push_back(t.enabled);
  return v;
}

TEST(PageFrame, TabsInOrderWithCaptionsAndTips) {
  engine::ConsoleModel m;
  // The run of blanks inside the caption is part of the compared text.
  EXPECT_EQ(m.tab(Page::system).caption, "SYSTEM     (Exit)");
  EXPECT_EQ(m.tab(Page::system).tip, "Manage QAN Settings");
  EXPECT_EQ(m.tab(Page::automation).caption, "AUTOMATION");
  EXPECT_EQ(m.tab(Page::filing).tip, "Manage Filing Settings (enabled when File Room is selected)");
  EXPECT_EQ(m.tab(Page::quickbooks).tip, "");
  EXPECT_EQ(m.tab(Page::event_log).caption, "EVENT LOG");
}

// The steps build on each other: each call starts from the flags the one before it left, so their
// order cannot be changed freely.
TEST(PageFrame, LocksByRunStateListAndEditMode) {
  engine::ConsoleModel m;
  m.filerooms = {"/rooms/A/"};
  m.apply_page_rule();
  EXPECT_EQ(enabled(m), (std::vector<bool>{true, true, true, true, true}));

  // The argument tells whether the other pages may be used, not whether monitoring runs: false
  // locks all but SYSTEM, true opens them again.
  m.toggle_importing(false);  // monitoring runs
  EXPECT_EQ(enabled(m), (std::vector<bool>{true, false, false, false, false}));
  // With the running picture set, applying the page rule must not reopen what toggle_importing
  // locked.
  m.system.run.picture = "button3e.gif";
  m.apply_page_rule();
  EXPECT_EQ(enabled(m), (std::vector<bool>{true, false, false, false, false}));
  m.system.run.picture = "window_time.ico";
  m.toggle_importing(true);
  EXPECT_EQ(enabled(m), (std::vector<bool>{true, true, true, true, true}));

  m.filerooms = {std::string(engine::kNoFileroomsPlaceholder)};
  m.apply_page_rule();  // QUICKBOOKS is not the rule's
  EXPECT_EQ(enabled(m), (std::vector<bool>{true, false, false, true, false}));

  // The argument counts pages from 1, and 0 stands for all of them. Page 2 is AUTOMATION, which
  // the placeholder rule has just disabled, so nothing at all is left enabled here; page 3 below
  // leaves FILING, the third flag.
  m.toggle_tabs(2);  // a disabled page keeps its state, all others go
  EXPECT_EQ(enabled(m), (std::vector<bool>{false, false, false, false, false}));
  m.toggle_tabs(0);
  EXPECT_EQ(enabled(m), (std::vector<bool>{true, true, true, true, true}));
  m.toggle_tabs(3);
  EXPECT_EQ(enabled(m), (std::vector<bool>{false, false, true, false, false}));
}

// A SYSTEM page on a recording host and a scripted Ui, with no window. Members are built in the
// order they are declared, so props must stand before host, and everything handed to page must
// stand before page.
struct Page1 {
  qan_test::TempDir tmp;
  engine::QanProperties props;
  records::MainProps main;
  engine::ConsoleModel model;
  qan_test::RecordingHost host{props};
  platform::ScriptedUi ui;
  console::SystemPage page{model, props, main, host, ui};

  // The program folder starts without QAN4.EXE, and the test of the remembered room relies on
  // that.
  Page1() { host.program_dir = tmp.path() / "prog"; std::filesystem::create_directories(host.program_dir); }
  std::string room(const std::string& name) { return dir_text(qan_test::make_room(tmp.path(), name)); }
  // Lists the rooms as undeleted drum rows with keys from 1 and then lets the page read them. A
  // row pushed into the drum later is not in the model's list until the page reads the drum again.
  // Keys restart at 1 on each call, so call it once per page.
  void list(std::vector<std::string> rooms) {
    long key = 0;
    for (auto& r : rooms) host.drum.push_back({++key, r, false});
    page.init_rooms();
  }
  // The titles of the boxes shown so far, oldest first; a test that wants only the newest takes
  // back() or calls ui.forget() before the step.
  std::vector<std::string> titles() {
    std::vector<std::string> t;
    for (auto& b : ui.boxes()) t.push_back(b.title);
    return t;
  }
};

// Five page changes give three calls: AUTOMATION opens the tables, FILING and QUICKBOOKS leave
// them as they are, SYSTEM and EVENT LOG each close them. Leaving edit mode is checked on the same
// walk, by qb_editmode going from EDIT to SHOW.
TEST(PageFrame, OnlyAutomationOpensTheRoomsTablesSystemAndEventLogCloseThem) {
  Page1 p;
  std::string a = p.room("A");
  p.list({a});
  p.main.qb_editmode = "EDIT";
  // The expected list is compared whole, so calls recorded while the room was being listed must go
  // first.
  p.host.calls.clear();
  for (Page pg : {Page::automation, Page::filing, Page::quickbooks, Page::system, Page::event_log})
    p.page.select_page(pg);
  EXPECT_EQ(p.host.calls, (std::vector<std::string>{"open_close " + a + " OPEN", "open_close " + a + " CLOSE",
                                                    "open_close " + a + " CLOSE"}));
  EXPECT_EQ(p.main.qb_editmode, "SHOW");
}

TEST(FileRooms, AddRefusesInOrderAndChangesNothing) {
  Page1 p;
  std::string a = p.room("A");
  p.list({a});
  std::string lower = a;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // This folder is a complete room that also holds CONTROL.DBF. That one file must be enough to
  // have it refused as a work station, however valid the rest looks.
  auto station = qan_test::make_room(p.tmp.path(), "station");
  qan_test::touch(station / "CONTROL.DBF");
  auto plain = p.tmp.path() / "plain";
  std::filesystem::create_directories(plain);
  // Taking fldtmast.dbf out of an otherwise complete room is what makes the page answer with the
  // 4.0 message instead of the general one.
  auto old = qan_test::make_room(p.tmp.path(), "old");
  std::filesystem::remove(old / "fldtmast.dbf");

  struct Case {
    std::optional<std::string> picked;
    std::string title, first_line;
  };
  // The picks come with and without a closing slash, while the messages always quote the dir_text
  // form, so the page has to bring the path into that form before it reports it.
  const std::vector<Case> cases = {
      {std::nullopt, " NO FILEROOM SELECTED ", " No Directory selected. (User cancelled.) "},
      {a, " NO FILEROOM SELECTED ", "Selected File Room is already monitored by QAN. Please re-select."},
      {station.string(), " FILE ROOM NOT FOUND ", " Directory \"" + dir_text(station) + "\" is a Work Station. "},
      {plain.string(), " FILE ROOM NOT FOUND ", " Directory \"" + dir_text(plain) + "\" is not a valid FileRoom "},
      {old.string() + "/", " 4.0 FILE ROOM NOT FOUND ", " Directory \"" + dir_text(old) + "\"  "},
  };
  for (const Case& k : cases) {
    // Forgetting the earlier boxes lets every case demand exactly one box of its own.
    p.ui.forget();
    p.ui.answer_folder(k.picked);
    p.page.add_fileroom();
    auto boxes = p.ui.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, k.title);
    // Only the text before the first carriage return is compared. For a message without one, find
    // gives npos and substr keeps the whole text.
    EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\r')), k.first_line);
  }
  // Checked once after all the refusals: no drum row was added, no settings were stored and the
  // list is as it was.
  EXPECT_EQ(p.host.drum.size(), 1u);
  EXPECT_FALSE(p.host.called("update_qan_props"));
  EXPECT_EQ(p.model.filerooms, (std::vector<std::string>{a}));
}

TEST(FileRooms, AddListsTheRoomInPathOrderAndLoadsIt) {
  Page1 p;
  std::string b = p.room("B"), a = p.room("A");
  p.list({b});
  // The row marked deleted holds the highest key, so the new room must get 7 + 1 = 8 and not 3,
  // which a count of the rows would suggest.
  p.host.drum.push_back({7, "/old/gone/", true});  // keys count deleted rows
  // The picker's answer lacks its last slash; the stored row, the list and props.fileroom must all
  // carry the path with it.
  p.ui.answer_folder(a.substr(0, a.size() - 1));
  p.page.add_fileroom();

  ASSERT_EQ(p.host.drum.size(), 3u);
  EXPECT_EQ(p.host.drum.back().drum_key, 8);
  EXPECT_EQ(p.host.drum.back().fileroom, a);
  // A was added after B but comes first, because the list is kept in path order. The room shown
  // must then be the new one, not whatever now stands at the old position.
  EXPECT_EQ(p.model.filerooms, (std::vector<std::string>{a, b}));
  EXPECT_EQ(p.model.room_shown(), a);
  EXPECT_EQ(p.props.fileroom, a);
  // The old settings are stored before the new room's tables are loaded. Adding reads the settings
  // before it sets the room's location; switching does these two the other way round, so the two
  // sequences cannot share one expected list.
  std::vector<std::string> want = {"update_qan_props", "load_tables " + a, "get_qan_props",
                                   "set_fr_loc " + a,  "update_cursors",   "open_close " + a + " CLOSE"};
  std::vector<std::string> got(p.host.calls.begin(), p.host.calls.begin() + 5);
  EXPECT_EQ(got, std::vector<std::string>(want.begin(), want.begin() + 5));
  EXPECT_EQ(p.host.calls.back(), "init_tables " + a);
  EXPECT_EQ(p.model.system.run.caption, engine::kCaptionStopped);
  // The text has no colon after "for" here, while the notice for a switch has one.
  EXPECT_EQ(p.ui.notices().front().text, " Updating Lists for " + a + ".... ");
}

TEST(FileRooms, SwitchStoresThenLoadsTheChosenRoomAndTheListStopsFollowing) {
  Page1 p;
  std::string a = p.room("A"), b = p.room("B");
  p.list({a, b});
  // Defaults that belong to the room being left; the switch must reset both to UNKNOWN, since the
  // next room need not have that drawer or folder.
  p.main.defdrawer = "INVOICES";
  p.main.deffolder = "2024";
  // The index counts from 0, so 1 is room B.
  p.page.switch_fileroom(1);

  // update_qan_props has to come first: once the other room's settings are read in, those of the
  // room being left can no longer be stored.
  std::vector<std::string> want = {"update_qan_props", "load_tables " + b, "set_fr_loc " + b, "get_qan_props",
                                   "update_cursors"};
  std::vector<std::string> got(p.host.calls.begin(), p.host.calls.begin() + 5);
  EXPECT_EQ(got, want);
  EXPECT_EQ(p.host.calls.back(), "init_tables " + b);
  EXPECT_EQ(p.props.fileroom, b);
  EXPECT_EQ(p.main.defdrawer, "UNKNOWN");
  EXPECT_EQ(p.main.deffolder, "UNKNOWN");
  EXPECT_FALSE(p.model.list_follows_current);
  EXPECT_EQ(p.ui.notices().front().text, " Updating Lists for: " + b + ".... ");
}

TEST(FileRooms, AFailingStepIsReportedAndTheHandlerGoesOn) {
  Page1 p;
  platform::FakeClock clock{platform::LocalDateTime{2024, 5, 6, 12, 0, 0}};
  engine::Workstation ws(p.host.program_dir, clock, p.ui);
  // The handler is switched on before the steps are routed to it, because the test reads the error
  // log it writes.
  ws.errors().set_enabled(true);
  p.page.route_steps_to(&ws.errors());
  std::string a = p.room("A"), b = p.room("B");
  p.list({a, b});
  // The host fails this step and does not record it, which is why called() is false for it below
  // while the steps after it are found.
  p.host.failing = {"load_tables"};
  p.page.switch_fileroom(1);

  EXPECT_FALSE(p.host.called("load_tables " + b));
  for (const std::string& later : std::vector<std::string>{"set_fr_loc " + b, "get_qan_props", "update_cursors", "init_tables " + b})
    EXPECT_TRUE(p.host.called(later)) << later;
  std::string log;
  // The log is looked for in the program folder, which the workstation above was built on. Its
  // text must name both the step that failed and the control that ran it.
  ASSERT_TRUE(platform::fs::read_file(p.host.program_dir / std::string(engine::kErrorLogFile), log));
  EXPECT_NE(log.find("LOAD_TABLES FAILED"), std::string::npos) << log;
  EXPECT_NE(log.find("CBO_FILEROOMS"), std::string::npos) << log;
}

TEST(FileRooms, RemembersTheRoomOnlyBesideTheProgram) {
  Page1 p;
  std::string a = p.room("A");
  p.list({});
  auto saved = p.host.program_dir / "save_last_new_qan_fileroom.txt";
  p.ui.answer_folder(a);
  p.page.add_fileroom();
  EXPECT_FALSE(std::filesystem::exists(saved));

  // The same page object now writes the file, so the program's presence is looked up at each add
  // and not remembered from the first one.
  qan_test::touch(p.host.program_dir / "QAN4.EXE");
  std::string b = p.room("B");
  p.ui.answer_folder(b);
  p.page.add_fileroom();
  std::string text;
  platform::fs::read_file(saved, text);
  // The whole file is the room's path, with no line end after it.
  EXPECT_EQ(text, b);
}

TEST(FileRooms, RemoveAsksAndFallsBackToTheFirstRoomOrThePlaceholder) {
  Page1 p;
  std::string a = p.room("A"), b = p.room("B");
  p.list({a, b});
  // Points the page at B, the second room. The removal takes the room shown, so the question must
  // name B and the page must fall back to A.
  p.model.shown = 1;

  p.ui.answer_box(platform::Answer::No);
  p.page.remove_fileroom();
  EXPECT_EQ(p.model.filerooms.size(), 2u);
  auto q = p.ui.boxes().back();
  EXPECT_EQ(q.title, " CONFIRMATION REQUESTED ");
  EXPECT_EQ(q.text, " Continue with removing this Name from the listing? \r --->  \"" + b + "\" ? ");
  // The question defaults to No, so that a hasty confirmation removes nothing.
  EXPECT_EQ(q.effective_default(), platform::Answer::No);

  p.ui.answer_box(platform::Answer::Yes);
  p.page.remove_fileroom();
  EXPECT_EQ(p.model.filerooms, (std::vector<std::string>{a}));
  EXPECT_EQ(p.props.fileroom, a);
  EXPECT_TRUE(p.model.system.remove_enabled);

  // Now the last room goes. The placeholder takes its place in the list, the current room becomes
  // empty, the settings are closed and removing is disabled, while QUICKBOOKS keeps its tab
  // because the page rule does not touch it.
  p.ui.answer_box(platform::Answer::Yes);
  p.page.remove_fileroom();
  EXPECT_EQ(p.model.filerooms, (std::vector<std::string>{std::string(engine::kNoFileroomsPlaceholder)}));
  EXPECT_EQ(p.props.fileroom, "");
  EXPECT_FALSE(p.host.settings_is_open);
  EXPECT_FALSE(p.model.system.remove_enabled);
  EXPECT_FALSE(p.model.tab(Page::automation).enabled);
  EXPECT_TRUE(p.model.tab(Page::quickbooks).enabled);
}

TEST(Monitoring, StartAndStopSetPictureCaptionLocksAndTimers) {
  Page1 p;
  std::string a = p.room("A"), b = p.room("B");
  p.list({a, b});
  p.page.toggle_run();
  // A reference, so the checks after each later toggle read the state that toggle has just left.
  auto& s = p.model.system;
  EXPECT_EQ(s.run.picture, "button3e.gif");
  EXPECT_EQ(s.run.caption, "  STOP QAN MONITORING");
  EXPECT_FALSE(s.unlocked);
  EXPECT_FALSE(s.seconds_border);
  EXPECT_TRUE(s.animated_visible);
  EXPECT_FALSE(s.storage_notice_visible);
  EXPECT_TRUE(p.model.countdown_timer_on());
  EXPECT_TRUE(p.model.active_timer_on());
  EXPECT_EQ(enabled(p.model), (std::vector<bool>{true, false, false, false, false}));
  // Starting ends with one special-use check per listed room, in list order, and only then runs
  // the active timer's code once without waiting for its first tick.
  std::vector<std::string> tail(p.host.calls.end() - 3, p.host.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"check_spec " + a, "check_spec " + b, "tmr_active_code"}));

  p.page.toggle_run();
  EXPECT_EQ(s.run.picture, "window_time.ico");
  // Two leading blanks after a stop, against three on the button before the first start; comparing
  // the text exactly would miss one of them if they were treated as the same.
  EXPECT_EQ(s.run.caption, "  START QAN MONITORING");
  EXPECT_TRUE(s.unlocked);
  EXPECT_FALSE(s.animated_visible);
  EXPECT_FALSE(p.model.countdown_timer_on());
  EXPECT_FALSE(p.model.active_timer_on());
  EXPECT_EQ(enabled(p.model), (std::vector<bool>{true, true, true, true, true}));
  EXPECT_TRUE(p.host.called("set_fr_loc " + a));

  // Monitoring started outside the working hours still counts as started, but its caption gives
  // the wake-up time from qan_start, and the countdown font is set to 10.
  p.main.qan_is_awake = false;
  p.props.qan_start = "07:30";
  p.page.toggle_run();
  EXPECT_EQ(s.run.caption, " QAN IS ASLEEP, and will wake up at 07:30");
  EXPECT_EQ(s.countdown_font_size, 10);
}

// The auto-start meets an empty list. It must warn once and leave the button's picture and the
// countdown timer as they were.
TEST(Monitoring, StartingWithoutARoomIsRefusedByButtonAndAutostart) {
  Page1 p;
  p.list({});
  p.props.autostart = 1;
  p.page.activate(true);
  EXPECT_EQ(p.titles(), (std::vector<std::string>{"INVALID FILE ROOM SELECTION"}));
  EXPECT_EQ(p.ui.boxes()[0].icon, platform::Icon::Warning);
  EXPECT_EQ(p.model.system.run.picture, "window_time.ico");
  EXPECT_FALSE(p.model.countdown_timer_on());
}

TEST(Monitoring, AutostartRunsOncePerRun) {
  Page1 p;
  std::string a = p.room("A");
  p.list({a});
  p.props.autostart = 1;
  p.page.activate(true);
  EXPECT_TRUE(p.model.system.run.click_sees_running());
  // The operator stops monitoring by hand. autostart is still 1, yet activating the page again
  // must not undo that stop.
  p.page.toggle_run();
  p.page.activate(true);
  EXPECT_FALSE(p.model.system.run.click_sees_running());
}

// The missing file is found by refresh. While stopped it replaces the caption and disables the
// button; while running it may change neither, or the operator could no longer stop.
TEST(Monitoring, MissingLayoutFileBlocksStartingButNeverStopping) {
  Page1 p;
  std::string a = p.room("A");
  p.list({a});
  p.host.layout_present = false;
  p.page.refresh();
  auto& run = p.model.system.run;
  EXPECT_EQ(run.caption, " LAYOUT FILE IS MISSING ");
  EXPECT_FALSE(run.enabled);
  auto n = p.ui.notices().back();
  EXPECT_EQ(n.timeout, std::optional<std::chrono::milliseconds>(std::chrono::seconds(10)));
  EXPECT_NE(n.text.find("\"BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.TXT\""), std::string::npos);

  // The auto-start has already started monitoring when the page first refreshes.
  Page1 q;
  q.list({q.room("A")});
  q.host.layout_present = false;
  q.props.autostart = 1;
  q.page.activate(true);
  q.page.select_page(Page::system);
  EXPECT_TRUE(q.model.system.run.enabled);
  EXPECT_EQ(q.model.system.run.caption, "  STOP QAN MONITORING");
  q.page.toggle_run();  // stops; the stop's refresh blocks starting again
  EXPECT_FALSE(q.model.system.run.click_sees_running());
  EXPECT_FALSE(q.model.system.run.enabled);
}

TEST(Monitoring, StorageNoticeNeedsBothMarkerFiles) {
  Page1 p;
  std::string a = p.room("A");
  p.list({a});
  // With one of the two marker files the old notice stays; the new one needs both, and appears at
  // the refresh after the second file is there.
  qan_test::touch(std::filesystem::path(a) / "save_new_manual_index_entry.txt");
  p.page.refresh();
  EXPECT_EQ(p.model.system.storage_notice, engine::kStorageNoticeOld);
  qan_test::touch(std::filesystem::path(a) / "SAVE_MULTI_OCRTEXT.TXT");
  p.page.refresh();
  EXPECT_EQ(p.model.system.storage_notice, engine::kStorageNoticeNew);
}

TEST(Monitoring, ExitStoresAndClosesInOrder) {
  Page1 p;
  p.list({p.room("A")});
  p.host.calls.clear();
  p.page.exit();
  // The settings are stored while everything is still open, and close_window comes last.
  EXPECT_EQ(p.host.calls, (std::vector<std::string>{"empty_work_dir", "update_qan_props",
                                                    "release_ocr_engine", "close_window"}));
}

TEST(Settings, IntervalIndicatorAndGroups) {
  Page1 p;
  // Below the least interval the value is raised to 5 and the box refuses to be left. Leaving a
  // second time passes with that 5, and only then is it written and the countdown set to it.
  p.props.sweepsecs = 3;
  EXPECT_FALSE(p.page.leave_seconds().may_leave);
  EXPECT_EQ(p.props.sweepsecs, 5);
  EXPECT_EQ(p.titles().back(), " INTERVAL TOO SHORT");
  EXPECT_TRUE(p.page.leave_seconds().may_leave);
  EXPECT_EQ(p.host.settings_written["sweepsecs"], "5");
  EXPECT_EQ(p.main.countdown, 5);

  // Six characters, but the last is a blank, and the entry is refused as too short.
  p.props.batch_ind = "abcde ";
  EXPECT_FALSE(p.page.leave_batch_indicator().may_leave);
  EXPECT_EQ(p.titles().back(), " INDICATOR IS TOO SHORT ");
  p.ui.forget();
  p.props.batch_ind = "XXXYYZZ";
  EXPECT_TRUE(p.page.leave_batch_indicator().may_leave);
  EXPECT_TRUE(p.ui.boxes().empty());
  // A leading O brings up advice only: the box may still be left, and the indicator is stored in
  // capitals.
  p.props.batch_ind = "oxxyyzz";
  EXPECT_TRUE(p.page.leave_batch_indicator().may_leave);
  EXPECT_EQ(p.titles().back(), " PLEASE SELECT OTHER CHARACTERS ");
  EXPECT_EQ(p.host.settings_written["batch_ind"], "OXXYYZZ");

  // Two choices share the two-digit setting do_not_add. The batch leader is the second digit:
  // after "22", choosing 1 for it gives "21" and leaves the first digit alone.
  p.page.choose_batch_leader(2);
  p.page.choose_razevodor_leader(2);
  EXPECT_EQ(p.host.settings_written["do_not_add"], "22");
  p.page.choose_batch_leader(1);
  EXPECT_EQ(p.host.settings_written["do_not_add"], "21");

  // With the settings closed the choice still reaches props but no write is recorded. count() is
  // used because operator[] would itself add the key.
  p.host.settings_is_open = false;  // the boxes' own writes then do nothing
  p.page.choose_priority(2);
  EXPECT_EQ(p.props.priority, 2);
  EXPECT_EQ(p.host.settings_written.count("priority"), 0u);
}

TEST(Settings, CreateWithTemplatesAsksBeforeTickingAndLogs) {
  Page1 p;
  // The row's name ends in a blank and has a small letter after the inner one. The logged event
  // must carry it trimmed, with "room" capitalised and "rooms" and "scan" unchanged.
  p.host.row_fileroom = "/rooms/scan room/ ";
  p.ui.answer_box(platform::Answer::Cancel);
  // Only ticking asks. A Cancel must leave the value at 0 and log nothing, and unticking further
  // down must show no box at all.
  p.page.click_create_from_template(true);
  EXPECT_EQ(p.props.crt_pwt, 0);
  EXPECT_TRUE(p.host.events.empty());
  EXPECT_EQ(p.titles().back(), " CONFIRMATION REQUIRED ");
  EXPECT_EQ(p.ui.boxes().back().effective_default(), platform::Answer::Cancel);

  p.ui.answer_box(platform::Answer::Ok);
  p.page.click_create_from_template(true);
  EXPECT_EQ(p.props.crt_pwt, 1);
  EXPECT_TRUE(p.model.system.create_from_template_bold);
  p.ui.forget();
  p.page.click_create_from_template(false);
  EXPECT_TRUE(p.ui.boxes().empty());
  // One event for the tick and one for the untick; the cancelled try added none.
  ASSERT_EQ(p.host.events.size(), 2u);
  EXPECT_EQ(p.host.events[1].code, "C");
  EXPECT_EQ(p.host.events[1].fileroom, "/rooms/scan Room/");
  EXPECT_EQ(p.host.events[1].text,
            "Checkbox labeled \"Create Drawer/Folder when Processing with Templates\" was clicked. It is "
            "now set to OFF");
}

}  // namespace
