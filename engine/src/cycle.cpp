/*
 * Drives monitoring from a timer tick: `tmr_countdown_code` counts down and, when the count is
 * used up inside the import window, runs `mainimport`, which calls `visit` for each listed room. A
 * visit opens the room's tables, runs the tasks in order, then the later passes, and closes the
 * tables again. The parts share `check_times`, `qan_is_awake`, the countdown and
 * `m_props.fileroom`. Host failures are mostly dropped and task failures logged, so the tick
 * reaches the lines that restore the timer and button. A stop request is tested between rooms and
 * between tasks.
 */
#include "engine/cycle.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "engine/error_handler.h"
#include "records/text.h"
#include "platform/system/stop_request.h"
#include "engine/time_windows.h"
#include "platform/fs/names.h"
#include "platform/fs/volume.h"

using platform::stop_requested;
using records::MainProps;
using records::proper_case;

namespace engine {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kCurrentTask = "Current Task:";

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string two_lines(std::string_view first, std::string_view second) {
  std::string s(first);
  s += '\r';
  s += second;
  return s;
}

// The picture after a cycle, by the last digit of the clock's seconds.
std::string_view picture_after_cycle(int second) {
  switch (second % 10) {
    case 0: case 1: return "forward_3.gif";
    case 2: case 3: return "set_15_forward.gif";
    case 4: case 5: return "clock_3.gif";
    case 6: case 7: return "set_6_forward.gif";
    default: return "Timer.gif";
  }
}

// A room on a volume that does not answer is never touched: it counts as a
// drive that is not connected, as does a missing directory.
bool room_reachable(const std::string& path) {
  // The order matters: the directory is looked up only after its volume has answered.
  return platform::fs::volume_reachable(path) && platform::fs::is_directory(path);
}

std::string call_or_empty(const std::function<std::string()>& f) { return f ? f() : std::string(); }

std::string pass(CycleOperations& ops, std::string_view when) {
  return ops.process_later ? ops.process_later(when) : std::string();
}

// A table or loader step that fails is dropped and the tick goes on with its
// next step: a cycle that stopped half-way would leave the countdown off and
// the start/stop button hidden, and monitoring would never come back.
template <typename T, typename Fn>
T or_else(T fallback, Fn&& fn) {
  // When `fn` throws, the assignment never happens and `out` still holds the fallback.
  T out = fallback;
  drop_errors([&] { out = fn(); });
  return out;
}

}  // namespace

// Array order is running order. A hook that is not set yields an empty string, which
// `run_reported` takes as nothing to log.
const std::array<CycleTask, 7>& cycle_tasks() {
  static const std::array<CycleTask, 7> tasks{{
      {"Checking RazevOdor.", [](CycleOperations& o) { return call_or_empty(o.razevodor); }},
      {"Checking AutoMerge.", [](CycleOperations& o) { return call_or_empty(o.automerge); }},
      {"Checking for OCR, Batches, or Templates to process NOW.",
       [](CycleOperations& o) { return pass(o, "NOW"); }},
      {"Checking for Auto-Drawers tasks.", [](CycleOperations& o) { return call_or_empty(o.get_auto_drawers); }},
      {"Checking for Auto-Index tasks.", [](CycleOperations& o) { return call_or_empty(o.get_auto_index); }},
      {"Checking Filing tasks.", [](CycleOperations& o) { return call_or_empty(o.import_docs); }},
      {"Checking QuickBooks.", [](CycleOperations& o) { return call_or_empty(o.import_qb); }},
  }};
  return tasks;
}

Cycle::Cycle(ConsoleModel& model, QanProperties& props, MainProps& main, CycleHost& host,
             CycleOperations& ops, platform::Ui& ui, platform::Clock& clock)
    : m_model(model), m_props(props), m_main(main), m_host(host), m_ops(ops), m_ui(ui), m_clock(clock) {}

void Cycle::progress() {
  m_model.changed();
  if (on_progress) on_progress();
}

void Cycle::pause(milliseconds d) {
  // Progress comes first, so the new task text is announced before the sleep begins.
  progress();
  m_clock.sleep_for(d);
}

void Cycle::load_props() {
  drop_errors([&] { m_host.get_qan_props(); });
  // Runs even when the read failed; the countdown then restarts from the sweep seconds already
  // held.
  m_main.countdown = m_props.sweepsecs;
}

void Cycle::get_times() {
  // With the settings closed, or the question failing, `check_times` keeps its earlier values.
  if (!or_else(false, [&] { return m_host.settings_open(); })) return;
  // One clock reading serves all three windows, so they are judged at the same moment.
  const std::string now = m_clock.now_local().time_text();
  m_main.check_times[0] = window_open(m_props.qan_start, m_props.qan_end, now);
  m_main.check_times[1] = window_open(m_props.ocr_start, m_props.ocr_end, now);
  m_main.check_times[2] = window_open(m_props.batch_start, m_props.batch_end, now);
}

