/*
 * Drives the console's system page: it keeps the list of monitored file rooms, starts and stops
 * the monitor, and checks and stores settings. Rooms come from the host's drum rows through
 * listed_rooms, and set_rooms puts the result in both m_main and m_model. Adding, switching and
 * removing a room follow much the same path: load the tables, set the location, refresh lists and
 * page, clear the notice, init the tables. Host calls on that path go through step, which passes
 * errors to m_errors under the calling routine's name. The leave_ and choose_ methods write
 * settings to the host.
 */
#include "console/system_page.h"

#include <algorithm>
#include <cctype>

#include "engine/error_handler.h"
#include "engine/fileroom_checks.h"
#include "records/text.h"
#include "platform/fs/file_ops.h"
#include "records/field_values.h"
#include "platform/fs/names.h"
#include "platform/fs/volume.h"

using records::trim;

using engine::ConsoleHost;
using engine::ConsoleModel;
using engine::DrumRow;
using engine::Page;
using engine::QanProperties;
using engine::SettingField;
using engine::TimeBox;
using engine::TimeBoxCheck;
using engine::TimeBoxVerdict;
using engine::TimeWindows;
using engine::check_time_box;
using engine::encode_do_not_add;
using engine::kCaptionAsleepAtStart;
using engine::kCaptionLayoutMissing;
using engine::kCaptionRunning;
using engine::kCaptionStopped;
using engine::kNoFileroomsPlaceholder;
using engine::kPictureRunning;
using engine::kPictureStopped;
using engine::kStorageNoticeNew;
using engine::kStorageNoticeOld;
using engine::room_path;
using engine::route_errors;
using engine::same_text_nocase;
using records::MainProps;
using records::in_quotes;
using records::proper_case;

