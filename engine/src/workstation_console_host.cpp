#include "engine/event_log.h"
#include "engine/workstation_console_host.h"

#include <algorithm>
#include <optional>
#include <set>

#include "records/event_log.h"
#include "records/file_room.h"
#include "imaging/doc_print.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_later.h"
#include "imaging/resolution.h"
#include "imaging/view_conversion.h"
#include "imaging/searchable_pdf.h"
#include "filing/process_later.h"
#include "records/text.h"
#include "records/program_tables.h"
#include "records/room_context.h"
#include "engine/settings.h"
#include "engine/start_up.h"
#include "filing/web_returns.h"
#include "engine/table_loader.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "provisioning/drawer_lists.h"
#include "provisioning/index_files.h"
#include "provisioning/qb_import.h"
#include "records/special_drawers.h"
#include "imaging/resolution.h"
#include "recognition/batch.h"
#include "platform/image/pdf_pages.h"
#include "recognition/auto_merge.h"
#include "recognition/razevodor.h"
#include "recognition/zone_templates.h"

using filing::LaterWork;
using filing::SweepDirectory;
using filing::WebDirectory;
using filing::process_later;
using filing::process_web;
using records::FileRoom;
using records::MainProps;
using records::RoomContext;
using records::fileroom_text;
using records::kProcessLaterTable;
using records::upper_case;

namespace engine {
namespace {

namespace fs = platform::fs;

// Korvane's tables a visit opens, in this order.
constexpr std::string_view kRoomTables[] = {"scontrol", "folders", "accounts", "imagedata",
                                            "fairies",  "wands",   "dflags",   "mainloag",
                                            "mainwkf",  "ddfmaster", "templates"};

// A table bound to a file room's container `mainscan.dbc`, or the container
// itself.
bool in_room_container(const xbase::Table& t) {
  // The container is known by its own file name, a table bound to it by the backlink it carries.
  // Both tests ignore case.
  if (fs::iequals(t.path().filename().string(), "mainscan.dbc")) return true;
  return upper_case(t.backlink()).find("MAINSCAN.DBC") != std::string::npos;
}

// The distinct names of `filestruc` whose place is the file room ("FR");
// nothing when the room has no such table.
std::optional<std::vector<std::string>> room_tables_listed(const std::string& room) {
  // No list and an empty list are different answers: only nullopt makes open_close fall back on
  // its two fixed names.
  std::optional<std::filesystem::path> file = fs::find_name(room, "filestruc.dbf");
  if (!file) return std::nullopt;
  std::vector<std::string> names;
  try {
    auto t = xbase::Table::open(*file, xbase::OpenMode::Shared);
    t->scan([&](const xbase::Record& r) {
      std::string loc = upper_case(r.text("fs_loc"));
      while (!loc.empty() && loc.front() == ' ') loc.erase(0, 1);
      std::string name = r.text("fs_name");
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      if (loc != "FR" || name.empty()) return true;
      // Names that differ only in case count as one; the first spelling met is kept.
      if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return fs::iequals(n, name); }))
        names.push_back(name);
      return true;
    });
  } catch (const std::exception&) {
    // An unreadable list names what was read before the failure.
  }
  return names;
}

// Accepts the listed spellings exactly. Anything else is false, including an empty field, "TRUE"
// and "yes".
bool truthy(const xbase::Record& r, std::string_view field) {
  std::string t = r.text(field);
  return t == "T" || t == "t" || t == "Y" || t == "y" || t == "1" || t == "true";
}

}  // namespace

// The status object gets a function, not a list, so qan_drum is read whenever the rooms are asked
// for and rows added or deleted since construction are taken into account.
WorkstationConsoleHost::WorkstationConsoleHost(Workstation& ws, MainProps& main, ConsoleModel& model)
    : m_ws(ws), m_main(main), m_model(model), m_status([this] {
        std::vector<std::string> rooms;
        for (const DrumRow& r : drum_rows())
          if (!r.deleted) rooms.push_back(r.fileroom);
        return rooms;
      }, ws.ui()) {}

