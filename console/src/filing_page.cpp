/*
 * Lists the sweep directories held in the `newdirlist` table and runs the panel that adds, edits
 * or deletes one of them. Control state lives in `view`, while the row being edited lives in
 * `m_ws.o_record`; click_new and click_modify prepare both before the panel opens. The handlers
 * for single controls then adjust the two, apply the rules that depend on the new choice and call
 * changed(). Nothing reaches the table until click_save, which checks the controls, completes the
 * record from them and replaces the stored row. Drawers, folders and a template's document type
 * come from the current room's tables, and the other room lists from those cached in `m_ws.lists`.
 */
#include "console/filing_page.h"

#include <algorithm>
#include <filesystem>

#include "console/directory_picker.h"
#include "console/lookup_lists.h"
#include "engine/error_handler.h"
#include "records/field_values.h"
#include "records/file_room.h"
#include "records/program_tables.h"
#include "engine/table_loader.h"
#include "engine/workstation.h"
#include "platform/fs/names.h"
#include "xbase/table.h"

using engine::ConsoleModel;
using engine::Page;
using engine::Workstation;
using engine::kOcrChoices;
using engine::route_errors;
using records::LookupList;
using records::blank_row;
using records::fileroom_text;
using records::key_text;
using records::newdirlist_layout;
using records::trim;
using records::upper;

