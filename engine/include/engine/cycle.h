#pragma once
// The countdown and the cycle. While monitoring runs, the console's
// one-second timer calls `tmr_countdown_code`; when the count runs out the
// tick works out the three daily windows, wakes the system or puts it to
// sleep, and inside the import window runs one cycle (`mainimport`): a visit
// to every monitored file room in list order, running the tasks there in a
// fixed order, then the deferred OCR and batch passes.
//
// Everything outside the cycle itself (tables, loader, the tasks of the other
// subsystems) is reached through CycleHost and CycleOperations, so that the
// cycle runs the same on the console, unattended and in tests.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "engine/console_model.h"
#include "records/main_props.h"
#include "engine/qan_properties.h"
#include "platform/system/clock.h"
#include "platform/ui/ui.h"

namespace engine {


// The work of the other subsystems, each on the current file room
// `qan_props.fileroom`, each answering "" or an error text. A task without an
// operation yet does nothing. Each subsystem plugs its operation in here.
struct CycleOperations {
  std::function<std::string()> razevodor;
  std::function<std::string()> automerge;
  std::function<std::string(std::string_view when)> process_later;  // "NOW", "OCR", "BATCH"
  std::function<std::string()> get_auto_drawers;
  std::function<std::string()> get_auto_index;
  std::function<std::string()> import_docs;
  std::function<std::string()> import_qb;
  std::function<void(const std::string& fileroom)> zolb_incoming;  // result unused
};

// One row of the cycle's task list.
struct CycleTask {
  std::string_view label;  // second line of "Current Task:"
  std::function<std::string(CycleOperations&)> run;
};
// The tasks inside the import window, in the order they run.
const std::array<CycleTask, 7>& cycle_tasks();

// The control table's fields the cycle reads at a visit.
struct ControlFlags {
  std::string compname;
  bool ocr = false;
  bool ocr_one = false;
};

// Tables and program operations the countdown and the cycle use.
class CycleHost {
 public:
  virtual ~CycleHost() = default;
  // `save_qan_settings` in the program directory.
  virtual bool settings_open() = 0;
  virtual void open_settings() = 0;
  // `get_qan_props`: the settings row into `qan_props`.
  virtual void get_qan_props() = 0;
  // The table loader for a file room (the wake-up).
  virtual void load_tables(const std::string& fileroom) = 0;
  // `open_close` with "OPEN" or "CLOSE".
  virtual void open_close(const std::string& fileroom, std::string_view what) = 0;
  // Going to sleep: every open table but the run lock.
  virtual void close_all_but_run_lock() = 0;
  virtual void log_qan_event(const std::string& fileroom, std::string_view code,
                             const std::string& text, long found) = 0;
  // A visit's own tables: the second opening of the settings `cur_ses` and
  // the file room's `process_later`.
  virtual void close_visit_tables() = 0;
  virtual void open_visit_tables(const std::string& fileroom) = 0;
  // The end of a visit closes `process_later`; `cur_ses` stays open (the
  // error handler names its file room) until the next visit.
  virtual void close_process_later() = 0;
  virtual int cur_ses_priority() = 0;
  // The control table, opened afresh from the program directory and closed.
  virtual ControlFlags read_control() = 0;
};

class Cycle {
 public:
  Cycle(ConsoleModel& model, QanProperties& props, records::MainProps& main, CycleHost& host,
        CycleOperations& ops, platform::Ui& ui, platform::Clock& clock);

  void get_times();
  void tmr_countdown_code();
  void mainimport();

  // Runs whenever the displays change inside a cycle, so that the console
  // can draw its labels while the cycle holds the event loop.
  std::function<void()> on_progress;

  // `plOCR` and `plOCROne`: the control table's `ocr` and `ocrone`, taken at
  // each visit inside the import window; auto-merge reads them.
  bool pl_ocr() const { return m_pl_ocr; }
  bool pl_ocr_one() const { return m_pl_ocr_one; }

 private:
  void pause(std::chrono::milliseconds d);
  void progress();
  void visit(const std::string& row);
  void run_reported(const std::string& path, const std::function<std::string()>& op);
  void reset_page_settings();
  void load_props();

  ConsoleModel& m_model;
  QanProperties& m_props;
  records::MainProps& m_main;
  CycleHost& m_host;
  CycleOperations& m_ops;
  platform::Ui& m_ui;
  platform::Clock& m_clock;
  bool m_pl_ocr = false;
  bool m_pl_ocr_one = false;
};

}  // namespace engine