WorkstationConsoleHost::~WorkstationConsoleHost() = default;

bool WorkstationConsoleHost::settings_open() { return m_ws.settings() != nullptr; }

void WorkstationConsoleHost::open_settings() {
  m_ws.tables().open("save_qan_settings", xbase::OpenMode::Shared);
}

void WorkstationConsoleHost::get_qan_props() { engine::get_qan_props(m_ws, &m_main); }

void WorkstationConsoleHost::load_tables(const std::string& fileroom) {
  brova_qan_load_tables(m_ws, fileroom);
  // Both defaults are put back on every load, so a drawer or folder of the previous room does not
  // carry over.
  m_main.defdrawer = m_main.deffolder = "UNKNOWN";
}

// OPEN first closes what CLOSE would and then opens the room's tables anew; an empty word does
// nothing, and any other word is taken as the name of a single table to close. The verbs are
// matched without regard to case. The queue table is left out of both verbs, so a visit does not
// interrupt work on it.
void WorkstationConsoleHost::open_close(const std::string& fileroom, std::string_view what) {
  const std::string room = fileroom_text(fileroom);
  const std::string verb = upper_case(what);
  FileRoom& tables = m_ws.room();
  if (verb.empty()) return;
  if (verb != "OPEN" && verb != "CLOSE") {
    // One table by name.
    tables.close(what);
    return;
  }

  // Whichever room's container is open goes, with every table bound to it;
  // the run lock must outlast it.
  for (FileRoom* held : {&m_ws.room(), &m_ws.own_tables(), &m_ws.tables()}) {
    // All three sets are searched, since a table bound to a room's container may have been opened
    // through any of them. The container is recognised by name only, so tables of a room other
    // than the one asked for are closed as well.
    for (const std::string& alias : held->open_aliases()) {
      if (fs::iequals(alias, kProcessLaterTable)) continue;
      const xbase::Table* t = held->get(alias);
      if (!t || !in_room_container(*t)) continue;
      held->close(alias);
      // Asked after each close, so a lock lost along with a table is taken again at once and not
      // only after the whole loop.
      if (!m_ws.holds_run_lock()) m_ws.take_run_lock();
    }
  }

  // The room's own list of its tables names the free ones too.
  if (std::optional<std::vector<std::string>> listed = room_tables_listed(room)) {
    for (const std::string& name : *listed)
      if (!fs::iequals(name, kProcessLaterTable)) tables.close(name);
  } else {
    // Without the room's own list, these two are the free tables closed by name.
    tables.close("ddfmaster");
    tables.close("ddfdoc");
  }
  if (verb != "OPEN") return;

  // Moving to another room lets go of what is still held from the last one;
  // the same room keeps its queue open.
  if (!fs::iequals(tables.path_text(), room)) tables.set_path(room);
  // A table the room does not have is passed over silently. One that exists but cannot be opened
  // is logged as an error, and the loop goes on so the remaining tables are still opened.
  for (std::string_view name : kRoomTables) {
    if (!tables.has_table(name)) continue;
    std::string why;
    if (!tables.open(name, xbase::OpenMode::Shared, {}, &why))
      engine::log_qan_event(m_ws, room, "E", "Unable to open file: " + std::string(name) + " (" + why + ")", 0);
  }
}

void WorkstationConsoleHost::close_all_but_run_lock() { m_ws.close_all_but_run_lock(); }

void WorkstationConsoleHost::log_qan_event(const std::string& fileroom, std::string_view code,
                                           const std::string& text, long found) {
  engine::log_qan_event(m_ws, fileroom, code, text, found);
}

// Counterpart of open_visit_tables; the settings table and the room's other tables stay open.
void WorkstationConsoleHost::close_visit_tables() {
  m_ws.tables().close("cur_ses");
  m_ws.room().close("process_later");
}

