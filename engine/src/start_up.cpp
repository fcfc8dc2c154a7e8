/*
 * Takes the program from launch to a loaded file room and down again. main_program checks the
 * workstation, takes the run lock and settles the initial file room; load then cleans up after
 * dead runs and loads the tables, and init fills the main properties and picks the room to show.
 * exit_button saves the settings while the tables are still open, and finish closes them. The
 * steps share the Workstation and MainProps, so their order matters.
 */
#include "engine/start_up.h"

#include <algorithm>
#include <regex>

#include "engine/error_handler.h"
#include "engine/fileroom_checks.h"
#include "records/archive_format.h"
#include "records/main_props.h"
#include "records/program_tables.h"
#include "records/text.h"
#include "engine/settings.h"
#include "engine/table_loader.h"
#include "engine/workstation.h"
#include "imaging/ocr_engines.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "platform/fs/volume.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

using records::LookupList;
using records::MainProps;
using records::fileroom_text;
using records::qan_is_running_layout;

namespace engine {

namespace pfs = platform::fs;
using platform::Icon;
using platform::Message;

namespace {

void inform(Workstation& ws, const std::string& title, const std::vector<std::string>& lines,
            Icon icon = Icon::Information) {
  Message m;
  m.icon = icon;
  m.title = title;
  m.text = platform::message_lines(lines);
  ws.ui().message_box(m);
}

std::string trim(std::string_view s) { return std::string(records::trim_blanks(s)); }

// The temporary files a run makes in the program directory and renames
// into place when whole: a table being made ("qb_fields.dbf.part"), a file
// written whole (".name.tmpXXXXXX") and a table or index being rebuilt
// ("name.tmp<pid>"). Under the run lock, any found belongs to a dead run.
bool is_run_temporary(const std::string& name) {
  static const std::regex patterns(R"(.+\.part|\..+\.tmp[A-Za-z0-9]{6}|.+\.tmp[0-9]+)",
                                   std::regex::icase | std::regex::optimize);
  // regex_match needs the whole name to fit: "x.dbf.tmp123" matches, but "x.tmp123.dbf" does not.
  return std::regex_match(name, patterns);
}

// Names are collected first and erased afterwards, so the directory does not change under the
// iterator. A directory that cannot be read ends the loop without an exception.
void remove_run_temporaries(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> found;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    // Links are skipped before the file test, because is_regular_file follows them and would
    // accept a link to a file.
    if (it->is_symlink(fec) || !it->is_regular_file(fec)) continue;
    if (is_run_temporary(it->path().filename().string())) found.push_back(it->path());
  }
  for (const auto& p : found) pfs::erase_file(p);
}

}  // namespace

const std::vector<std::string>& main_prog_path() {
  static const std::vector<std::string> p{"library", "progs", "forms", "forms/graphics",
                                          "data",    "class", "menus", "Components"};
  return p;
}

StartUp::StartUp(Workstation& ws) : m_ws(ws) {}

// Always returns false, so that a caller can close down and report failure in one return
// statement. Error handling is turned off before the tables close, so that the handler shows and
// logs nothing from the closing itself.
bool StartUp::refuse(int status) {
  m_refusal_status = status;
  m_ws.errors().set_enabled(false);
  m_ws.close_all();
  return false;
}

// On false, the reason has been shown and the tables are closed; m_refusal_status holds the status
// for the caller.
bool StartUp::main_program() {
  m_ws.errors().set_enabled(true);
  m_ws.close_all();
  m_refusal_status = 0;

  // No control table: no workstation, and nothing of ours belongs here.
  if (!m_ws.tables().has_table("control")) {
    inform(m_ws, " QAN PROGRAM WILL END NOW ",
           {"A control file used by QAN cannot be found in the current program directory (" +
                m_ws.prog_dir().string() + "). Without this file, QAN cannot run.",
            "", "Start QAN in the filing product's workstation directory (the one holding control.dbf),",
            "or make a workstation for a file room with:",
            "  qan-mkroom workstation DIR --fileroom ROOM",
            "and start QAN in DIR."});
    return refuse(2);
  }
  if (!m_ws.take_run_lock()) {
    inform(m_ws, "QAN CANNOT LOAD", {"QAN is unable to access a RUN-TIME file and cannot load."},
           Icon::Error);
    return refuse();
  }
  if (installed_in_wrong_place(m_ws.prog_dir())) {
    inform(m_ws, " QAN IS INSTALLED IN THE WRONG PLACE ",
           {" QAN is not installed in the WorkStation location. ",
            " Please uninstall QAN and reinstall into the WorkStation location. "});
    return refuse();
  }
  // initial_fileroom sets the status to 2 when no display is available. A cancelled pick leaves
  // the 0 set at the top of main_program. Passing the member on keeps the two apart.
  if (!initial_fileroom()) return refuse(m_refusal_status);

  // Drops values from an earlier start before the loader and get_qan_props fill them again.
  m_ws.qan_props = QanProperties{};

  if (!m_ws.control() && m_ws.tables().has_table("control")) m_ws.tables().open("control");
  if (!m_ws.control()) {
    inform(m_ws, " QAN PROGRAM WILL END NOW ",
           {"A control file used by QAN cannot be found in the current program directory (" +
            m_ws.prog_dir().string() + "). Without this file, QAN cannot run."});
    return refuse();
  }

  // Row sources for the accounting page's lists until the loader fills them.
  for (const char* name : {"qb_fld_list_curs", "qb_drw_list_curs", "autofolders_curs", "drawertypes_curs",
                           "foldertypes_curs", "QB_folders_curs", "field_list_curs"}) {
    LookupList l;
    l.columns = {"f1"};
    m_ws.lists[name] = std::move(l);
  }
  return true;
}