// Changes only the settings object, not the row, and leaves `fileroom` as it is. Both leader-page
// choices become 2 here, unlike the struct's own default of 1.
void Cycle::reset_page_settings() {
  m_props.sweepsecs = 600;
  m_props.qan_start = m_props.ocr_start = m_props.batch_start = "06:00";
  m_props.qan_end = m_props.ocr_end = m_props.batch_end = "23:00";
  m_props.donotadd1 = m_props.donotadd2 = kDropLeaderPage;
  m_props.priority = 1;
  m_props.crt_pwt = 0;
  m_props.batch_ind = "XXXYYZZ";
  m_props.def_drawer = m_props.def_folder = "UNKNOWN";
  m_props.autostart = 0;
}

// One timer tick. Without a file room it turns both timers off; with monitoring stopped it only
// refreshes. Otherwise it lowers the count, and a count below 1 starts a cycle or puts the program
// to sleep.
void Cycle::tmr_countdown_code() {
  auto& page = m_model.system;
  if (m_props.fileroom.empty()) {
    m_model.set_countdown_timer(false);
    m_model.set_active_timer(false);
    m_model.changed();
    return;
  }
  // While asleep the settings are closed on purpose, so they are reopened only when awake. The
  // fallback `true` means a failed question does not lead to a reopening.
  if (m_main.qan_is_awake && !or_else(true, [&] { return m_host.settings_open(); })) {
    drop_errors([&] { m_host.open_settings(); });
    load_props();
  }
  if (!page.run.countdown_sees_running()) {
    m_model.changed();
    return;
  }
  if (m_props.sweepsecs == 0) reset_page_settings();

  long n = m_main.countdown;
  if (n < 1) {
    // Waking must load the tables before `get_times`, which does nothing while the settings are
    // closed.
    if (!m_main.qan_is_awake &&
        window_open(m_props.qan_start, m_props.qan_end, m_clock.now_local().time_text())) {
      m_main.qan_is_awake = true;
      m_ui.show_notice({" Checking files.  Please wait.....", std::nullopt});
      drop_errors([&] { m_host.load_tables(m_props.fileroom); });
    }
    get_times();
    if (m_main.check_times[0]) {
      m_main.qan_is_awake = true;
      m_ui.clear_notice();
      // The countdown stays off for the whole cycle, so its length does not eat into the next
      // wait; it is turned on again once the button is back.
      m_model.set_countdown_timer(false);
      page.run.visible = false;
      page.animated_picture = "folder.gif";
      page.importing_visible = true;
      page.exit_enabled = false;
      progress();
      mainimport();
      page.animated_picture = std::string(picture_after_cycle(m_clock.now_local().second));
      page.importing_visible = false;
      // Replaces a caption left from sleeping. The status-file writer recognises running by this
      // text.
      page.run.caption = std::string(kCaptionRunning);
      page.run.visible = true;
      page.exit_enabled = true;
      m_model.set_countdown_timer(true);
    } else {
      m_ui.show_notice({"    Waiting for Start Time to arrive...     ", std::nullopt});
      // The tables are closed only on the step from awake to asleep; later ticks that find the
      // window shut skip this. The room is closed first, then everything but the run lock.
      if (m_main.qan_is_awake) {
        drop_errors([&] { m_host.open_close(m_props.fileroom, "CLOSE"); });
        m_main.qan_is_awake = false;
        drop_errors([&] { m_host.close_all_but_run_lock(); });
      }
      page.animated_picture = "sleeping_dog.gif";
    }
    // With 180 sweep seconds this tick stores 179, the 179th tick after it stores 0, and the 180th
    // finds 0 and is due again.
    n = m_props.sweepsecs;
  }
  m_main.countdown = static_cast<int>(n - 1);
  page.countdown_font_size = m_main.qan_is_awake ? 26 : 10;
  // Rewritten on each tick asleep. The picture is not changed, so the countdown still sees
  // monitoring as running, while the status-file writer, which reads the caption, does not.
  if (!m_main.qan_is_awake) page.run.caption = std::string(kCaptionAsleepTick) + trim(m_props.qan_start);
  m_model.changed();
}

// An operation reports trouble by returning text or by throwing; both end as an "E" event for the
// room. An empty result logs nothing, and a failure to log is itself dropped.
void Cycle::run_reported(const std::string& path, const std::function<std::string()>& op) {
  std::string result;
  try {
    result = op();
  } catch (const std::exception& e) {
    result = e.what();
  } catch (...) {
    result = "Unexpected failure";
  }
  if (!result.empty()) drop_errors([&] { m_host.log_qan_event(proper_case(trim(path)), "E", result, 0); });
}