void WorkstationConsoleHost::open_visit_tables(const std::string& fileroom) {
  m_ws.tables().open("cur_ses", xbase::OpenMode::Shared, "save_qan_settings");
  FileRoom& room = m_ws.room();
  // The path is set only when there is none. Moving from one room to another is left to
  // open_close, so this call does not switch a room already in hand.
  if (room.path().empty()) room.set_path(fileroom_text(fileroom));
  if (!room.is_open("process_later") && room.has_table("process_later"))
    room.open("process_later", xbase::OpenMode::Shared);
}

void WorkstationConsoleHost::close_process_later() { m_ws.room().close("process_later"); }

// The priority falls back to 1 when the table is not open, has no record, or holds text that stoi
// cannot read or fit into an int.
int WorkstationConsoleHost::cur_ses_priority() {
  xbase::Table* t = m_ws.tables().get("cur_ses");
  if (!t || t->record_count() == 0) return 1;
  try {
    return std::stoi(t->read(1).text("priority"));
  } catch (...) {
    return 1;
  }
}

// The table is closed before the read, so the row comes from a fresh open, and closed again
// afterwards, so it is not held between calls. Without a table or a record the flags keep their
// defaults.
ControlFlags WorkstationConsoleHost::read_control() {
  ControlFlags flags;
  m_ws.tables().close("control");
  xbase::Table* t = m_ws.tables().open("control", xbase::OpenMode::Shared);
  if (t && t->record_count() > 0) {
    xbase::Record r = t->read(1);
    flags.compname = r.text("compname");
    flags.ocr = truthy(r, "ocr");
    flags.ocr_one = truthy(r, "ocrone");
  }
  m_ws.tables().close("control");
  return flags;
}

std::filesystem::path WorkstationConsoleHost::prog_dir() { return m_ws.prog_dir(); }

void WorkstationConsoleHost::update_qan_props() { engine::update_qan_props(m_ws); }

void WorkstationConsoleHost::close_settings() { m_ws.tables().close("save_qan_settings"); }

// The settings live in record 1. With the table closed or empty the write is dropped without a
// message, so open_settings has to come first.
void WorkstationConsoleHost::write_setting(SettingField field, const std::string& text) {
  xbase::Table* t = m_ws.settings();
  if (!t || t->record_count() == 0) return;
  t->replace(1, {{std::string(setting_field_name(field)), xbase::Value(text)}});
}

void WorkstationConsoleHost::write_setting(SettingField field, long value) {
  xbase::Table* t = m_ws.settings();
  if (!t || t->record_count() == 0) return;
  t->replace(1, {{std::string(setting_field_name(field)), xbase::Value(value)}});
}

// An empty text can mean a closed table, an empty table or a blank field.
std::string WorkstationConsoleHost::settings_row_fileroom() {
  xbase::Table* t = m_ws.settings();
  if (!t || t->record_count() == 0) return "";
  return t->read(1).text("fileroom");
}

