/*
 * Stands in for the console and its tables, so that engine code can run in a test without either.
 * A test sets public fields such as `priority`, `control` or `failing`, passes the host in, and
 * afterwards reads `calls`, `events`, `drum` and `settings_written`. The methods share
 * `settings_is_open`: loading or opening sets it, closing clears it, and setting writes depend on
 * it. The helpers at the end build scratch file rooms on disk.
 */
#pragma once
// A console host that keeps its tables in memory and records every program
// operation it is asked for, so that tests can check what ran and in which
// order. The tasks of the cycle are stubs that record themselves too.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/cycle.h"
#include "console/system_page.h"

namespace qan_test {

struct Event {
  std::string fileroom, code, text;
  long found = 0;
};

class RecordingHost : public engine::ConsoleHost {
 public:
  explicit RecordingHost(engine::QanProperties& props) : m_props(props) {}

  std::vector<std::string> calls;
  std::vector<Event> events;
  std::vector<engine::DrumRow> drum;
  std::map<std::string, std::string> settings_written;
  bool settings_is_open = true;
  int priority = 1;
  engine::ControlFlags control;
  std::filesystem::path program_dir;
  bool layout_present = true;
  bool fail = false;
  std::string row_fileroom;

  // Steps that throw when asked for, by their name in `calls` without the
  // room ("open_close OPEN", "read_control", ...).
  std::set<std::string> failing;
  // Where a method calls this decides what a failure leaves behind. `open_close` records itself
  // first, so a failed step still shows in `calls`; `load_tables` throws first and leaves neither
  // an entry nor a change to `settings_is_open`.
  void fail_if(const std::string& what) const {
    if (failing.count(what)) throw std::runtime_error(what + " failed");
  }

  // The whole entry must match, arguments included: after load_tables("/a/") the text "load_tables
  // /a/" is found and "load_tables" is not.
  bool called(const std::string& what) const {
    return std::find(calls.begin(), calls.end(), what) != calls.end();
  }

  // CycleHost
  bool settings_open() override { return settings_is_open; }
  void open_settings() override {
    settings_is_open = true;
    calls.push_back("open_settings");
  }
  void get_qan_props() override { calls.push_back("get_qan_props"); }
  void load_tables(const std::string& fr) override {
    fail_if("load_tables");
    settings_is_open = true;
    calls.push_back("load_tables " + fr);
  }
  // For room "/a/" and OPEN the entry is "open_close /a/ OPEN", but the key looked up in `failing`
  // is "open_close OPEN", so one key fails the step whatever the room.
  void open_close(const std::string& fr, std::string_view what) override {
    calls.push_back("open_close " + fr + " " + std::string(what));
    fail_if("open_close " + std::string(what));
  }
  void close_all_but_run_lock() override {
    fail_if("close_all_but_run_lock");
    settings_is_open = false;
    calls.push_back("close_all_but_run_lock");
  }
  // Lands in `events`, not in `calls`, so the two lists don't tell how an event and an operation
  // were ordered.
  void log_qan_event(const std::string& fr, std::string_view code, const std::string& text,
                     long found) override {
    fail_if("log_qan_event");
    events.push_back({fr, std::string(code), text, found});
  }
  void close_visit_tables() override {
    calls.push_back("close_visit_tables");
    fail_if("close_visit_tables");
  }
  void open_visit_tables(const std::string& fr) override {
    calls.push_back("open_visit_tables " + fr);
    fail_if("open_visit_tables");
  }
  void close_process_later() override {
    calls.push_back("close_process_later");
    fail_if("close_process_later");
  }
  int cur_ses_priority() override {
    fail_if("cur_ses_priority");
    return priority;
  }
  engine::ControlFlags read_control() override {
    fail_if("read_control");
    return control;
  }

  // ConsoleHost
  std::filesystem::path prog_dir() override { return program_dir; }
  void update_qan_props() override { calls.push_back("update_qan_props"); }
  void close_settings() override {
    settings_is_open = false;
    calls.push_back("close_settings");
  }
  // A write while the settings are closed is dropped silently, so a missing value can point to a
  // wrong order of calls. Both overloads fill the same map, where a later write to a field
  // replaces the earlier one.
  void write_setting(engine::SettingField f, const std::string& text) override {
    if (settings_is_open) settings_written[std::string(engine::setting_field_name(f))] = text;
  }
  void write_setting(engine::SettingField f, long value) override {
    if (settings_is_open) settings_written[std::string(engine::setting_field_name(f))] = std::to_string(value);
  }
  std::string settings_row_fileroom() override { return row_fileroom; }
  // Changes the caller's properties through the reference, so the new room is visible outside the
  // host too.
  bool set_fr_loc(const std::string& fr) override {
    calls.push_back("set_fr_loc " + fr);
    m_props.fileroom = fr;
    return true;
  }
  void init_tables(const std::string& fr) override { calls.push_back("init_tables " + fr); }
  void update_cursors() override { calls.push_back("update_cursors"); }
  void check_spec(const std::string& fr) override { calls.push_back("check_spec " + fr); }
  std::vector<engine::DrumRow> drum_rows() override { return drum; }
  void drum_append(long key, const std::string& fr) override { drum.push_back({key, fr, false}); }
  // The row stays in `drum` with its flag set; an unknown key changes nothing.
  void drum_mark_deleted(long key) override {
    for (auto& r : drum)
      if (r.drum_key == key) r.deleted = true;
  }
  // Builds the path without looking at the disk, so the file need not exist.
  std::optional<std::filesystem::path> find_program_file(std::string_view name) override {
    if (!layout_present) return std::nullopt;
    return program_dir / name;
  }
  void tmr_active_code() override { calls.push_back("tmr_active_code"); }
  void release_ocr_engine() override { calls.push_back("release_ocr_engine"); }
  void empty_work_dir() override { calls.push_back("empty_work_dir"); }
  void close_window() override { calls.push_back("close_window"); }
  bool load_fail() override { return fail; }

 private:
  // Held by reference: the properties must outlive the host.
  engine::QanProperties& m_props;
};

// A scratch directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    static int n = 0;
    // The process id keeps parallel test processes apart, the counter several directories within
    // one process.
    m_path = std::filesystem::temp_directory_path() /
             ("qan_console_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    // A killed run may have left a directory under a process id that is now in use again.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    // The error_code overload doesn't report a failed removal by throwing, which in a destructor
    // would end the process.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Opening for output also empties a file that already exists.
inline void touch(const std::filesystem::path& p) { std::ofstream(p) << ""; }

// A directory that passes the console's file-room tests.
inline std::filesystem::path make_room(const std::filesystem::path& parent, const std::string& name) {
  auto dir = parent / name;
  std::filesystem::create_directories(dir);
  for (const char* f : {"mainscan.dbc", "folders.dbf", "accounts.dbf", "drtmast.dbf", "fldtmast.dbf"})
    touch(dir / f);
  return dir;
}

// "/tmp/A" becomes "/tmp/A/", a path already ending in a slash is unchanged, and an empty one
// becomes "/".
inline std::string dir_text(const std::filesystem::path& p) {
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace qan_test
