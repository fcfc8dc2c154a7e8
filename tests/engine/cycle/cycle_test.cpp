// The countdown and the cycle on a fake clock with stub tasks.

#include <gtest/gtest.h>

#include "engine/cycle.h"
#include "records/text.h"
#include "platform/system/stop_request.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "recording_host.h"

namespace {

using namespace std::chrono_literals;
using engine::kCaptionRunning;
using qan_test::dir_text;
using qan_test::make_room;

struct Rig {
  qan_test::TempDir tmp;
  engine::QanProperties props;
  records::MainProps main;
  engine::ConsoleModel model;
  qan_test::RecordingHost host{props};
  engine::CycleOperations ops;
  platform::ScriptedUi ui;
  platform::FakeClock clock;
  engine::Cycle cycle{model, props, main, host, ops, ui, clock};
  std::vector<std::string> ran;

  explicit Rig(platform::LocalDateTime at = {2024, 5, 6, 12, 0, 0}) : clock(at) {
    auto rec = [this](std::string name) {
      return [this, name] {
        ran.push_back(name + " " + props.fileroom);
        return std::string();
      };
    };
    ops.razevodor = rec("razevodor");
    ops.automerge = rec("automerge");
    ops.get_auto_drawers = rec("get_auto_drawers");
    ops.get_auto_index = rec("get_auto_index");
    ops.import_docs = rec("import_docs");
    ops.import_qb = rec("import_qb");
    ops.process_later = [this](std::string_view when) {
      ran.push_back("process_later " + std::string(when) + " " + props.fileroom);
      return std::string();
    };
    ops.zolb_incoming = [this](const std::string& fr) { ran.push_back("zolb_incoming " + fr); };
  }

  std::string room(const std::string& name) { return dir_text(make_room(tmp.path(), name)); }

  void monitor(std::vector<std::string> rooms, int sweepsecs) {
    model.filerooms = std::move(rooms);
    props.fileroom = model.filerooms.front();
    props.sweepsecs = sweepsecs;
    main.countdown = sweepsecs;
    model.system.run.picture = std::string(engine::kPictureRunning);
    model.system.run.caption = std::string(kCaptionRunning);
    model.set_countdown_timer(true);
  }