namespace console {
namespace {

namespace fs = platform::fs;

bool is_existing_room(const std::string& shown) {
  return shown != kNoFileroomsPlaceholder && fs::is_directory(shown);
}

}  // namespace

// Wraps one action so that an error in it is reported under the routine's name. Without m_errors
// the action runs bare, and an exception leaves the calling method and skips its later steps.
template <typename Fn>
void SystemPage::step(std::string_view routine, Fn&& fn) {
  if (m_errors)
    route_errors(*m_errors, routine, std::forward<Fn>(fn));
  else
    fn();
}

SystemPage::SystemPage(ConsoleModel& model, QanProperties& props, MainProps& main,
                       ConsoleHost& host, platform::Ui& ui)
    : m_model(model), m_props(props), m_main(main), m_host(host), m_ui(ui) {}

void SystemPage::info(std::string title, std::vector<std::string> lines) {
  platform::Message box;
  box.icon = platform::Icon::Information;
  box.title = std::move(title);
  box.text = platform::message_lines(lines);
  m_ui.message_box(box);
}

std::vector<std::string> SystemPage::listed_rooms() {
  std::vector<std::string> rooms;
  for (const DrumRow& row : m_host.drum_rows()) {
    // Rows marked deleted, blank rows and rooms whose volume root is absent are left out; an
    // absent room keeps its row and is listed again once the volume is back.
    if (row.deleted || trim(row.fileroom).empty()) continue;
    if (fs::volume_root_exists(trim(row.fileroom))) rooms.push_back(trim(row.fileroom));
  }
  std::sort(rooms.begin(), rooms.end(), [](const std::string& a, const std::string& b) {
    return fs::iless(a, b);
  });
  // The result is never empty: with no usable room it holds just the placeholder, so callers may
  // read entry 0 and recognise this case by size 1.
  if (rooms.empty()) rooms.emplace_back(kNoFileroomsPlaceholder);
  return rooms;
}

void SystemPage::init_rooms() {
  std::vector<std::string> rooms = listed_rooms();
  // Only when no drum row is usable does the path saved by remember_room stand in, and only if it
  // still names a directory.
  if (rooms.size() == 1 && rooms[0] == kNoFileroomsPlaceholder) {
    std::string saved;
    auto file = fs::find_name(m_host.prog_dir(), "save_last_new_qan_fileroom.txt");
    if (file && fs::read_file(*file, saved) && !trim(saved).empty() && fs::is_directory(trim(saved)))
      rooms[0] = trim(saved);
  }
  set_rooms(rooms);
  m_model.show_room(m_props.fileroom);
  m_model.changed();
}

void SystemPage::remember_room(const std::string& path) {
  const auto dir = m_host.prog_dir();
  if (!fs::has_name(dir, "qan4.exe") && !fs::has_name(dir, "korvane_qan4.exe")) return;
  fs::atomic_write(fs::name_in(dir, "save_last_new_qan_fileroom.txt"), path);
}

void SystemPage::refresh_lists(const std::string& notice) {
  // The notice is given no duration, so whoever calls this has to call clear_notice afterwards.
  m_ui.show_notice({notice, std::nullopt});
  m_host.update_cursors();
}

void SystemPage::set_rooms(std::vector<std::string> rooms) {
  // Copy first, then move: the other way round, m_main would receive the emptied vector.
  m_main.ar_qan_drum = rooms;
  m_model.filerooms = std::move(rooms);
}

void SystemPage::set_stopped_button() {
  m_model.system.run.picture = std::string(kPictureStopped);
  m_model.system.run.caption = std::string(kCaptionStopped);
}

void SystemPage::storage_notice() {
  const std::string room = m_model.room_shown();
  // Both marker files must be in the room for the new notice; one alone, or the placeholder, gives
  // the old one.
  const bool new_way = room != kNoFileroomsPlaceholder &&
                       fs::has_name(room, "SAVE_NEW_MANUAL_INDEX_ENTRY.TXT") &&
                       fs::has_name(room, "SAVE_MULTI_OCRTEXT.TXT");
  m_model.system.storage_notice = std::string(new_way ? kStorageNoticeNew : kStorageNoticeOld);
}

void SystemPage::layout_test() {
  if (m_host.find_program_file(kLayoutFileName)) return;
  auto& run = m_model.system.run;
  // Starting needs the layout file, but a running monitor must always be
  // stoppable: while it runs the button keeps its caption and stays enabled.
  if (!run.click_sees_running()) {
    run.caption = std::string(kCaptionLayoutMissing);
    run.enabled = false;
  }
  m_model.changed();
  m_ui.show_notice({platform::message_lines({
                        "  ALERT:  A file necessary for running AUTO_DRAWERS ",
                        " and AUTO_INDEX files is missing from the directory ",
                        " where QAN is located.   The name of the file is ",
                        " \"BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.TXT\" ",
                    }),
                    std::chrono::seconds(10)});
}

void SystemPage::refresh() {
  // If the load has failed the page is left as it is, so code that needs a change shown in that
  // case has to set it itself, as remove_fileroom does for remove_enabled.
  if (m_host.load_fail()) return;
  m_model.apply_page_rule();
  m_model.system.remove_enabled = m_model.room_shown() != kNoFileroomsPlaceholder;
  storage_notice();
  m_model.changed();
  layout_test();
}

void SystemPage::select_page(Page page) {
  const std::string room = m_model.room_shown();
  switch (page) {
    case Page::system:
      // The host is told to close the room before the page is refreshed. Only the automation page
      // asks for it to be open, and the QuickBooks and filing pages leave it as it is.
      m_host.open_close(room, "CLOSE");
      refresh();
      break;
    case Page::automation:
      m_host.open_close(room, "OPEN");
      break;
    case Page::event_log:
      m_host.open_close(room, "CLOSE");
      break;
    case Page::quickbooks:
      m_main.qb_editmode = "SHOW";
      break;
    case Page::filing:
      break;
  }
}

void SystemPage::add_fileroom() {
  const std::string shown = m_model.room_shown();
  platform::FolderPick pick;
  pick.start_folder = is_existing_room(shown) ? shown : fs::dir_text(m_host.prog_dir());
  pick.prompt = "Add which File Room for QAN to monitor?";
  pick.caption = " Select FileRoom ";
  std::optional<std::string> chosen = m_ui.pick_folder(pick);
  if (!chosen || trim(*chosen).empty()) {
    info(" NO FILEROOM SELECTED ", {" No Directory selected. (User cancelled.) "});
    return;
  }
  const std::string path = room_path(*chosen);

  // Both sides go through room_path and are compared without regard to case, so another spelling
  // of a listed room is refused too.
  for (const std::string& row : m_model.filerooms) {
    if (row != kNoFileroomsPlaceholder && same_text_nocase(room_path(row), path)) {
      info(" NO FILEROOM SELECTED ", {"Selected File Room is already monitored by QAN. Please re-select."});
      return;
    }
  }
  const std::string d = " Directory " + in_quotes(path);
  // This test comes first because a control file alone marks a work station, whichever other files
  // are there, and the operator then gets the exact reason.
  if (fs::has_name(path, "control.dbf")) {
    info(" FILE ROOM NOT FOUND ", {d + " is a Work Station. ", "     (because a control file is present) ",
                                   "         Please select a File Room. "});
    return;
  }
  if (!fs::has_name(path, "mainscan.dbc") || !fs::has_name(path, "folders.dbf") ||
      !fs::has_name(path, "accounts.dbf")) {
    info(" FILE ROOM NOT FOUND ", {d + " is not a valid FileRoom ",
                                   "   because some required files are not present. ",
                                   "          Please select a File Room. "});
    return;
  }
  if (!fs::has_name(path, "drtmast.dbf") || !fs::has_name(path, "fldtmast.dbf")) {
    info(" 4.0 FILE ROOM NOT FOUND ",
         {d + "  ", "     is not a version 4.0 FileRoom ",
          "     because some " + in_quotes("type") + " files are not present. ",
          "  Please select a version 4.0 File Room. "});
    return;
  }

  constexpr std::string_view r = "cmd_fileroom.click";
  step(r, [&] { m_host.update_qan_props(); });
  step(r, [&] { m_host.load_tables(path); });
  step(r, [&] { m_host.get_qan_props(); });
  // The countdown is copied after get_qan_props has run, so it takes the sweepsecs in force by
  // then.
  m_main.countdown = m_props.sweepsecs;
  // kept starts as true, so only a false from set_fr_loc stops the method here; the drum and the
  // room list are then still unchanged.
  bool kept = true;
  step(r, [&] { kept = m_host.set_fr_loc(path); });
  if (!kept) return;

  step(r, [&] {
    std::vector<DrumRow> rows = m_host.drum_rows();
    bool present = std::any_of(rows.begin(), rows.end(), [&](const DrumRow& row) {
      return !row.deleted && same_text_nocase(trim(row.fileroom), trim(path));
    });
    if (!present) {
      // Deleted rows count too, so a removed room's key isn't reused: with key 3 and a deleted 7
      // the new row gets 8, and with no rows it gets 1.
      long key = 0;
      for (const DrumRow& row : rows) key = std::max(key, row.drum_key);
      m_host.drum_append(key + 1, path);
    }
  });
  // Only rooms with a volume root can be monitored.
  step(r, [&] {
    for (const DrumRow& row : m_host.drum_rows()) {
      if (!row.deleted && !std::filesystem::path(trim(row.fileroom)).is_absolute())
        m_host.drum_mark_deleted(row.drum_key);
    }
  });
  // The list is built after the append and the clean-up above, so that it holds the new path when
  // show_room looks for it.
  step(r, [&] { set_rooms(listed_rooms()); });
  m_model.show_room(path);

  step(r, [&] { remember_room(path); });
  step(r, [&] { refresh_lists(" Updating Lists for " + path + ".... "); });
  set_stopped_button();
  step(r, [&] { refresh(); });
  m_ui.clear_notice();
  step(r, [&] { m_host.init_tables(path); });
}

void SystemPage::switch_fileroom(std::size_t row) {
  if (row >= m_model.filerooms.size() || m_model.filerooms[row] == kNoFileroomsPlaceholder) return;
  constexpr std::string_view r = "cbo_filerooms.interactivechange";
  step(r, [&] { m_host.update_qan_props(); });
  m_model.list_follows_current = false;
  // The row must be marked as shown before the path is read, since room_shown then returns the
  // chosen room. update_qan_props has run before this, while the earlier room was still shown.
  m_model.shown = row;
  const std::string path = m_model.room_shown();
  step(r, [&] { m_host.load_tables(path); });
  bool kept = true;
  step(r, [&] { kept = m_host.set_fr_loc(path); });
  if (!kept) return;
  step(r, [&] { m_host.get_qan_props(); });
  m_main.countdown = m_props.sweepsecs;
  step(r, [&] { refresh_lists(" Updating Lists for: " + path + ".... "); });
  m_main.defdrawer = m_main.deffolder = "UNKNOWN";
  step(r, [&] { refresh(); });
  m_ui.clear_notice();
  step(r, [&] { m_host.init_tables(path); });
}

void SystemPage::remove_fileroom() {
  const std::string path = m_model.room_shown();
  if (path == kNoFileroomsPlaceholder) return;
  platform::Message box;
  box.icon = platform::Icon::Question;
  box.title = " CONFIRMATION REQUESTED ";
  box.text = platform::message_lines(
      {" Continue with removing this Name from the listing? ", " --->  " + in_quotes(path) + " ? "});
  box.buttons = platform::Buttons::YesNo;
  box.default_answer = platform::Answer::No;
  if (!platform::is_yes(m_ui.message_box(box))) return;

  std::optional<long> key;
  for (const DrumRow& r : m_host.drum_rows()) {
    if (!r.deleted && same_text_nocase(trim(r.fileroom), trim(path))) {
      key = r.drum_key;
      break;
    }
  }
  // A room without a drum row, such as one init_rooms took from the saved text file, has no key to
  // mark and stays listed.
  if (!key) return;
  m_host.drum_mark_deleted(*key);
  std::vector<std::string> rooms = listed_rooms();

  if (rooms.size() == 1 && rooms[0] == kNoFileroomsPlaceholder) {
    set_rooms(rooms);
    m_model.shown = 0;
    // The last room is gone: no tables are loaded, the current room is blanked and its settings
    // are closed before the page is refreshed.
    m_props.fileroom.clear();
    m_host.close_settings();
    m_model.system.remove_enabled = false;
    set_stopped_button();
    refresh();
    return;
  }
  set_rooms(rooms);
  m_model.shown = 0;
  const std::string first = m_model.room_shown();
  constexpr std::string_view r = "cmd_delete_fr.click";
  step(r, [&] { m_host.load_tables(first); });
  bool kept = true;
  step(r, [&] { kept = m_host.set_fr_loc(first); });
  if (!kept) return;
  step(r, [&] { remember_room(first); });
  step(r, [&] { refresh_lists(" Updating Lists for " + first + ".... "); });
  set_stopped_button();
  step(r, [&] { refresh(); });
  m_ui.clear_notice();
  step(r, [&] { m_host.init_tables(first); });
}

void SystemPage::stop() {
  auto& page = m_model.system;
  set_stopped_button();
  page.seconds_border = true;
  page.animated_visible = false;
  m_model.set_countdown_timer(false);
  m_model.set_active_timer(false);
  m_model.toggle_importing(true);
  // Switching to the room already shown reloads its tables and settings and refreshes the page.
  // The timers are off by then, so no tick falls into the reload.
  switch_fileroom(m_model.shown);
}

void SystemPage::start() {
  auto& page = m_model.system;
  page.run.picture = std::string(kPictureRunning);
  page.run.caption = m_main.qan_is_awake
                         ? std::string(kCaptionRunning)
                         : std::string(kCaptionAsleepAtStart) + trim(m_props.qan_start);
  page.seconds_border = false;
  page.animated_visible = true;
  m_model.toggle_importing(false);
  // Every listed room goes through check_spec before the timers are started.
  for (const std::string& row : m_model.filerooms)
    step("cmd_togglerun.click", [&] { m_host.check_spec(trim(row)); });
  m_model.set_countdown_timer(true);
  m_model.set_active_timer(true);
  m_model.changed();
  step("cmd_togglerun.click", [&] { m_host.tmr_active_code(); });
}

void SystemPage::toggle_run() {
  if (m_model.placeholder_listed()) {
    platform::Message box;
    box.icon = platform::Icon::Warning;
    box.title = "INVALID FILE ROOM SELECTION";
    box.text = "QAN requires a valid file room. Please select a file room above.";
    m_ui.message_box(box);
    return;
  }
  if (m_model.system.run.click_sees_running())
    stop();
  else
    start();
  m_model.system.countdown_font_size = m_main.qan_is_awake ? 26 : 10;
  m_model.changed();
}

void SystemPage::exit() {
  constexpr std::string_view r = "cmd_exit.click";
  // Order matters: the window closes last, after the room is remembered and the settings are
  // updated. Each action is a step of its own, so with m_errors set an error in one is routed
  // apart from the others.
  step(r, [&] { m_host.empty_work_dir(); });
  step(r, [&] { remember_room(m_props.fileroom); });
  step(r, [&] { m_host.update_qan_props(); });
  step(r, [&] { m_host.release_ocr_engine(); });
  step(r, [&] { m_host.close_window(); });
}

void SystemPage::activate(bool init_fired) {
  if (!init_fired) return;
  std::string tag = m_model.system.autostart_tag;
  std::transform(tag.begin(), tag.end(), tag.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (m_props.autostart == 1 && tag == "loading") {
    // The tag is cleared before toggle_run, so a later activation doesn't toggle again and stop
    // the monitor it started.
    m_model.system.autostart_tag.clear();
    toggle_run();
  }
}

// --- settings controls -------------------------------------------------------

std::string& SystemPage::time_value(TimeBox box) {
  // Returns a reference so that leave_time_box can write the checked value back. The return after
  // the switch only serves a value outside the enumeration.
  switch (box) {
    case TimeBox::QanStart: return m_props.qan_start;
    case TimeBox::QanEnd: return m_props.qan_end;
    case TimeBox::OcrStart: return m_props.ocr_start;
    case TimeBox::OcrEnd: return m_props.ocr_end;
    case TimeBox::BatchStart: return m_props.batch_start;
    case TimeBox::BatchEnd: return m_props.batch_end;
  }
  return m_props.qan_start;
}

LeaveResult SystemPage::leave_time_box(TimeBox box) {
  TimeWindows boxes{m_props.qan_start, m_props.qan_end,   m_props.ocr_start,
                    m_props.ocr_end,   m_props.batch_start, m_props.batch_end};
  TimeBoxCheck check = check_time_box(box, boxes);
  // The value goes back even when it is refused, so the box shows what the check made of it; the
  // setting is written only past the Refuse test. A verdict that is neither Accept nor Refuse
  // shows its message and still saves.
  time_value(box) = check.value;
  m_model.changed();
  if (check.verdict != TimeBoxVerdict::Accept) {
    platform::Message msg;
    msg.icon = platform::Icon::Information;
    msg.title = check.title;
    msg.text = check.message;
    m_ui.message_box(msg);
  }
  if (check.verdict == TimeBoxVerdict::Refuse) return {false};
  // The box number picks the entry, so fields must stay in the order of the TimeBox values.
  static constexpr SettingField fields[] = {SettingField::qan_start,  SettingField::qan_end,
                                            SettingField::ocr_start,  SettingField::ocr_end,
                                            SettingField::batch_strt, SettingField::batch_end};
  m_host.write_setting(fields[static_cast<int>(box)], check.value);
  return {true};
}

LeaveResult SystemPage::leave_seconds() {
  // Too long an interval is cut without a word, too short a one is refused: 1500 becomes 999 and
  // is saved, while 3 becomes 5 with a message and isn't written. Leaving again with 5 passes and
  // saves it.
  if (m_props.sweepsecs > 999) m_props.sweepsecs = 999;
  if (m_props.sweepsecs < 5) {
    m_props.sweepsecs = 5;
    m_model.changed();
    info(" INTERVAL TOO SHORT", {" Please let QAN rest for at least 5 seconds. ",
                                 " The recommended interval is at least 3 minutes (180 seconds). "});
    return {false};
  }
  m_main.countdown = m_props.sweepsecs;
  m_host.write_setting(SettingField::sweepsecs, m_props.sweepsecs);
  m_model.changed();
  return {true};
}

LeaveResult SystemPage::leave_batch_indicator() {
  std::string& ind = m_props.batch_ind;
  std::transform(ind.begin(), ind.end(), ind.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (trim(ind).size() < 6) {
    info(" INDICATOR IS TOO SHORT ", {" Please enter at least six characters for the ",
                                      " Batch Processing Indicator "});
    return {false};
  }
  // This is a warning only. "bill77" becomes "BILL77", draws the message and is still saved,
  // whereas "ab12  " trims to four characters and is refused above.
  if (ind.find_first_of("OLI") != std::string::npos) {
    info(" PLEASE SELECT OTHER CHARACTERS ",
         {" ALERT:  The Batch Processing Indicator ", " contains at least of the following characters: ",
          "", " O, L, I ", "", " which are not recommended because they ",
          " can cause confusion during OCR processing. "});
  }
  m_host.write_setting(SettingField::batch_ind, ind);
  return {true};
}

void SystemPage::leave_autostart() { m_host.write_setting(SettingField::autostart, m_props.autostart); }

void SystemPage::leave_defaults() {
  m_host.write_setting(SettingField::def_drawer, m_props.def_drawer);
  m_host.write_setting(SettingField::def_folder, m_props.def_folder);
}

void SystemPage::leave_create_from_template() {
  m_host.write_setting(SettingField::crt_pwt, m_props.crt_pwt);
}

void SystemPage::choose_priority(int value) {
  m_props.priority = value;
  m_host.write_setting(SettingField::priority, value);
  m_model.changed();
}

void SystemPage::choose_batch_leader(int value) {
  // Both leader choices are stored in one setting, built from leader_pages(), so the property has
  // to be changed before the encoding.
  m_props.donotadd1 = value;
  m_host.write_setting(SettingField::do_not_add, encode_do_not_add(m_props.leader_pages()));
  m_model.changed();
}

void SystemPage::choose_razevodor_leader(int value) {
  m_props.donotadd2 = value;
  m_host.write_setting(SettingField::do_not_add, encode_do_not_add(m_props.leader_pages()));
  m_model.changed();
}

void SystemPage::click_create_from_template(bool ticked) {
  // Only switching on needs consent, with Cancel preset; switching off goes straight through.
  if (ticked) {
    platform::Message box;
    box.icon = platform::Icon::Information;
    box.title = " CONFIRMATION REQUIRED ";
    box.buttons = platform::Buttons::OkCancel;
    box.default_answer = platform::Answer::Cancel;
    box.text = platform::message_lines({
        " ALERT:  Please note that clicking this checkbox will force the program ",
        " to Create the Drawer and Folder when Processing with Templates (if they do not yet exist).  ",
        "",
        " Since OCR is not 100 percent perfect, this could result in documents being stored in ",
        " drawer names that are not expected.  Click OK only if this is what you really do want. ",
    });
    if (!platform::is_ok(m_ui.message_box(box))) {
      m_props.crt_pwt = 0;
      m_model.system.create_from_template_bold = false;
      m_model.changed();
      return;
    }
  }
  m_props.crt_pwt = ticked ? 1 : 0;
  // The click is logged, but the setting itself isn't written here; leave_create_from_template
  // does that when the control is left.
  m_host.log_qan_event(proper_case(trim(m_host.settings_row_fileroom())), "C",
                       "Checkbox labeled " + in_quotes("Create Drawer/Folder when Processing with Templates") +
                           " was clicked. It is now set to " + (ticked ? "ON" : "OFF"),
                       0);
  m_model.system.create_from_template_bold = ticked;
  m_model.changed();
}

}  // namespace console