// Accepts a path only when it is neither blank nor "/", holds MAINSCAN.DBC and does not hold
// CONTROL.DBF; a directory with both files is refused. On refusal it shows a message, asks for the
// window to be closed and returns false.
bool WorkstationConsoleHost::set_fr_loc(const std::string& fileroom) {
  const std::string path = fileroom_text(fileroom);
  // Cleared before the checks, so a refused path leaves no earlier room in force.
  m_ws.qan_props.fileroom.clear();
  if (path.empty() || path == "/" || fs::has_name(path, "CONTROL.DBF") || !fs::has_name(path, "MAINSCAN.DBC")) {
    std::string name = "Korvane";
    if (auto sig = fs::find_name(m_ws.prog_dir(), "korvane.sig")) {
      std::string text;
      if (fs::read_file(*sig, text)) {
        std::string cleaned;
        // Line ends are dropped wherever they stand, blanks only at the two ends: "  My Office
        // \r\n" becomes "My Office". The name is used in the message for a blank path.
        for (char c : text)
          if (c != '\r' && c != '\n') cleaned += c;
        while (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();
        while (!cleaned.empty() && cleaned.front() == ' ') cleaned.erase(0, 1);
        name = cleaned;
      }
    }
    platform::Message box;
    if (path.empty() || path == "/") {
      box.title = " PROGRAM WILL END NOW ";
      box.text = platform::message_lines({" QAN is unable to continue at this time, ",
                                          "   because the File Room pointer is blank.  ",
                                          " Please start \"" + name + "\", select a File Room and exit, ",
                                          "   then restart QAN"});
    } else {
      box.title = " SELECTED DIRECTORY IS NOT A FILEROOM ";
      box.text = platform::message_lines({" QAN is unable to continue at this time, ",
                                          "   because \"" + path + "\" is not a File Room.  ",
                                          " Please select a File Room"});
    }
    m_ws.ui().message_box(box);
    close_window();
    return false;
  }
  m_ws.qan_props.fileroom = path;
  std::error_code ec;
  // The error code is not looked at, so a room whose data folder cannot be made is still accepted.
  if (!fs::find_name(path, "data")) std::filesystem::create_directory(std::filesystem::path(path) / "data", ec);
  return true;
}

// This and the other forwarding calls do nothing while their function is unset. connect_operations
// supplies this one and check_spec_op if they are still empty.
void WorkstationConsoleHost::init_tables(const std::string& fileroom) {
  if (init_tables_op) init_tables_op(fileroom);
}

void WorkstationConsoleHost::update_cursors() {
  if (update_cursors_op) update_cursors_op();
}

void WorkstationConsoleHost::check_spec(const std::string& fileroom) {
  if (check_spec_op) check_spec_op(fileroom);
}

// Opened exclusively on first use and then left open for later calls. When the open fails the
// result is null: drum_rows then gives an empty list, and appends and deletions are dropped.
xbase::Table* WorkstationConsoleHost::drum() {
  if (xbase::Table* t = m_ws.tables().get("qan_drum")) return t;
  return m_ws.tables().open("qan_drum", xbase::OpenMode::Exclusive);
}

std::vector<DrumRow> WorkstationConsoleHost::drum_rows() {
  std::vector<DrumRow> rows;
  xbase::Table* t = drum();
  if (!t) return rows;
  // Deleted rows are passed on with their flag set, so a caller that wants live rooms must filter,
  // as the list given to the status object does.
  t->scan(
      [&](const xbase::Record& r) {
        DrumRow row;
        try {
          row.drum_key = std::stol(r.text("drum_key"));
        } catch (...) {
          // A key that is no number becomes 0, and the row is still listed.
          row.drum_key = 0;
        }
        row.fileroom = r.text("fileroom");
        row.deleted = r.deleted();
        rows.push_back(std::move(row));
        return true;
      },
      true);
  return rows;
}

void WorkstationConsoleHost::drum_append(long key, const std::string& fileroom) {
  if (xbase::Table* t = drum())
    t->append({{"drum_key", xbase::Value(key)}, {"fileroom", xbase::Value(fileroom)}});
}

void WorkstationConsoleHost::drum_mark_deleted(long key) {
  xbase::Table* t = drum();
  if (!t) return;
  for (uint32_t recno : t->record_numbers()) {
    // Keys are compared as text, so 7 matches "7" but not "07". The loop does not stop at the
    // first match: each row with the key is marked.
    if (t->read(recno).text("drum_key") == std::to_string(key)) t->mark_deleted(recno);
  }
}

// The program directory comes first, then the folders of the program path in their order; the
// first hit wins. The folders are resolved against the program directory.
std::optional<std::filesystem::path> WorkstationConsoleHost::find_program_file(std::string_view name) {
  if (auto p = fs::find_name(m_ws.prog_dir(), name)) return p;
  for (const std::string& folder : main_prog_path()) {
    auto dir = fs::resolve_case(m_ws.prog_dir(), folder);
    if (auto p = fs::find_name(dir, name)) return p;
  }
  return std::nullopt;
}

void WorkstationConsoleHost::tmr_active_code() { m_status.tmr_active_code(m_model.system.run); }

void WorkstationConsoleHost::release_ocr_engine() {
  if (release_ocr_engine_op) release_ocr_engine_op();
}

void WorkstationConsoleHost::empty_work_dir() {
  if (fs::is_directory(m_ws.work_dir())) fs::empty_directory(m_ws.work_dir());
}

void WorkstationConsoleHost::close_window() {
  if (close_window_op) close_window_op();
}

bool WorkstationConsoleHost::load_fail() { return m_main.load_fail; }

void WorkstationConsoleHost::connect_operations(CycleOperations& ops, imaging::OcrEngines* ocr) {
  // Monitoring's start makes sure of the special-use drawers and folders.
  if (!check_spec_op) {
    check_spec_op = [this](const std::string& fileroom) {
      RoomContext ctx = room_context(m_ws, m_main);
      records::check_spec(ctx, fileroom);
    };
  }
  // Show and an added file room make the room's queue table when missing.
  if (!init_tables_op) init_tables_op = [](const std::string& fileroom) { records::init_tables(fileroom); };
  // Still to come: update_cursors_op (the look-up lists' rebuild).

  // The cycle's tasks. The queue's row kinds are worked by imaging
  // (`ocr_later`, `make_srch_pdf`) and recognition (`process_template`,
  // `batch_proc`): each joins `work` below.
  auto work = std::make_shared<LaterWork>();
  work->open_tables = [this](RoomContext& ctx) { open_close(ctx.room.path_text(), "OPEN"); };
  if (ocr) {
    m_doc_print = std::make_unique<imaging::DocPrint>(m_ws.ui());
    work->ocr_later = imaging::ocr_later_work(imaging::ocr_later_services(*ocr, *m_doc_print));
    work->make_srch_pdf = imaging::srch_pdf_work(*ocr);
    work->srch_pdf_ready = [ocr] { return ocr->ocr_engine() == 2 && ocr->library() != nullptr; };
  }
  // Zone templates, from "T" and "S" rows and at filing time.
  recognition::TemplateServices templates;
  // The zones of a page are read side by side by the engines' pool.
  if (ocr) templates.read_zones = recognition::pool_zone_reader([ocr] { return ocr->pool(); });
  templates.crt_pwt = [this] { return m_ws.qan_props.crt_pwt; };
  work->process_template = recognition::template_later_work(templates);
  // Batches of the drawer "BATCH" and "B" rows, read through the engines' pool.
  recognition::BatchServices batches;
  if (ocr) {
    batches.ocr_pool = [ocr] { return ocr->ocr_engine() != 0 ? ocr->pool() : nullptr; };
    batches.check_resolution = [](RoomContext& ctx) { return imaging::check_resolution(ctx); };
  }
  batches.settings = [this] {
    const QanProperties& p = m_ws.qan_props;
    return recognition::BatchSettings{p.batch_ind, p.leader_pages().batch == kDropLeaderPage, p.crt_pwt};
  };
  work->batch_proc = recognition::batch_work(batches);
  ops.process_later = [this, work](std::string_view when) {
    RoomContext ctx = room_context(m_ws, m_main);
    return process_later(ctx, *work, when);
  };

  // Drawer lists of the auto-drawer directories.
  ops.get_auto_drawers = [this] {
    RoomContext ctx = room_context(m_ws, m_main);
    provisioning::DrawerListSetup setup{&m_ws.own_tables(), find_program_file(provisioning::kImportLayoutList),
                                        m_filing ? &m_filing->services.reported : nullptr};
    return provisioning::get_auto_drawers(ctx, setup);
  };
  // Index files of the auto-index directories; their documents take the
  // filing road's services.
  ops.get_auto_index = [this] {
    RoomContext ctx = room_context(m_ws, m_main);
    provisioning::IndexFileSetup setup;
    setup.own_tables = &m_ws.own_tables();
    setup.filing = m_filing ? &m_filing->services : nullptr;
    setup.create_with_templates = m_ws.qan_props.crt_pwt == 1;
    return provisioning::get_auto_index(ctx, setup);
  };

  // Filing: the sweep directories and the customer step.
  m_filing = std::make_unique<FilingRoad>(m_ws, m_main);
  if (ocr) {
    m_filing->services.get_ocrtext = [ocr](const std::filesystem::path& page) { return ocr->get_ocrtext(page); };
    m_filing->services.ocr_pool = ocr->pool();
    // Web returns replace a stored document's raw copy and view, then read it
    // again as the web directory's OCR choice says.
    auto web = std::make_shared<imaging::OcrLaterServices>(imaging::ocr_later_services(*ocr, *m_doc_print));
    m_filing->services.process_web = [web](RoomContext& ctx, const SweepDirectory& row, const std::string& dir,
                                          const std::string& name) {
      return process_web(ctx, *web, ctx.fileroom_as_held(), dir, name, WebDirectory{row.ocr_desc, row.page_x, row.page_y});
    };
  }
  m_filing->services.process_template = [templates](RoomContext& ctx, uint32_t recno, int64_t id,
                                                     const std::string& name, const std::string& choice) {
    return recognition::process_template(ctx, templates, recno, id, name, choice);
  };
  m_filing->plug_into(ops);

  // RazevOdor: scans split, recognised by the room's rules and filed.
  auto razev = std::make_shared<recognition::RazevOdorServices>();
  razev->templates = templates;
  razev->leader_choice = [this] { return m_ws.qan_props.donotadd2; };
  if (ocr) {
    razev->get_ocrtext = [ocr](const std::filesystem::path& page) { return ocr->get_ocrtext(page); };
    razev->read_zones = templates.read_zones;
    razev->convert_image = [this](RoomContext& ctx) { return imaging::convert_image(ctx, *m_doc_print); };
    razev->check_resolution = [](RoomContext& ctx) { return imaging::check_resolution(ctx); };
  }
  ops.razevodor = [this, razev] {
    RoomContext ctx = room_context(m_ws, m_main);
    return recognition::razevodor(ctx, *razev);
  };

  // The accounting package's lists, through the bridge's message folder.
  // A room whose list table another workstation holds is named once a run,
  // not in every cycle.
  auto qb_reported = std::make_shared<std::set<std::string>>();
  ops.import_qb = [this, qb_reported]() -> std::string {
    RoomContext ctx = room_context(m_ws, m_main);
    const std::filesystem::path bridge = m_ws.prog_dir() / std::string(provisioning::kQbBridgeFolder);
    provisioning::QbImportServices services;
    services.transport = [this, bridge]() -> std::unique_ptr<platform::accounting::Transport> {
      return std::make_unique<platform::accounting::FolderTransport>(bridge, m_ws.clock());
    };
    std::string answer = provisioning::import_qb(ctx, m_ws.own_tables(), m_ws.tables(), services);
    if (answer.rfind("Unable to access QAN_QB_LIST", 0) == 0 &&
        !qb_reported->insert(ctx.room.path_text()).second)
      return "";
    return answer;
  };

  // Auto-merge: inbox pages appended to the stored documents they name.
  auto merge = std::make_shared<recognition::MergeServices>();
  if (ocr) {
    merge->get_ocrtext = [ocr](const std::filesystem::path& page) { return ocr->get_ocrtext(page); };
    merge->check_resolution = [](RoomContext& ctx) { return imaging::check_resolution(ctx); };
  }
  merge->reread_merged = [this] {
    const ControlFlags flags = read_control();
    return flags.ocr && !flags.ocr_one;
  };
  merge->tiff_to_pdf = [](const std::filesystem::path& tiff, const std::filesystem::path& pdf) {
    return platform::image::tiff_to_pdf(tiff, pdf);
  };
  ops.automerge = [this, merge, ocr] {
    // The run's pool is made on its first use.
    if (ocr && !merge->pool) merge->pool = ocr->pool();
    RoomContext ctx = room_context(m_ws, m_main);
    recognition::automerge(ctx, *merge);
    return std::string();
  };

}

}  // namespace engine