// Returns true with a usable directory remembered on disk. The remembered one is checked only for
// existence; a newly picked one must also pass check_picked_fileroom.
bool StartUp::initial_fileroom() {
  std::string saved = fileroom_text(m_ws.read_saved_fileroom());
  if (!saved.empty() && pfs::is_directory(saved)) return true;

  if (!m_ws.ui().interactive()) {
    // Nobody can pick one: say what is missing and how to set it. The
    // remembered path is kept for when its drive is back.
    const std::string file(kSavedFileroomFile);
    inform(m_ws, " NO FILEROOM SELECTED ",
           {saved.empty() ? " No File Room is remembered in " + file + ", "
                          : " The File Room remembered in " + file + " (\"" + saved + "\") is not there, ",
            " and without a display no File Room can be picked. ", "",
            " Start QAN once with a display to pick the File Room, ",
            " or write the File Room's directory into " + file + " here, ",
            " or make a new workstation for a File Room with: ",
            "   qan-mkroom workstation DIR --fileroom ROOM ", "",
            "         Program will end now.... "},
           Icon::Error);
    m_refusal_status = 2;
    return false;
  }

  // A refused directory brings the picker up again; only an accepted directory or a cancelled pick
  // leaves the loop.
  for (;;) {
    auto chosen = m_ws.ui().pick_folder(
        {m_ws.prog_dir().string(), "Select Initial File Room", "Select FileRoom", true});
    std::string dir = chosen ? fileroom_text(*chosen) : std::string();
    if (dir.empty()) {
      inform(m_ws, " NO FILEROOM SELECTED ",
             {" No Directory selected. (User cancelled.) ", "         Program will end now.... "});
      // Cancelling also forgets the remembered path, unlike the case without a display above.
      m_ws.write_saved_fileroom("");
      return false;
    }
    if (auto refusal = check_picked_fileroom(dir, dir)) {
      inform(m_ws, refusal->title, refusal->lines);
      continue;
    }
    m_ws.write_saved_fileroom(dir);
    return true;
  }
}

// Needs main_program to have succeeded. It sets p.work_dir, from which init builds its file paths.
bool StartUp::load(MainProps& p) {
  p.load_fail = false;
  p.prog_dir = m_ws.prog_dir();
  if (m_ws.tables().has_table("QAN_event_log") && !m_ws.event_log()) {
    m_ws.tables().open("QAN_event_log", xbase::OpenMode::Exclusive);
  }
  p.work_dir = m_ws.work_dir();
  std::error_code ec;
  // The error_code form reports a failure in ec instead of throwing.
  std::filesystem::create_directories(p.work_dir, ec);
  m_ws.ui().show_notice({" Checking files.  Please wait.....", std::nullopt});

  // Normally the lock is still held from main_program; opening the run table exclusively is a
  // second attempt at getting it.
  if (!m_ws.holds_run_lock() && m_ws.tables().has_table(qan_is_running_layout().name)) {
    m_ws.tables().open(qan_is_running_layout().name, xbase::OpenMode::Exclusive);
  }
  if (!m_ws.holds_run_lock()) {
    m_ws.ui().clear_notice();
    inform(m_ws, " QAN PROGRAM WILL END NOW ",
           {"QAN is unable to gain exclusive use of a RUN file. QAN may already be running."},
           Icon::Error);
    p.load_fail = true;
    m_ws.close_all();
    return false;
  }
  // What a killed run left: its work copies and its converters' scratch
  // folders (the run lock says no other run of this workstation is using them).
  pfs::empty_directory(p.work_dir);
  remove_run_temporaries(m_ws.prog_dir());
  platform::process::remove_stale_scratch();
  if (!m_ws.control()) m_ws.tables().open("control");
  brova_qan_load_tables(m_ws, "");
  m_ws.ui().clear_notice();
  // Checked only after the loader has run, since main_program reset the properties.
  if (m_ws.qan_props.fileroom.empty()) {
    inform(m_ws, " QAN PROGRAM WILL END NOW ",
           {"QAN 4.0 is unable to continue at this time, ", "because the File Room pointer is empty.  ",
            "Please start QAN 4.0 again and select a valid File Room, "});
    m_ws.write_saved_fileroom("");
    return false;
  }
  return true;
}

