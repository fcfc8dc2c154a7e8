#pragma once
// The console's and the cycle's program operations on a real workstation:
// its settings row, `qan_drum`, event log, control table and the current file
// room's tables. Operations that later subsystems build are hooks here.

#include <functional>
#include <memory>
#include <string>

#include "engine/console_model.h"
#include "engine/cycle.h"
#include "engine/filing_road.h"
#include "records/main_props.h"
#include "engine/console_host.h"
#include "engine/workstation.h"
#include "engine/status_file.h"

namespace imaging {
class DocPrint;
class OcrEngines;
}

namespace engine {

class WorkstationConsoleHost final : public ConsoleHost {
 public:
  WorkstationConsoleHost(Workstation& ws, records::MainProps& main, ConsoleModel& model);
  ~WorkstationConsoleHost() override;

  // Hooks of the operations other subsystems own.
  std::function<void(const std::string&)> init_tables_op;
  std::function<void()> update_cursors_op;
  std::function<void(const std::string&)> check_spec_op;
  std::function<void()> release_ocr_engine_op;
  std::function<void()> close_window_op;

  // The one place where the program's real operations meet the console:
  // the hooks above that have an operation, and the cycle's tasks. A
  // subsystem whose operation lands plugs it in here (see the .cpp), and the
  // console and unattended runs then both get it. `ocr` reads pages for the
  // operations that need OCR (none: they read every page as empty); it must
  // outlive the host.
  void connect_operations(CycleOperations& ops, imaging::OcrEngines* ocr = nullptr);

  // CycleHost
  bool settings_open() override;
  void open_settings() override;
  void get_qan_props() override;
  void load_tables(const std::string& fileroom) override;
  void open_close(const std::string& fileroom, std::string_view what) override;
  void close_all_but_run_lock() override;
  void log_qan_event(const std::string& fileroom, std::string_view code, const std::string& text,
                     long found) override;
  void close_visit_tables() override;
  void open_visit_tables(const std::string& fileroom) override;
  void close_process_later() override;
  int cur_ses_priority() override;
  ControlFlags read_control() override;

  // ConsoleHost
  std::filesystem::path prog_dir() override;
  void update_qan_props() override;
  void close_settings() override;
  void write_setting(SettingField field, const std::string& text) override;
  void write_setting(SettingField field, long value) override;
  std::string settings_row_fileroom() override;
  bool set_fr_loc(const std::string& fileroom) override;
  void init_tables(const std::string& fileroom) override;
  void update_cursors() override;
  void check_spec(const std::string& fileroom) override;
  std::vector<DrumRow> drum_rows() override;
  void drum_append(long key, const std::string& fileroom) override;
  void drum_mark_deleted(long key) override;
  std::optional<std::filesystem::path> find_program_file(std::string_view name) override;
  void tmr_active_code() override;
  void release_ocr_engine() override;
  void empty_work_dir() override;
  void close_window() override;
  bool load_fail() override;

 private:
  xbase::Table* drum();
  Workstation& m_ws;
  records::MainProps& m_main;
  ConsoleModel& m_model;
  StatusFileWriter m_status;
  std::unique_ptr<FilingRoad> m_filing;
  std::unique_ptr<imaging::DocPrint> m_doc_print;
};

}  // namespace engine