  // One second of the countdown timer.
  void tick() {
    clock.advance(1s);
    cycle.tmr_countdown_code();
  }
  // Ticks until a cycle has run; the number of ticks it took.
  int ticks_to_cycle(int limit = 2000) {
    std::size_t before = ran.size();
    for (int i = 1; i <= limit; ++i) {
      tick();
      if (ran.size() != before) return i;
    }
    return -1;
  }
};

TEST(Countdown, FirstCycleComesOneIntervalAndOneSecondAfterTheStartLaterOnesEachInterval) {
  Rig rig;
  rig.monitor({rig.room("A")}, 180);
  EXPECT_EQ(rig.ticks_to_cycle(), 181);
  EXPECT_EQ(rig.main.countdown, 179);
  EXPECT_EQ(rig.ticks_to_cycle(), 180);
  EXPECT_TRUE(rig.model.countdown_timer_on());
  EXPECT_TRUE(rig.model.system.run.visible);
  EXPECT_TRUE(rig.model.system.exit_enabled);
  EXPECT_EQ(rig.model.system.run.caption, kCaptionRunning);
}

TEST(Countdown, StoppedMonitoringOnlyReopensTheSettingsAndNoFileRoomSwitchesTimersOff) {
  Rig rig;
  rig.monitor({rig.room("A")}, 5);
  rig.model.system.run.picture = "WINDOW_TIME.ICO";
  rig.host.settings_is_open = false;
  for (int i = 0; i < 20; ++i) rig.tick();
  EXPECT_TRUE(rig.ran.empty());
  EXPECT_TRUE(rig.host.called("open_settings"));
  EXPECT_TRUE(rig.host.called("get_qan_props"));

  rig.props.fileroom.clear();
  rig.model.set_active_timer(true);
  rig.tick();
  EXPECT_FALSE(rig.model.countdown_timer_on());
  EXPECT_FALSE(rig.model.active_timer_on());
}

TEST(Countdown, ASweepBoxHoldingZeroResetsThePageSettings) {
  Rig rig;
  rig.monitor({rig.room("A")}, 0);
  rig.main.countdown = 7;
  rig.props.qan_start = "08:00";
  rig.props.batch_ind = "ABCDEF";
  rig.props.autostart = 1;
  rig.tick();
  EXPECT_EQ(rig.props.sweepsecs, 600);
  EXPECT_EQ(rig.props.qan_start, "06:00");
  EXPECT_EQ(rig.props.batch_ind, "XXXYYZZ");
  EXPECT_EQ(rig.props.donotadd1, engine::kDropLeaderPage);
  EXPECT_EQ(rig.props.donotadd2, engine::kDropLeaderPage);
  EXPECT_EQ(rig.props.autostart, 0);
  EXPECT_EQ(rig.main.countdown, 6);
}

TEST(Cycle, TasksRunInTheirOrderWithTheirLabelsAndPauses) {
  Rig rig;
  std::string a = rig.room("A");
  rig.monitor({a}, 5);
  rig.host.control.compname = "zolb-station";
  std::vector<std::pair<std::string, long>> sleeps;
  // Each pause shows the label of what follows it.
  rig.clock.on_sleep([&](int) {
    sleeps.emplace_back(rig.model.system.current_task, rig.clock.slept().count());
  });
  rig.main.countdown = 0;
  rig.tick();

  std::vector<std::string> want = {
      "zolb_incoming " + a, "razevodor " + a, "automerge " + a, "process_later NOW " + a,
      "get_auto_drawers " + a, "get_auto_index " + a, "import_docs " + a, "import_qb " + a,
      "process_later OCR " + a, "process_later BATCH " + a};
  EXPECT_EQ(rig.ran, want);

  std::vector<std::string> labels;
  long previous = 0;
  std::vector<long> lengths;
  for (auto& [label, total] : sleeps) {
    labels.push_back(label);
    lengths.push_back(total - previous);
    previous = total;
  }
  std::vector<std::string> want_labels = {
      "Current Task:\rChecking RazevOdor.",
      "Current Task:\rChecking AutoMerge.",
      "Current Task:\rChecking for OCR, Batches, or Templates to process NOW.",
      "Current Task:\rChecking for Auto-Drawers tasks.",
      "Current Task:\rChecking for Auto-Index tasks.",
      "Current Task:\rChecking Filing tasks.",
      "Current Task:\rChecking QuickBooks.",
      "Current Task:\rChecking for OCR or Templates to process LATER.",
  };
  EXPECT_EQ(labels, want_labels);
  EXPECT_EQ(lengths, (std::vector<long>{50, 50, 50, 50, 50, 50, 50, 1000}));

  // The visit opens and closes the room's tables around the tasks.
  auto pos = [&](const std::string& s) {
    return std::find(rig.host.calls.begin(), rig.host.calls.end(), s) - rig.host.calls.begin();
  };
  EXPECT_LT(pos("close_visit_tables"), pos("open_close " + a + " OPEN"));
  EXPECT_LT(pos("open_close " + a + " OPEN"), pos("open_visit_tables " + a));
  EXPECT_LT(pos("open_close " + a + " CLOSE"), pos("close_process_later"));
  EXPECT_FALSE(rig.model.system.current_task_visible);
  EXPECT_FALSE(rig.model.system.wakeup_visible);
}

TEST(Cycle, VisitsRoomsInListOrderAndSkipsUnreachableAndWorkstationRooms) {
  Rig rig;
  std::string a = rig.room("A"), c = rig.room("C");
  std::string station = rig.room("B_station");
  qan_test::touch(std::filesystem::path(station) / "Control.DBF");
  std::string gone = dir_text(rig.tmp.path() / "gone");
  rig.monitor({a, station, gone, c}, 5);
  rig.ops = {};
  rig.ops.import_docs = [&] {
    rig.ran.push_back(rig.props.fileroom);
    return std::string();
  };
  rig.main.countdown = 0;
  rig.tick();

  EXPECT_EQ(rig.ran, (std::vector<std::string>{a, c}));
  EXPECT_EQ(rig.props.fileroom, c);  // stays on the last room visited
  ASSERT_EQ(rig.host.events.size(), 1u);
  EXPECT_EQ(rig.host.events[0].code, "E");
  EXPECT_EQ(rig.host.events[0].text, "Drive / is not connected, so it was skipped.");
  EXPECT_EQ(rig.host.events[0].fileroom, records::proper_case(gone));

  auto boxes = rig.ui.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, " THIS ENTRY IS BEING SKIPPED ");
  EXPECT_EQ(boxes[0].timeout, std::optional<std::chrono::milliseconds>(10s));
  EXPECT_EQ(boxes[0].text.substr(0, 35), " NOTE:   Skipping the entry for \"" + station.substr(0, 2));
}

TEST(Cycle, FailingTasksBecomeEventsAndTheCycleGoesOn) {
  Rig rig;
  std::string a = rig.room("scan room");
  rig.monitor({a}, 5);
  rig.ops.automerge = [] { return std::string("AutoMerge could not open imagedata"); };
  rig.ops.get_auto_index = []() -> std::string { throw std::runtime_error("index table is damaged"); };
  rig.main.countdown = 0;
  rig.tick();
  ASSERT_EQ(rig.host.events.size(), 2u);
  EXPECT_EQ(rig.host.events[0].text, "AutoMerge could not open imagedata");
  EXPECT_EQ(rig.host.events[0].fileroom, records::proper_case(a));
  EXPECT_EQ(rig.host.events[1].text, "index table is damaged");
  EXPECT_EQ(rig.ran.back(), "process_later BATCH " + a);
}