// Returns the text to show as the current file room, which may be the placeholder when none is
// known. Must follow load, because the paths below are built on p.work_dir.
std::string StartUp::init(MainProps& p) {
  p.new_file = p.work_dir / "batch.tif";
  p.ocr_file = p.work_dir / "ocr_file.tif";
  p.temp_file = p.work_dir / "temp_image.tif";
  p.load_file.clear();
  p.defdrawer = p.deffolder = "UNKNOWN";
  p.title_from_name.clear();
  p.qb_editmode = "SHOW";
  p.qb_addto = 0;

  get_qan_props(m_ws, &p);
  p.ar_defdrawer = {"UNKNOWN"};
  p.ar_deffolder = {"UNKNOWN"};

  // The monitored file rooms whose drive is there, in path order.
  std::vector<std::string> rooms;
  // An error while reading the list does not stop the start: the rooms gathered so far are kept,
  // though the sort is then skipped.
  drop_errors([&] {
    auto* drum = m_ws.tables().get("qan_drum");
    if (!drum) drum = m_ws.tables().open("qan_drum", xbase::OpenMode::Exclusive);
    if (!drum) return;
    drum->scan([&](const xbase::Record& r) {
      std::string room = trim(r.text("fileroom"));
      if (!room.empty() && std::filesystem::path(room).is_absolute() && m_ws.drive_connected(room)) {
        rooms.push_back(room);
      }
      // True asks the scan for the next row, so one room that is not connected does not end the
      // list.
      return true;
    });
    std::sort(rooms.begin(), rooms.end());
  });
  // What killed writers left in the rooms' data folders.
  for (const auto& room : rooms) drop_errors([&] { records::remove_dead_archive_staging(room); });
  // From here on rooms has at least one entry, which makes the rooms.front() below valid. With no
  // monitored room, the entry is the remembered directory, or the placeholder if that is gone.
  if (rooms.empty()) {
    std::string saved = m_ws.read_saved_fileroom();
    rooms.push_back(!saved.empty() && pfs::is_directory(saved) ? saved : "(No filerooms selected yet)");
  }
  LookupList cur;
  cur.columns = {"fileroom"};
  for (const auto& r : rooms) cur.rows.push_back({r});
  m_ws.lists["cur_qan_drum"] = std::move(cur);
  p.ar_qan_drum = rooms;

  m_ws.ocr_engine = p.ocr_engine = set_ocr_engine();

  std::string shown = rooms.front();
  const std::string current = fileroom_text(m_ws.qan_props.fileroom);
  // The current file room is preferred when it is in the list, compared without regard to letter
  // case. Otherwise the first in path order is shown: with rooms /a and /b and current /B, the
  // result is /b.
  for (const auto& r : rooms) {
    if (pfs::iequals(fileroom_text(r), current)) {
      shown = r;
      break;
    }
  }
  if (!pfs::is_directory(shown)) return shown;  // "(No filerooms selected yet)"
  shown = fileroom_text(shown);
  // The second load of the run: load passed an empty name, and this one passes the room that will
  // be shown.
  brova_qan_load_tables(m_ws, shown);
  p.defdrawer = p.deffolder = "UNKNOWN";
  return shown;
}

void StartUp::exit_button(MainProps& p) {
  if (!p.work_dir.empty()) pfs::empty_directory(p.work_dir);
  // The file room is remembered only when one of these program files is in the directory; the
  // settings below are saved either way.
  if (pfs::has_name(m_ws.prog_dir(), "qan4.exe") || pfs::has_name(m_ws.prog_dir(), "korvane_qan4.exe")) {
    m_ws.write_saved_fileroom(m_ws.qan_props.fileroom);
  }
  update_qan_props(m_ws);
  release_ocr_engine();
}

// Handling goes off first, as in refuse, so closing raises no error messages.
void StartUp::finish() {
  m_ws.errors().set_enabled(false);
  m_ws.close_all();
}

// The choice is stored in both the workstation and the properties, so the two copies agree.
int set_ocr_engine(imaging::OcrEngines& engines, Workstation& ws, records::MainProps& props) {
  const int choice = engines.set_ocr_engine(&ws.ui());
  ws.ocr_engine = choice;
  props.ocr_engine = choice;
  return choice;
}

}  // namespace engine