namespace console {

// read_grid walks this array to build a row, so the order here is also the order of the cells in
// `view.grid`. The second member is the `newdirlist` field that the cell is read from and must
// match the table.
const GridColumn kDirlistColumns[16] = {
    {"Directory to sweep", "sweep_dir", 200}, {"Template (override)", "templ_desc", 60},
    {"T.Proc. Later?", "tmplt_ltr", 40},      {"Use Name?", "fn_desc", 34},
    {"Drawer", "drawer", 80},                 {"Folder", "folder", 80},
    {"Drawer Type", "drt_desc", 50},          {"Folder Type", "flt_desc", 50},
    {"Create/ Misfile", "crt_mis", 40},       {"OCR", "ocr_desc", 70},
    {"pg X", "page_x", 26},                   {"pg Y", "page_y", 26},
    {"Doc Type", "ddf_desc", 50},             {"WorkFlow Assigned", "wkf_desc", 50},
    {"OCR file Ext", "ocr_ext", 30},          {"Over- write", "over_write", 40},
};

namespace {

namespace pfs = platform::fs;

constexpr int kFilingPage = static_cast<int>(Page::filing);

// The room's own folder name: the last component of its path.
std::string room_name(const std::string& fileroom) {
  // The separators must go first, because filename() is empty for a path that ends in one:
  // "/rooms/main/" would give "" instead of "main".
  std::string d = trim(fileroom);
  while (!d.empty() && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  return std::filesystem::path(d).filename().string();
}

}  // namespace

FilingPage::FilingPage(Workstation& ws, ConsoleModel& model) : m_ws(ws), m_model(model) {
  // The three boxes filled here have fixed rows that do not depend on the room, so fill_lists
  // leaves them alone.
  view.crt_mis.fill_pairs({{"N", "N/A"}, {"C", "Create"}, {"M", "Misfile"}});
  // The row order matters: click_modify selects by index, taking 0 as No and 1 as Yes.
  view.tmplt_ltr.fill_pairs({{"No", "No", "(will process during QAN time frame)"},
                             {"Yes", "Yes", "(will process during BATCH processing time frame)"}});
  view.ocr_ext.fill({"", "ADD", "CSV", "EDIT", "HTM", "HTML", "OCR", "TXT"});
}

// The table is looked up again on each call, and callers must be ready for null.
xbase::Table* FilingPage::table() { return m_ws.own_tables().get("newdirlist"); }

// Field names match without regard to case. An unknown field reads as empty text, so callers
// cannot tell it from a blank one.
std::string FilingPage::rec_text(std::string_view field) const {
  for (const auto& [name, v] : m_ws.o_record)
    if (pfs::iequals(name, field)) return shown_value(v);
  return "";
}

int64_t FilingPage::rec_int(std::string_view field) const { return number_in(rec_text(field)); }

// Overwrites the field when the record has it and appends it otherwise. The whole record is handed
// to replace() on save, so a misspelt name here would travel along as an extra field.
void FilingPage::rec_set(std::string_view field, xbase::Value v) {
  for (auto& [name, value] : m_ws.o_record)
    if (pfs::iequals(name, field)) {
      value = std::move(v);
      return;
    }
  m_ws.o_record.emplace_back(std::string(field), std::move(v));
}

// The layout is worked out before the callback runs, so the listener sees visibility flags that
// match the current choices.
void FilingPage::changed() {
  layout();
  if (on_changed) on_changed();
}

// The focus moves once the message box has returned, which puts the user on the control that needs
// attention. click_save leaves through this method when a check fails.
void FilingPage::info(std::string title, std::vector<std::string> lines, std::string focus) {
  platform::Message m;
  m.icon = platform::Icon::Information;
  m.title = std::move(title);
  m.text = platform::message_lines(lines);
  m_ws.ui().message_box(m);
  view.focus = std::move(focus);
}

// Refills the boxes from the cached lists without reading a room table, so the rows are as fresh
// as the last build_lookup_lists run.
void FilingPage::fill_lists() {
  auto list = [&](std::string_view name) -> const LookupList& {
    // The lambda returns a reference, so a missing list needs an empty one that outlives the call.
    static const LookupList empty;
    auto it = m_ws.lists.find(std::string(name));
    return it == m_ws.lists.end() ? empty : it->second;
  };
  // The selection is carried over by value, not by index, because a refill can move rows: a
  // template at row 2 may be at row 3 after another is added. The value has to be read before
  // fill() replaces the rows.
  auto keep = [](ChoiceBox& box, auto&& fill) {
    const std::string v = box.value();
    const bool had = box.index >= 0;
    fill();
    if (had) box.show_value(v);
  };
  keep(view.drawer_type, [&] { view.drawer_type.fill(list(kCurDrawertypes), {"drt_desc"}, "drt_id"); });
  keep(view.folder_type, [&] { view.folder_type.fill(list(kCurFoldertypes), {"flt_desc"}, "flt_id"); });
  keep(view.doctype, [&] { view.doctype.fill(list(kCurDdfmaster), {"ddf_doc"}, "ddf_id"); });
  keep(view.workflow, [&] { view.workflow.fill(list(kCurMainwkf), {"wkfdesc", "supervisor"}, "wkfid"); });
  keep(view.templ, [&] { view.templ.fill(list(kCurTemplates), {"tmpltname"}, "tmpltname"); });
  keep(view.ocr, [&] {
    std::vector<std::string> choices;
    for (auto c : kOcrChoices) choices.emplace_back(c);
    view.ocr.fill(choices);
  });
}

// Rebuilds the grid and keeps the selection on the same record, not the same row. With records 4,
// 7 and 9 listed and 9 selected, a list that comes back as 4 and 9 moves `current` from 2 to 1.
// Record numbers start at 1, so 0 can stand for no earlier selection.
void FilingPage::read_grid() {
  const uint32_t was = view.current >= 0 && view.current < static_cast<int>(view.grid_recno.size())
                           ? view.grid_recno[static_cast<size_t>(view.current)]
                           : 0;
  // The two vectors run in parallel: `grid_recno[i]` is the record behind `grid[i]`. Both are
  // cleared and filled together, and edits and deletes depend on that.
  view.grid.clear();
  view.grid_recno.clear();
  if (xbase::Table* t = table()) {
    t->scan([&](const xbase::Record& r) {
      std::vector<std::string> row;
      for (const auto& c : kDirlistColumns) row.push_back(shown_value(r.get(c.field)));
      view.grid.push_back(std::move(row));
      view.grid_recno.push_back(r.recno());
      return true;
    });
  }
  // The first row is the fallback when the earlier record is no longer listed; -1 means an empty
  // grid.
  view.current = view.grid.empty() ? -1 : 0;
  for (size_t i = 0; i < view.grid_recno.size(); ++i)
    if (view.grid_recno[i] == was) view.current = static_cast<int>(i);
}

void FilingPage::refresh_buttons() {
  view.modify_enabled = view.delete_enabled = table() != nullptr && view.current >= 0;
}

void FilingPage::refresh() {
  view.fileroom = m_ws.qan_props.fileroom;
  fill_lists();
  // Must run before refresh_buttons, which tests the selection that read_grid sets.
  read_grid();
  refresh_buttons();
  changed();
}

void FilingPage::select_row(int row) {
  if (view.panel.open) return;  // the list cannot be entered while a panel is open
  if (row >= 0 && row < static_cast<int>(view.grid.size())) view.current = row;
  refresh_buttons();
  changed();
}

void FilingPage::copy_current_row() {
  // Starting from a blank row means a field that is null in the table keeps its blank default, and
  // an early return leaves nothing behind from an earlier edit.
  m_ws.o_record = blank_row(newdirlist_layout());
  xbase::Table* t = table();
  if (!t || view.current < 0) return;
  xbase::Record r = t->read(view.grid_recno[static_cast<size_t>(view.current)]);
  for (auto& [name, value] : m_ws.o_record) {
    xbase::Value v = r.get(name);
    // Stored text is padded to the field width; trimming lets later comparisons such as `crt_mis`
    // against "N" match.
    if (auto* s = std::get_if<std::string>(&v)) v = trim(*s);
    if (!std::holds_alternative<xbase::Null>(v)) value = std::move(v);
  }
}

// An empty box and the explicit "none" row both count as no template.
bool FilingPage::template_chosen() const {
  const std::string t = key_text(view.templ.text());
  return !t.empty() && t != kNone;
}

// Selects an OCR choice and resets the page range to that choice's preset, discarding typed pages.
// The record gets the text read back from the box, so it holds what is shown. The pages stay in
// `view` until click_save copies them.
void FilingPage::set_ocr(std::string_view text, bool lock) {
  view.ocr.show_text(text);
  rec_set("ocr_desc", view.ocr.text());
  auto [x, y] = ocr_preset_pages(view.ocr.text());
  view.page_x = std::to_string(x);
  view.page_y = std::to_string(y);
  view.ocr.locked = lock;
}

// The user's choice is remembered on the first forcing only. Going from a BATCH drawer straight to
// AUTO-MERGE forces "NO" and then "ALL PAGES"; without the test, release_ocr would bring back the
// forced "NO" instead of what the user had picked.
void FilingPage::force_ocr(std::string_view text) {
  if (!m_ocr_before_forced) m_ocr_before_forced = OcrChoice{view.ocr.text(), view.page_x, view.page_y};
  set_ocr(text, true);
}

// Undoes force_ocr. When nothing was forced it just unlocks the box and leaves the choice as it
// is.
void FilingPage::release_ocr() {
  view.ocr.locked = false;
  if (!m_ocr_before_forced) return;
  const OcrChoice before = std::move(*m_ocr_before_forced);
  // Emptied so that the next forcing remembers the choice made by then, not this old one.
  m_ocr_before_forced.reset();
  view.ocr.show_text(before.text);
  rec_set("ocr_desc", view.ocr.text());
  // The saved pages are put back directly. Going through set_ocr would replace a typed range with
  // the preset.
  view.page_x = before.page_x;
  view.page_y = before.page_y;
}

// Works from the record, not the boxes, so the caller has to store drawer and folder first, as
// update_cursors does. BATCH needs both names to match, whereas AUTO-MERGE is enough by itself and
// sets the folder too.
void FilingPage::special_drawer_rule() {
  if (view.from_name) {
    release_ocr();
    return;
  }
  const std::string drawer = rec_text("drawer");
  if (same_text(drawer, "BATCH") && same_text(rec_text("folder"), "BATCH")) {
    force_ocr("NO");
  } else if (same_text(drawer, "AUTO-MERGE")) {
    rec_set("folder", std::string("SAVE HERE"));
    view.folder.show_value("SAVE HERE");
    force_ocr("ALL PAGES");
    view.focus = "cbo_template";
  } else {
    release_ocr();
  }
}

// For "CBO_FOLDER" this rebuilds the drawer and folder boxes from the room's tables; another mode
// goes to build_lookup_lists, and the boxes are refilled only if it knows that mode.
void FilingPage::update_cursors(std::string_view mode_text) {
  const std::string mode = upper(trim(mode_text));
  if (mode != "CBO_FOLDER") {
    if (build_lookup_lists(m_ws, mode)) fill_lists();
    return;
  }
  xbase::Table* folders = room_table(m_ws, "folders");
  xbase::Table* accounts = room_table(m_ws, "accounts");
  const std::vector<std::string> ids = drawer_ids(folders);
  // Read before the refill, which replaces the rows the text comes from.
  const std::string shown = view.drawer.text();
  view.drawer.fill(ids);
  view.drawer.show_value(shown);
  std::string drawer = trim(shown);
  // With no drawer shown, the folders of the first drawer in sorted order are gathered.
  if (drawer.empty() && !ids.empty()) drawer = ids.front();
  rec_set("drawer", drawer);
  m_ws.ui().show_notice({platform::message_lines({" Gathering Folder information ",
                                                  " (for fileroom \"" + room_name(m_ws.qan_props.fileroom) + "\") "}),
                         std::nullopt});
  // This list depends on the chosen drawer, so it is built here and not with the other lookup
  // lists.
  m_ws.lists[std::string(kCurAccounts)] = accounts_list(accounts, drawer);
  view.folder.fill(m_ws.lists[std::string(kCurAccounts)], {"accountid", "accountname"}, "accountid");
  const std::string folder = rec_text("folder");
  // show_value both selects the folder and reports whether it was found, so it runs last, once the
  // name is known to be a real one. A folder that the new drawer lacks falls back to the first
  // row.
  if (folder.empty() || folder == kGetFromName || !view.folder.show_value(folder))
    view.folder.index = view.folder.size() > 0 ? 0 : -1;
  // The record takes what the box ended on, because special_drawer_rule reads the folder from
  // there.
  rec_set("folder", view.folder.value());
  special_drawer_rule();
  m_ws.ui().clear_notice();
}

// Brings the drawer box in line with the record, then lets update_cursors gather the folders,
// which it does from the box. A drawer missing from the room falls back to the first one.
void FilingPage::df_requery() {
  view.drawer.fill(drawer_ids(room_table(m_ws, "folders")));
  const std::string drawer = rec_text("drawer");
  if (!drawer.empty() && drawer != kGetFromName) {
    if (!view.drawer.show_value(drawer) && view.drawer.size() > 0) view.drawer.index = 0;
  } else {
    view.drawer.index = view.drawer.size() > 0 ? 0 : -1;
    rec_set("drawer", view.drawer.value());
    // An empty folder makes update_cursors pick the first folder of the drawer.
    rec_set("folder", std::string());
  }
  update_cursors("CBO_FOLDER");
}

// Fills in the default only while the record says "N" or nothing, so a "C" or "M" already chosen
// survives. A `crt_pwt` of 1 gives "C" and other values give "M".
void FilingPage::crt_mis_refresh() {
  if (rec_text("crt_mis") != "N" && !rec_text("crt_mis").empty()) return;
  const std::string c = m_ws.qan_props.crt_pwt == 1 ? "C" : "M";
  rec_set("crt_mis", c);
  view.crt_mis.show_value(c);
}

// Derives visibility from the panel, the two tick boxes and the chosen values without touching the
// record, so it can be run as often as needed. The order counts: the last two flags use the
// visibility of the OCR and template boxes set above them.
void FilingPage::layout() {
  const bool open = view.panel.open;
  const bool web = view.web;
  const bool tmpl = template_chosen();
  view.directory_enabled = !web;
  view.from_name_visible = open && !web;
  for (ChoiceBox* b : {&view.doctype, &view.workflow, &view.templ, &view.crt_mis, &view.ocr_ext})
    b->visible = open && !web;
  view.ocr.visible = open;
  // Types are offered when the name or a template decides the filing, except for "M". With
  // from_name ticked and "C" chosen they show; switching to "M" hides them.
  const bool types = open && !web && (view.from_name || tmpl) && view.crt_mis.value() != "M";
  view.drawer_type.visible = view.folder_type.visible = types;
  // The exact drawer and folder are asked for only when neither the name nor a template supplies
  // them, so these boxes and the type boxes do not show together.
  view.drawer.visible = view.folder.visible = open && !web && !view.from_name && !tmpl;
  view.note_visible = open && !web && view.from_name;
  view.pages_visible = shows_page_range(view.ocr.visible, view.ocr.text());
  view.tmplt_ltr.visible = shows_template_later(view.templ.visible, view.templ.text());
}

// Prepares a blank record with its defaults and opens the panel. `newitem` is what later makes
// click_save append a row instead of replacing the selected one.
void FilingPage::click_new() {
  newitem = true;
  // A choice remembered during an earlier edit would otherwise be restored into this entry by
  // release_ocr.
  m_ocr_before_forced.reset();
  m_ws.o_record = blank_row(newdirlist_layout());
  view.directory.clear();
  fill_lists();
  view.from_name = true;
  view.web = false;
  rec_set("from_name", int64_t{1});
  rec_set("fn_desc", std::string("YES"));
  rec_set("drawer", std::string(kGetFromName));
  rec_set("folder", std::string(kGetFromName));
  rec_set("drt_desc", std::string("DEFAULT"));
  rec_set("flt_desc", std::string("DEFAULT"));
  view.drawer_type.show_text("DEFAULT");
  view.folder_type.show_text("DEFAULT");
  view.doctype.show_value("0");
  view.doctype.locked = false;
  view.workflow.show_text(kNone);
  set_ocr("NO", false);
  view.templ.show_text(kNone);
  rec_set("templ_desc", std::string(kNone));
  view.tmplt_ltr.index = -1;
  // Cleared first, since crt_mis_refresh leaves a value other than "N" or empty alone.
  rec_set("crt_mis", std::string());
  crt_mis_refresh();
  view.ocr_ext.show_value("");
  rec_set("over_write", false);
  rec_set("from_web", int64_t{0});
  // The drawer list starts on the first drawer, with its folders.
  view.drawer.fill(drawer_ids(room_table(m_ws, "folders")));
  view.drawer.index = view.drawer.size() > 0 ? 0 : -1;
  // This puts a real drawer and folder in the record over the markers set above; click_save writes
  // the markers back if from_name is still ticked.
  update_cursors("CBO_FOLDER");
  toggle_visible(m_model, view.panel, "DIRLIST", true);
  m_model.toggle_tabs(kFilingPage);
  view.focus = "cmd_dir_target";
  changed();
  m_model.changed();
}

// Loads the selected row into the record and then into the controls. The record has to be copied
// first, because each control below is set from it.
void FilingPage::click_modify() {
  if (view.current < 0 || !table()) return;
  newitem = false;
  m_ocr_before_forced.reset();
  fill_lists();
  copy_current_row();
  view.web = rec_int("from_web") == 1;
  view.from_name = rec_int("from_name") == 1;
  view.ocr.locked = false;
  // Shown before df_requery, whose drawer rule may force OCR and has to find the stored text in
  // the box to remember it.
  view.ocr.show_text(rec_text("ocr_desc"));
  if (!view.from_name) df_requery();
  view.drawer_type.show_text(rec_text("drt_desc"));
  view.folder_type.show_text(rec_text("flt_desc"));
  // Read after df_requery, which may have replaced a drawer or folder that the room no longer has.
  const std::string drawer = rec_text("drawer");
  const std::string folder = rec_text("folder");
  if (!drawer.empty() && drawer.find("(get from ") == std::string::npos &&
      folder.find("(get from ") == std::string::npos) {
    view.drawer.show_value(drawer);
    if (!folder.empty()) view.folder.show_value(folder);
  }
  // The document type is matched by description first and by id second; the workflow below goes
  // the other way round.
  if (!view.doctype.show_text(rec_text("ddf_desc"))) view.doctype.show_value(rec_text("ddf_id"));
  if (!view.workflow.show_value(rec_text("wkf_id"))) view.workflow.show_text(rec_text("wkf_desc"));
  // When the drawer rule has locked the box, the forced choice must stay.
  if (!view.ocr.locked) view.ocr.show_text(rec_text("ocr_desc"));
  view.templ.show_text(rec_text("templ_desc"));
  // Rows 0 and 1 are No and Yes as filled in the constructor; -1 leaves the box empty when there
  // is no template.
  view.tmplt_ltr.index = key_text(rec_text("tmplt_ltr")) == "YES" ? 1 : (template_chosen() ? 0 : -1);
  view.crt_mis.show_value(rec_text("crt_mis"));
  view.ocr_ext.show_value(rec_text("ocr_ext"));
  view.page_x = rec_text("page_x");
  view.page_y = rec_text("page_y");
  const std::string d = rec_text("drawer"), f = rec_text("folder");
  // The same pairs that force OCR in choose_folder lock it here, unless the name decides the
  // filing.
  view.ocr.locked = !view.from_name && ((same_text(d, "BATCH") && same_text(f, "BATCH")) ||
                                        (same_text(d, "AUTO-MERGE") && same_text(f, "SAVE HERE")));
  // A template brings its own document type, so the box is locked as in choose_template.
  view.doctype.locked = template_chosen();
  view.directory = rec_text("sweep_dir");
  toggle_visible(m_model, view.panel, "DIRLIST", true);
  m_model.toggle_tabs(kFilingPage);
  crt_mis_refresh();
  view.focus = "cmd_dir_target";
  changed();
  m_model.changed();
}

// The text names the directory of the record, read again from the table, and nothing is marked
// unless the answer is yes.
void FilingPage::click_delete() {
  xbase::Table* t = table();
  if (view.current < 0 || !t) return;
  const uint32_t recno = view.grid_recno[static_cast<size_t>(view.current)];
  platform::Message m;
  m.icon = platform::Icon::Question;
  m.title = " REMOVE THIS ITEM ";
  m.text = platform::message_lines({" Are you sure you want to delete this entry for ",
                                    "  Directory \"" + trim(t->read(recno).text("sweep_dir")) + "\" ? "});
  m.buttons = platform::Buttons::YesNo;
  if (platform::is_yes(m_ws.ui().message_box(m))) {
    // read_grid falls back to row 0 once the selected record is gone, so the old index is kept.
    // Deleting index 4 of five rows gives min(4, 3) = 3, while index 1 stays 1.
    const int at = view.current;
    t->mark_deleted(recno);
    read_grid();
    // The row that followed takes its place; the last row when none did.
    view.current = view.grid.empty() ? -1 : std::min(at, static_cast<int>(view.grid.size()) - 1);
  }
  refresh_buttons();
  view.focus = "grd_dirlist";
  changed();
}

void FilingPage::click_browse() {
  const std::string dir = check_dir(m_ws, start_folder(m_ws, kLastFilingDirFile), "files for QAN to sweep");
  // An empty result leaves the directory already entered unchanged.
  if (dir.empty()) return;
  view.directory = dir;
  rec_set("sweep_dir", dir);
  // Run ahead of changed() because the focus on the next line depends on a visibility flag.
  layout();
  view.focus = view.drawer_type.visible ? "cbo_drawer_type2" : "chk_from_name";
  changed();
}

void FilingPage::set_from_name(bool ticked) {
  view.from_name = ticked;
  rec_set("from_name", int64_t{ticked ? 1 : 0});
  // The flag must already be set: the drawer rule reached from here reads `view.from_name` to
  // decide whether to release a forced OCR choice.
  df_requery();
  layout();
  crt_mis_refresh();
  view.focus = view.drawer.visible ? "cbo_drawer" : "cbo_ocr";
  changed();
}

void FilingPage::set_web(bool ticked) {
  view.web = ticked;
  rec_set("from_web", int64_t{ticked ? 1 : 0});
  // Ticking replaces the directory with the web folder under the room; unticking leaves that path
  // in place.
  if (ticked) {
    const std::string dir = fileroom_text(m_ws.qan_props.fileroom) + std::string(kWebFolderName);
    view.directory = dir;
    rec_set("sweep_dir", dir);
  }
  toggle_visible(m_model, view.panel, "DIRLIST", true);
  changed();
}

void FilingPage::choose_drawer(int row) {
  view.drawer.index = row;
  // A folder of the previous drawer must not carry over, so update_cursors is left to pick one
  // from the new drawer.
  rec_set("folder", std::string());
  update_cursors("CBO_FOLDER");
  // For AUTO-MERGE the drawer rule has already moved the focus to the template box, and that has
  // to stand.
  if (view.focus != "cbo_template") view.focus = "cbo_folder";
  changed();
}

// Judges by the boxes and needs the full pair of names. Another folder in the same drawer releases
// the forced OCR choice and brings back the user's own.
void FilingPage::choose_folder(int row) {
  view.folder.index = row;
  rec_set("folder", view.folder.value());
  const std::string d = view.drawer.text(), f = view.folder.value();
  if (same_text(d, "BATCH") && same_text(f, "BATCH")) {
    force_ocr("NO");
    view.focus = "cbo_template";
  } else if (same_text(d, "AUTO-MERGE") && same_text(f, "SAVE HERE")) {
    force_ocr("ALL PAGES");
    view.focus = "cbo_template";
  } else {
    release_ocr();
    view.focus = "cbo_ocr";
  }
  changed();
}

// The id and the description are both stored, so the grid can show the description without a
// lookup. The folder type, document type and workflow handlers do the same.
void FilingPage::choose_drawer_type(int row) {
  view.drawer_type.index = row;
  rec_set("drawer_typ", number_in(view.drawer_type.value()));
  rec_set("drt_desc", view.drawer_type.text());
  view.focus = "cbo_folder_type";
  changed();
}

void FilingPage::choose_folder_type(int row) {
  view.folder_type.index = row;
  rec_set("folder_typ", number_in(view.folder_type.value()));
  rec_set("flt_desc", view.folder_type.text());
  view.focus = "chk_from_name";
  changed();
}

void FilingPage::choose_doctype(int row) {
  view.doctype.index = row;
  rec_set("ddf_id", number_in(view.doctype.value()));
  rec_set("ddf_desc", view.doctype.text());
  view.focus = "cbo_workflow";
  changed();
}

void FilingPage::choose_workflow(int row) {
  view.workflow.index = row;
  rec_set("wkf_id", number_in(view.workflow.value()));
  rec_set("wkf_desc", view.workflow.text());
  view.focus = "cbo_crt_mis";
  changed();
}

// Keeps the current lock, but set_ocr resets the page range to the preset of the new choice.
// layout() runs before the focus is chosen because `pages_visible` decides it.
void FilingPage::choose_ocr(int row) {
  view.ocr.index = row;
  set_ocr(view.ocr.text(), view.ocr.locked);
  layout();
  view.focus = view.pages_visible ? "txt_page_from" : "cbo_template";
  changed();
}

void FilingPage::choose_template(int row) {
  view.templ.index = row;
  rec_set("templ_desc", view.templ.text());
  crt_mis_refresh();
  layout();
  if (template_chosen()) {
    view.tmplt_ltr.show_value("No");
    view.focus = "cbo_tmplt_ltr";
    // -1 marks "not found", since 0 is a usable id: click_new selects the document type with value
    // "0".
    int64_t ddf = -1;
    const std::string wanted = key_text(view.templ.text());
    if (xbase::Table* t = room_table(m_ws, "templates")) {
      t->scan([&](const xbase::Record& r) {
        // Returning true moves on to the next record; the false below ends the scan at the first
        // match.
        if (key_text(r.text("templatename")) != wanted) return true;
        ddf = number_in(shown_value(r.get("tmp_ddfid")));
        return false;
      });
    }
    // A template without a listed document type clears the selection, so the previous type is not
    // kept by accident.
    if (ddf < 0 || !view.doctype.show_value(std::to_string(ddf))) view.doctype.index = -1;
    rec_set("ddf_id", number_in(view.doctype.value()));
    rec_set("ddf_desc", view.doctype.text());
    view.doctype.locked = true;
  } else {
    view.doctype.locked = false;
    view.focus = "cbo_doctype";
  }
  changed();
}

void FilingPage::choose_tmplt_ltr(int row) {
  view.tmplt_ltr.index = row;
  rec_set("tmplt_ltr", view.tmplt_ltr.value());
  view.focus = "cbo_doctype";
  changed();
}

void FilingPage::choose_crt_mis(int row) {
  view.crt_mis.index = row;
  rec_set("crt_mis", view.crt_mis.value());
  view.focus = "cbo_ocr_ext";
  changed();
}

void FilingPage::choose_ocr_ext(int row) {
  view.ocr_ext.index = row;
  rec_set("ocr_ext", view.ocr_ext.value());
  view.focus = "cmd_dir_target";
  changed();
}

// The record takes the pages on save, and the order of the two is checked there, so one can be
// changed before the other.
void FilingPage::set_pages(const std::string& first, const std::string& last) {
  view.page_x = page_number(first);
  view.page_y = page_number(last);
  changed();
}

// The checks come first and return before the table is touched, leaving the panel open with the
// focus on the control at fault. After that the record is completed, stored, and selected in the
// grid.
void FilingPage::click_save() {
  const std::string dir = trim(view.directory);
  if (dir.empty()) return info(" PLEASE SELECT DIRECTORY", {" The directory path cannot be blank. "}, "cmd_dir_target");
  // The field holds 150 characters: a cut path would sweep another directory.
  if (dir.size() > static_cast<size_t>(kSweepDirWidth))
    return info(" PLEASE SELECT DIRECTORY",
                {" The directory path is longer than " + std::to_string(kSweepDirWidth) + " characters. "},
                "cmd_dir_target");
  if (view.from_name && view.crt_mis.value() == "N")
    return info(" CREATE OR MISFILE?",
                {" For the documents in this directory ", "   (" + dir + ")  ", " please select \"Create\" or \"Misfile\" "},
                "cbo_crt_mis");
  // Only an entry that files into a chosen drawer and folder needs them.
  if (!view.from_name && !view.web && !template_chosen()) {
    if (view.drawer.index < 0)
      return info(" PLEASE SELECT DRAWER", {" The Drawer entry cannot be blank if 'Get From Name' is unchecked. "},
                  "cbo_drawer");
    if (view.folder.index < 0)
      return info(" PLEASE SELECT FOLDER", {" The Folder entry cannot be blank if 'Get From Name' is unchecked. "},
                  "cbo_folder");
    // The row that accounts_list adds for a drawer without folders has a valid index and passes
    // the test above, so it is recognised by the start of its text.
    if (upper(trim(view.folder.text())).rfind("(NO FOLDERS FOUND", 0) == 0)
      return info(" PLEASE SELECT FOLDER", {" No folders are found in selected drawer. ", "  Please select a Drawer and Folder. "},
                  "cbo_folder");
  }
  // A range whose first page is after its last reads no page at all.
  if (shows_page_range(true, view.ocr.text()) && number_in(view.page_x) > number_in(view.page_y))
    return info(" PLEASE CHECK THE PAGE RANGE",
                {" The first page (" + std::to_string(number_in(view.page_x)) + ") is after the last page (" +
                 std::to_string(number_in(view.page_y)) + "). "},
                "txt_page_from");
  xbase::Table* t = table();
  if (!t) return;
  m_ws.ui().show_notice({" Saving Changes... ", std::nullopt});

  uint32_t recno = 0;
  if (newitem) {
    // The new key is one above the highest found: keys 3, 8 and 5 give 9, and a table without rows
    // gives 1.
    int64_t top = 0;
    t->scan(
        [&](const xbase::Record& r) {
          top = std::max(top, number_in(shown_value(r.get("ndl_key"))));
          return true;
        },
        true);
    rec_set("ndl_key", top + 1);
    rec_set("over_write", false);
    // The empty record supplies a record number, so new and edited entries share the replace()
    // call below.
    recno = t->append({});
  } else {
    // select_row refuses changes while the panel is open, so `current` still names the row that
    // click_modify loaded. at() throws on a bad index instead of addressing some other record.
    recno = view.grid_recno.at(static_cast<size_t>(view.current));
  }

  const bool tmpl = template_chosen();
  rec_set("sweep_dir", dir);
  rec_set("from_name", int64_t{view.from_name ? 1 : 0});
  rec_set("from_web", int64_t{view.web ? 1 : 0});
  if (view.from_name) {
    rec_set("drawer", std::string(kGetFromName));
    rec_set("folder", std::string(kGetFromName));
  } else {
    rec_set("drawer", trim(view.drawer.text()));
    // The folder box shows id and name together, so value() is used to store the id alone.
    rec_set("folder", trim(view.folder.value()));
  }
  // Placed after the from-name branch so that the web markers replace whatever it stored.
  if (view.web) {
    rec_set("drawer", std::string(kGetFromWeb));
    rec_set("folder", std::string(kGetFromWeb));
  }
  rec_set("fn_desc", std::string(view.from_name ? "YES" : "NO"));
  rec_set("ddf_id", number_in(view.doctype.value()));
  rec_set("ddf_desc", trim(view.doctype.text()));
  // No selected workflow is stored as id 0 with the "none" text, matching the row that the
  // workflow list offers.
  rec_set("wkf_id", view.workflow.index < 0 ? 0 : number_in(view.workflow.value()));
  rec_set("wkf_desc", view.workflow.index < 0 ? std::string(kNone) : trim(view.workflow.text()));
  rec_set("ocr_desc", trim(view.ocr.text()));
  rec_set("page_x", number_in(view.page_x));
  rec_set("page_y", number_in(view.page_y));
  rec_set("templ_desc", tmpl ? trim(view.templ.text()) : std::string(kNone));
  // Type descriptions mean something only when the name or a template decides the filing; for an
  // exact drawer and folder they are stored blank.
  const bool no_types = !view.from_name && !tmpl;
  rec_set("drawer_typ", number_in(view.drawer_type.value()));
  rec_set("drt_desc", no_types ? std::string() : trim(view.drawer_type.text()));
  rec_set("folder_typ", number_in(view.folder_type.value()));
  rec_set("flt_desc", no_types ? std::string() : trim(view.folder_type.text()));
  // A template without from_name leaves drawer and folder blank, replacing what was stored for
  // them above.
  if (tmpl && !view.from_name) {
    rec_set("drawer", std::string());
    rec_set("folder", std::string());
  }
  rec_set("tmplt_ltr", tmpl ? (view.tmplt_ltr.index < 0 ? std::string("No") : view.tmplt_ltr.value()) : std::string("NO"));
  rec_set("crt_mis", view.crt_mis.value());
  rec_set("ocr_ext", view.ocr_ext.value());
  t->replace(recno, m_ws.o_record);

  remember_folder(m_ws, kLastFilingDirFile, dir);
  toggle_visible(m_model, view.panel, "DIRLIST", false);
  // A directory that cannot be made is reported; the saved row stays.
  route_errors(m_ws.errors(), "cmd_save.click", [&] {
    if (!pfs::is_directory(dir)) std::filesystem::create_directories(dir);
  });
  newitem = false;
  read_grid();
  // read_grid keeps the earlier selection, so a newly appended record has to be looked up by its
  // number to become the current one.
  for (size_t i = 0; i < view.grid_recno.size(); ++i)
    if (view.grid_recno[i] == recno) view.current = static_cast<int>(i);
  view.focus = "grd_dirlist";
  m_ws.ui().clear_notice();
  refresh_buttons();
  changed();
}

void FilingPage::click_cancel() {
  // Edits so far changed just the record in memory and the controls, so copying the stored row
  // again undoes them.
  copy_current_row();
  view.directory.clear();
  newitem = false;
  toggle_visible(m_model, view.panel, "DIRLIST", false);
  view.focus = "grd_dirlist";
  changed();
}

void FilingPage::click_back() {
  if (on_back) on_back();
}

}  // namespace console
