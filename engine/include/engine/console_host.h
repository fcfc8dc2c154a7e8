#pragma once
// The program operations the console calls besides the cycle's: the
// settings row, the monitored file rooms `qan_drum`, the file room in hand,
// the status files and the exit. The service implements them on a real
// workstation (WorkstationConsoleHost); the console's pages call them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cycle.h"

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

}  // namespace engine