TEST(Cycle, AStopDuringATaskEndsTheCycleThereAndClosesTheRoom) {
  Rig rig;
  std::string a = rig.room("A"), b = rig.room("B");
  rig.monitor({a, b}, 5);
  rig.ops.process_later = [&](std::string_view when) {
    rig.ran.push_back("process_later " + std::string(when) + " " + rig.props.fileroom);
    platform::request_stop();
    return std::string();
  };
  rig.main.countdown = 0;
  rig.tick();
  platform::clear_stop_request();
  // The task in hand ends; no later task, no deferred pass, no second room.
  EXPECT_EQ(rig.ran, (std::vector<std::string>{"razevodor " + a, "automerge " + a, "process_later NOW " + a}));
  EXPECT_NE(std::find(rig.host.calls.begin(), rig.host.calls.end(), "open_close " + a + " CLOSE"),
            rig.host.calls.end());
  EXPECT_NE(std::find(rig.host.calls.begin(), rig.host.calls.end(), "close_process_later"), rig.host.calls.end());
  // The console is back as after any cycle, so the exit button can be used.
  EXPECT_TRUE(rig.model.system.exit_enabled);
  EXPECT_TRUE(rig.model.system.run.visible);
}

TEST(Cycle, AFailingTableStepIsDroppedAndTheCycleGoesOn) {
  for (std::string step : {"open_close OPEN", "open_close CLOSE", "close_visit_tables", "open_visit_tables",
                           "read_control", "cur_ses_priority", "close_process_later", "log_qan_event"}) {
    SCOPED_TRACE(step);
    Rig rig;
    std::string a = rig.room("A"), b = rig.room("B");
    rig.monitor({a, b}, 5);
    rig.ops.automerge = [] { return std::string("AutoMerge could not open imagedata"); };
    rig.host.failing = {step};
    rig.main.countdown = 0;
    EXPECT_NO_THROW(rig.tick());
    for (const std::string& room : {a, b}) {
      for (std::string task : {"import_docs ", "process_later OCR ", "process_later BATCH "})
        EXPECT_NE(std::find(rig.ran.begin(), rig.ran.end(), task + room), rig.ran.end()) << task << room;
    }
    EXPECT_TRUE(rig.model.countdown_timer_on());
    EXPECT_TRUE(rig.model.system.run.visible);
    EXPECT_TRUE(rig.model.system.exit_enabled);
    EXPECT_FALSE(rig.model.system.importing_visible);
    EXPECT_EQ(rig.main.countdown, 4);
  }
}

TEST(Countdown, FailingSleepAndWakeStepsStillSleepAndWake) {
  Rig rig({2024, 5, 6, 23, 30, 0});
  std::string a = rig.room("A");
  rig.monitor({a}, 5);
  rig.host.failing = {"open_close CLOSE", "close_all_but_run_lock", "load_tables"};
  rig.main.countdown = 0;
  EXPECT_NO_THROW(rig.tick());
  EXPECT_FALSE(rig.main.qan_is_awake);
  EXPECT_EQ(rig.model.system.animated_picture, "sleeping_dog.gif");
  EXPECT_EQ(rig.main.countdown, 4);

  rig.host.settings_is_open = true;  // the loader fails, the settings are there
  rig.clock.set_local({2024, 5, 7, 6, 0, 2});
  EXPECT_GT(rig.ticks_to_cycle(10), 0);
  EXPECT_TRUE(rig.main.qan_is_awake);
}

TEST(Cycle, TheListShowsTheRoomInHandUntilTheOperatorPicksOne) {
  Rig rig;
  std::string a = rig.room("A"), b = rig.room("B");
  rig.monitor({a, b}, 5);
  rig.main.countdown = 0;
  rig.tick();
  EXPECT_EQ(rig.model.room_shown(), b);

  rig.model.shown = 0;
  rig.model.list_follows_current = false;  // the operator has switched rooms
  rig.main.countdown = 0;
  rig.tick();
  EXPECT_EQ(rig.props.fileroom, b);
  EXPECT_EQ(rig.model.room_shown(), a);
}

