#pragma once
// The workstation: the program directory and everything the program keeps
// for it while it runs: the settings object, the program directory's tables
// (run lock, control table, settings, monitored file rooms, event log), the
// current file room's own definition tables and Korvane tables, the look-up
// lists, the edit panels' record objects and the OCR engine choice.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "records/file_room.h"
#include "records/lookup_list.h"
#include "engine/qan_properties.h"
#include "engine/version.h"
#include "platform/fs/volume.h"
#include "platform/system/clock.h"
#include "platform/ui/ui.h"
#include "xbase/table.h"

namespace engine {

class ErrorHandler;

// Names of the program directory's files.
inline constexpr std::string_view kSavedFileroomFile = "save_last_new_qan_fileroom.txt";
inline constexpr std::string_view kErrorLogFile = "New_QAN_error_log.txt";

class Workstation {
 public:
  Workstation(std::filesystem::path prog_dir, platform::Clock& clock, platform::Ui& ui);
  ~Workstation();
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  // The program directory (trailing separator) and its work directory.
  const std::filesystem::path& prog_dir() const { return m_prog_dir; }
  std::filesystem::path work_dir() const { return m_prog_dir / "QAN_WORKS/"; }
  // A file of the program directory named without a folder, found without
  // regard to case.
  std::filesystem::path prog_file(std::string_view name) const;

  platform::Clock& clock() { return m_clock; }
  platform::Ui& ui() { return m_ui; }
  ErrorHandler& errors() { return *m_errors; }

  // The settings object `qan_props`.
  QanProperties qan_props;

  // Program directory tables under their names: "qan_is_running",
  // "control", "save_qan_settings", "cur_ses", "qan_drum", "QAN_event_log".
  records::FileRoom& tables() { return m_tables; }
  // The own definition tables ("newdirlist", "qan_auto_drawers",
  // "qan_auto_index", "qan_qb_list") of the file room the table loader last
  // loaded.
  records::FileRoom& own_tables() { return m_own; }
  // Korvane's tables of the file room being worked ("scontrol", "mainloag",
  // "folders", ...).
  records::FileRoom& room() { return m_room; }

  xbase::Table* settings() { return m_tables.get("save_qan_settings"); }
  xbase::Table* event_log() { return m_tables.get("QAN_event_log"); }
  xbase::Table* control() { return m_tables.get("control"); }

  // Look-up lists by name (cur_qan_drum, ocr_choices, drawertypes_curs, ...).
  std::map<std::string, records::LookupList> lists;
  const records::LookupList* list(std::string_view name) const;

  // Record objects of the console's edit panels: blank rows of newdirlist,
  // qan_auto_drawers and qan_auto_index.
  xbase::FieldValues o_record;
  xbase::FieldValues o_ad_record;
  xbase::FieldValues o_ai_record;

  // Whether the volume ("the drive") that holds a path is there. The live
  // mount table by default; tests put in one with unmounted shares.
  std::function<platform::fs::VolumeState(const std::filesystem::path&)> volume_state =
      [](const std::filesystem::path& p) { return platform::fs::volume_state(p); };
  bool drive_connected(const std::filesystem::path& p) const {
    return volume_state(p) == platform::fs::VolumeState::Reachable;
  }

  // The OCR engine chosen at start-up: 0 none, 1 or 2.
  int ocr_engine = 0;

  // The run lock: `qan_is_running.dbf` (made when missing) held open for
  // exclusive use. True when it is held after the call.
  bool take_run_lock();
  bool holds_run_lock() const { return m_tables.get("qan_is_running") != nullptr; }

  // Going to sleep: every table closed but the run lock.
  void close_all_but_run_lock();
  // The end: every table closed, the run lock released.
  void close_all();

  // The saved file room: the trimmed text of the saved-path file ("" when the
  // file is missing), and writing it (`text` as given; "" empties it).
  std::string read_saved_fileroom() const;
  bool write_saved_fileroom(const std::string& text) const;

 private:
  std::filesystem::path m_prog_dir;
  platform::Clock& m_clock;
  platform::Ui& m_ui;
  std::unique_ptr<ErrorHandler> m_errors;
  records::FileRoom m_tables;
  records::FileRoom m_own;
  records::FileRoom m_room;
};

}  // namespace engine