// Handles one room from check to close. A room that fails either check returns early, before
// `m_props.fileroom` changes, so the previous room stays the current one.
void Cycle::visit(const std::string& row) {
  auto& page = m_model.system;
  const std::string path = room_path(row);
  if (!room_reachable(path)) {
    drop_errors([&] {
      m_host.log_qan_event(proper_case(path), "E",
                           "Drive " + platform::fs::volume_root_text(path) + " is not connected, so it was skipped.",
                           0);
    });
    return;
  }
  page.wakeup = two_lines("QAN IS AWAKE and checking tasks. ", "File Room:  \"" + path + "\" ");
  progress();
  // A room is worked only when it holds MAINSCAN.DBC and no CONTROL.DBF.
  if (platform::fs::has_name(path, "CONTROL.DBF") || !platform::fs::has_name(path, "MAINSCAN.DBC")) {
    platform::Message box;
    box.icon = platform::Icon::Information;
    box.title = " THIS ENTRY IS BEING SKIPPED ";
    box.text = platform::message_lines({
        " NOTE:   Skipping the entry for \"" + path + "\"   ",
        " Either a control file is present, or a file is missing ",
        "        at that location, so QAN cannot process imports. ",
        "",
        "    (This message will disappear after 10 seconds) ",
    });
    // The time limit lets an unattended run go on to the next room.
    box.timeout = std::chrono::seconds(10);
    m_ui.message_box(box);
    return;
  }
  m_props.fileroom = path;
  // Until the operator first picks a room, the list shows the room in hand.
  if (m_model.list_follows_current) m_model.show_room(path);
  drop_errors([&] { m_host.close_visit_tables(); });
  drop_errors([&] { m_host.open_close(path, "OPEN"); });
  // Judged afresh for each room: if the import window closes during a long cycle, later rooms skip
  // the import tasks.
  get_times();
  drop_errors([&] { m_host.open_visit_tables(path); });

  if (m_main.check_times[0]) {
    page.current_task = std::string(kCurrentTask);
    page.current_task_visible = true;
    progress();
    // A failed read gives default flags, and the visit goes on.
    ControlFlags control = or_else(ControlFlags{}, [&] { return m_host.read_control(); });
    m_pl_ocr = control.ocr;
    m_pl_ocr_one = control.ocr_one;
    // Matches anywhere in the name and in any case, since the name is put in capitals first.
    if (upper(control.compname).find("ZOLB") != std::string::npos) {
      page.current_task = two_lines(kCurrentTask, "ZOLB incoming.");
      progress();
      // Its result is not used; a failure must not stop the visit.
      if (m_ops.zolb_incoming) drop_errors([&] { m_ops.zolb_incoming(path); });
    }
    for (const CycleTask& task : cycle_tasks()) {
      // A stop leaves the remaining tasks for the next run.
      if (stop_requested()) break;
      page.current_task = two_lines(kCurrentTask, task.label);
      pause(milliseconds(50));
      run_reported(path, [&] { return task.run(m_ops); });
    }
  }

  page.current_task = two_lines(kCurrentTask, "Checking for OCR or Templates to process LATER.");
  progress();
  auto later_pass = [&](std::string_view when, bool window_open) {
    // The stop is tested again for each pass, so one that arrives during the first pass skips the
    // second.
    if (window_open && !stop_requested()) run_reported(path, [&] { return pass(m_ops, when); });
  };
  // Priority 1, also assumed when it cannot be read, puts OCR before batches; any other value
  // reverses them. These passes depend on their own windows and run even when the import window is
  // shut.
  if (or_else(1, [&] { return m_host.cur_ses_priority(); }) == 1) {
    later_pass("OCR", m_main.check_times[1]);
    later_pass("BATCH", m_main.check_times[2]);
  } else {
    later_pass("BATCH", m_main.check_times[2]);
    later_pass("OCR", m_main.check_times[1]);
  }

  // A stop skips the pause, but the closing steps below still run.
  if (!stop_requested()) pause(milliseconds(1000));
  page.current_task_visible = false;
  drop_errors([&] { m_host.open_close(path, "CLOSE"); });
  drop_errors([&] { m_host.close_process_later(); });
  progress();
}

void Cycle::mainimport() {
  auto& page = m_model.system;
  page.wakeup_visible = true;
  progress();
  // The list may be rebuilt by an operation a task runs; visit the rows as
  // they stood when the cycle began.
  const std::vector<std::string> rooms = m_model.filerooms;
  for (const std::string& row : rooms) {
    if (stop_requested()) break;
    if (row == kNoFileroomsPlaceholder) continue;
    // What escapes from one room's visit is dropped, so the remaining rooms still get their turn.
    drop_errors([&] { visit(row); });
  }
  page.wakeup.clear();
  page.wakeup_visible = false;
  progress();
}

}  // namespace engine
