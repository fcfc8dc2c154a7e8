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

#include "console/console_model.h"
#include "engine/cycle.h"
#include "engine/main_props.h"
#include "engine/qan_properties.h"
#include "engine/time_windows.h"
#include "platform/ui/ui.h"

namespace engine {

// One row of `qan_drum`, the monitored file rooms of the workstation.
struct DrumRow {
  long drum_key = 0;
  std::string fileroom;
  bool deleted = false;
};

// A field of the settings row's single-field writes.
enum class SettingField {
  qan_start, qan_end, ocr_start, ocr_end, batch_strt, batch_end,
  sweepsecs, autostart, priority, do_not_add, batch_ind, def_drawer, def_folder, crt_pwt,
};
std::string_view setting_field_name(SettingField f);

// The program operations the SYSTEM page calls besides the cycle's.
class ConsoleHost : public CycleHost {
 public:
  virtual std::filesystem::path prog_dir() = 0;
  virtual void update_qan_props() = 0;
  virtual void close_settings() = 0;
  // Writes one field of the first settings row; nothing when the table is closed.
  virtual void write_setting(SettingField field, const std::string& text) = 0;
  virtual void write_setting(SettingField field, long value) = 0;
  // `save_qan_settings.fileroom`, as the row holds it ("" when closed).
  virtual std::string settings_row_fileroom() = 0;
  // `set_fr_loc`: false when the room was refused (the program then ends).
  virtual bool set_fr_loc(const std::string& fileroom) = 0;
  virtual void init_tables(const std::string& fileroom) = 0;
  // `update_cursors` with "COMBOS", "CBO_FOLDER", "CBO_AUTOFOLDER", "CBO_DRWRTYPE".
  virtual void update_cursors() = 0;
  virtual void check_spec(const std::string& fileroom) = 0;
  // `qan_drum`, opened when needed; every row, those marked deleted included.
  virtual std::vector<DrumRow> drum_rows() = 0;
  virtual void drum_append(long key, const std::string& fileroom) = 0;
  virtual void drum_mark_deleted(long key) = 0;
  // A file named without a folder: the program directory, then the search folders.
  virtual std::optional<std::filesystem::path> find_program_file(std::string_view name) = 0;
  // `tmr_active_code`: the status files.
  virtual void tmr_active_code() = 0;
  // The exit: release the OCR engine, then let the window close.
  virtual void release_ocr_engine() = 0;
  // Every file of the work directory `work_dir`.
  virtual void empty_work_dir() = 0;
  virtual void close_window() = 0;
  // The main window's `load_fail`.
  virtual bool load_fail() = 0;
};


// What leaving a box answers: may the focus go, and the value it now holds.
struct LeaveResult {
  bool may_leave = true;
};

class ErrorHandler;

class SystemPage {
 public:
  SystemPage(ConsoleModel& model, QanProperties& props, MainProps& main, ConsoleHost& host,
             platform::Ui& ui);

  // From now on a step of a room handler (add, switch, remove, start, stop,
  // exit) that fails goes to `errors` and the handler goes on with its next
  // step; without one a failure leaves the handler.
  void route_steps_to(ErrorHandler* errors) { m_errors = errors; }

  // `pg1_system.Refresh`: the page-enabling rule, the Remove button, the
  // storage notice and the layout-file test.
  void refresh();
  // The page frame's click on a tab.
  void select_page(Page page);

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
  LeaveResult leave_time_box(TimeBox box);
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
  std::string& time_value(TimeBox box);
  void storage_notice();
  void layout_test();
  void stop();
  void start();
  // Runs one step of a handler named `routine`.
  template <typename Fn>
  void step(std::string_view routine, Fn&& fn);

  ConsoleModel& m_model;
  QanProperties& m_props;
  MainProps& m_main;
  ConsoleHost& m_host;
  platform::Ui& m_ui;
  ErrorHandler* m_errors = nullptr;
};

inline constexpr std::string_view kLayoutFileName = "BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.txt";

}  // namespace engine
