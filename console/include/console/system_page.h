#pragma once
// The SYSTEM page's handlers, without a window toolkit: the monitored file
// rooms (add, switch, remove), start and stop, the page switch, the layout-file
// test, the exit, the auto-start, and the settings controls with their checks
// and single-field writes. The Qt page forwards the operator's actions here
// and draws the ConsoleModel.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console_host.h"
#include "engine/console_model.h"
#include "engine/cycle.h"
#include "records/main_props.h"
#include "engine/qan_properties.h"
#include "engine/time_windows.h"
#include "platform/ui/ui.h"

namespace engine {
class ErrorHandler;
}  // namespace engine

namespace console {

// What leaving a box answers: may the focus go, and the value it now holds.
struct LeaveResult {
  bool may_leave = true;
};

class SystemPage {
 public:
  SystemPage(engine::ConsoleModel& model, engine::QanProperties& props, records::MainProps& main, engine::ConsoleHost& host,
             platform::Ui& ui);

  // From now on a step of a room handler (add, switch, remove, start, stop,
  // exit) that fails goes to `errors` and the handler goes on with its next
  // step; without one a failure leaves the handler.
  void route_steps_to(engine::ErrorHandler* errors) { m_errors = errors; }

  // `pg1_system.Refresh`: the page-enabling rule, the Remove button, the
  // storage notice and the layout-file test.
  void refresh();
  // The page frame's click on a tab.
  void select_page(engine::Page page);

  void add_fileroom();
  void switch_fileroom(std::size_t row);
  void remove_fileroom();
  void toggle_run();
  void exit();
  // Init's activation step: the auto-start, at most once per run.
  void activate(bool init_fired);

  // `cur_qan_drum` rebuilt from `qan_drum`: rows not deleted whose volume root
  // exists, in path order; the placeholder when none is.
  std::vector<std::string> listed_rooms();
  // Init's list: the listed rooms, else the remembered room when it is an
  // existing directory, else the placeholder; shows `qan_props.fileroom`.
  void init_rooms();

  // Settings controls. A box's value lives in `qan_props`; leaving it runs
  // its checks and, when it may be left, its write.
  LeaveResult leave_time_box(engine::TimeBox box);
  LeaveResult leave_seconds();
  LeaveResult leave_batch_indicator();
  void leave_autostart();
  void leave_defaults();
  void leave_create_from_template();
  void choose_priority(int value);
  void choose_batch_leader(int value);
  void choose_razevodor_leader(int value);
  // The create-with-templates box was clicked: `ticked` is its new state.
  void click_create_from_template(bool ticked);

 private:
  void info(std::string title, std::vector<std::string> lines);
  void remember_room(const std::string& path);
  void refresh_lists(const std::string& notice);
  void set_stopped_button();
  void set_rooms(std::vector<std::string> rooms);
  std::string& time_value(engine::TimeBox box);
  void storage_notice();
  void layout_test();
  void stop();
  void start();
  // Runs one step of a handler named `routine`.
  template <typename Fn>
  void step(std::string_view routine, Fn&& fn);

  engine::ConsoleModel& m_model;
  engine::QanProperties& m_props;
  records::MainProps& m_main;
  engine::ConsoleHost& m_host;
  platform::Ui& m_ui;
  engine::ErrorHandler* m_errors = nullptr;
};

inline constexpr std::string_view kLayoutFileName = "BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.txt";

}  // namespace console