TEST(Cycle, DeferredPassesFollowPriorityAndTheirWindows) {
  struct Case {
    int priority;
    std::string ocr_end, batch_end;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {1, "23:00", "23:00", {"OCR", "BATCH"}},
      {2, "23:00", "23:00", {"BATCH", "OCR"}},
      {1, "11:00", "23:00", {"BATCH"}},
      {2, "23:00", "11:00", {"OCR"}},
  };
  for (const Case& k : cases) {
    Rig rig;
    rig.monitor({rig.room("A")}, 5);
    rig.ops = {};
    std::vector<std::string> passes;
    rig.ops.process_later = [&](std::string_view when) {
      if (when != "NOW") passes.emplace_back(when);
      return std::string();
    };
    rig.host.priority = k.priority;
    rig.props.ocr_end = k.ocr_end;
    rig.props.batch_end = k.batch_end;
    rig.main.countdown = 0;
    rig.tick();
    EXPECT_EQ(passes, k.want) << "priority " << k.priority;
  }
}

TEST(Cycle, ImportWindowClosingDuringACycleSkipsTheTasksButNotTheDeferredPasses) {
  Rig rig({2024, 5, 6, 22, 59, 58, 500});
  std::string a = rig.room("A"), b = rig.room("B");
  rig.monitor({a, b}, 5);
  rig.props.ocr_end = "23:30";
  rig.main.countdown = 0;
  rig.tick();  // 22:59:59.5; the first visit's pauses take it past 23:00
  std::vector<std::string> at_b;
  for (const auto& r : rig.ran)
    if (r.size() > b.size() && r.compare(r.size() - b.size(), b.size(), b) == 0) at_b.push_back(r);
  EXPECT_EQ(at_b, (std::vector<std::string>{"process_later OCR " + b}));
}

TEST(Countdown, SleepsOutsideTheImportWindowAndWakesWithTheLoader) {
  Rig rig({2024, 5, 6, 23, 30, 0});
  std::string a = rig.room("A");
  rig.monitor({a}, 5);
  rig.main.countdown = 0;
  rig.tick();
  EXPECT_FALSE(rig.main.qan_is_awake);
  EXPECT_TRUE(rig.ran.empty());
  EXPECT_TRUE(rig.host.called("open_close " + a + " CLOSE"));
  EXPECT_TRUE(rig.host.called("close_all_but_run_lock"));
  EXPECT_EQ(rig.model.system.animated_picture, "sleeping_dog.gif");
  EXPECT_EQ(rig.model.system.run.caption, "  QAN IS ASLEEP, and will wake up at 06:00");
  EXPECT_EQ(rig.main.countdown, 4);
  EXPECT_EQ(rig.model.system.countdown_font_size, 10);
  ASSERT_FALSE(rig.ui.notices().empty());
  EXPECT_EQ(rig.ui.notices().back().text, "    Waiting for Start Time to arrive...     ");

  // Asleep the settings stay closed: ticks neither reopen them nor run cycles.
  rig.host.calls.clear();
  for (int i = 0; i < 30; ++i) rig.tick();
  EXPECT_FALSE(rig.host.called("open_settings"));
  EXPECT_TRUE(rig.ran.empty());

  rig.clock.set_local({2024, 5, 7, 6, 0, 2});
  rig.ticks_to_cycle(10);
  EXPECT_TRUE(rig.main.qan_is_awake);
  EXPECT_TRUE(rig.host.called("load_tables " + a));
  EXPECT_FALSE(rig.ran.empty());
  EXPECT_EQ(rig.model.system.run.caption, kCaptionRunning);
  EXPECT_EQ(rig.model.system.countdown_font_size, 26);
}

TEST(Countdown, WindowsAcrossMidnightAreWorkedOutByGetTimes) {
  struct Case {
    platform::LocalDateTime at;
    std::string start, end;
    bool open;
  };
  const std::vector<Case> cases = {
      {{2024, 5, 6, 6, 0, 0}, "06:00", "23:00", true},
      {{2024, 5, 6, 23, 0, 0}, "06:00", "23:00", false},
      {{2024, 5, 6, 23, 30, 0}, "22:00", "06:00", true},
      {{2024, 5, 6, 2, 0, 0}, "22:00", "06:00", true},
      {{2024, 5, 6, 6, 0, 0}, "22:00", "06:00", false},
      {{2024, 5, 6, 12, 0, 0}, "22:00", "06:00", false},
      {{2024, 5, 6, 6, 0, 0}, "06:00", "06:00", false},
  };
  for (const Case& k : cases) {
    Rig rig(k.at);
    rig.props.qan_start = rig.props.ocr_start = k.start;
    rig.props.qan_end = k.end;
    rig.cycle.get_times();
    EXPECT_EQ(rig.main.check_times[0], k.open) << k.start << "-" << k.end << " at " << k.at.time_text();
  }
  // With the settings table closed the flags keep their last values.
  Rig rig({2024, 5, 6, 12, 0, 0});
  rig.main.check_times = {true, false, true};
  rig.host.settings_is_open = false;
  rig.cycle.get_times();
  EXPECT_EQ(rig.main.check_times, (std::array<bool, 3>{true, false, true}));
}

}  // namespace
