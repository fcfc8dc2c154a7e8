/*
 * Edits two tables of automatic directories, one for drawers and one for indexing, each shown as a
 * list with a panel for one row. Opening a panel fills a working record held by the workstation
 * and sets the controls in `view`; saving copies the controls into that record and writes it over
 * the table row. New and modify each refuse to start while the other list's panel is open. List
 * rows lead to table records through `recno`, which must stay parallel to `grid`. Handlers that
 * alter `view` finish with changed(), which recomputes visibility before telling the listener.
 */
#include "console/automation_page.h"

#include <algorithm>

#include "console/directory_picker.h"
#include "console/lookup_lists.h"
#include "records/field_values.h"
#include "records/main_props.h"
#include "records/program_tables.h"
#include "engine/table_loader.h"
#include "engine/workstation.h"
#include "platform/fs/names.h"
#include "xbase/table.h"

using engine::ConsoleModel;
using engine::Page;
using engine::Workstation;
using engine::kOcrChoices;
using records::LookupList;
using records::MainProps;
using records::TableLayout;
using records::blank_row;
using records::key_text;
using records::qan_auto_drawers_layout;
using records::qan_auto_index_layout;
using records::trim;

namespace console {
namespace {

namespace pfs = platform::fs;

constexpr int kAutomationPage = static_cast<int>(Page::automation);

// The result is exactly `n` characters: pad("AB", 4) gives "AB" and two blanks, pad("ABCDE", 4)
// gives "ABCD". The autofolder layout depends on this, since its parts are found by position.
std::string pad(std::string_view s, std::size_t n) {
  std::string t(s.substr(0, std::min(s.size(), n)));
  t.resize(n, ' ');
  return t;
}

// Names match without regard to case, and the first match is overwritten in place.
void set(xbase::FieldValues& rec, std::string_view field, xbase::Value v) {
  for (auto& [name, value] : rec)
    if (pfs::iequals(name, field)) {
      value = std::move(v);
      return;
    }
  // A field the record lacks is appended, so a misspelt name adds an entry instead of failing.
  rec.emplace_back(std::string(field), std::move(v));
}

// Values come back as display text, so a logical field reads "Yes" or "No"; the modify methods
// compare against that. An absent field gives an empty text.
std::string get(const xbase::FieldValues& rec, std::string_view field) {
  for (const auto& [name, value] : rec)
    if (pfs::iequals(name, field)) return shown_value(value);
  return "";
}

// A row of `t` as a working copy of `layout`.
xbase::FieldValues copy_row(xbase::Table& t, uint32_t recno, const TableLayout& layout) {
  xbase::FieldValues rec = blank_row(layout);
  xbase::Record r = t.read(recno);
  for (auto& [name, value] : rec) {
    xbase::Value v = r.get(name);
    // A Null in the table leaves the layout's blank value standing, so the working copy keeps what
    // blank_row() supplied for that field.
    if (!std::holds_alternative<xbase::Null>(v)) value = std::move(v);
  }
  return rec;
}

}  // namespace

// One stored text of 50 characters holds both parts: the category in positions 0 to 29 and the
// drawer type in 30 to 49. An 8 letter category is followed by 22 blanks. Change the widths here
// and in autofolder_parts() together.
std::string autofolder_field(std::string_view category, std::string_view drawer_type) {
  return pad(trim(category), 30) + pad(drawer_type, 20);
}

std::pair<std::string, std::string> autofolder_parts(std::string_view stored) {
  // Padding to 50 first keeps substr(30, 20) in range; on a stored text shorter than 30 characters
  // it would throw. A stored "ABC" gives "ABC" and 20 blanks: the category is trimmed, the drawer
  // type keeps its width.
  const std::string full = pad(stored, 50);
  return {trim(full.substr(0, 30)), full.substr(30, 20)};
}

AutomationPage::AutomationPage(Workstation& ws, MainProps& main, ConsoleModel& model)
    : m_ws(ws), m_main(main), m_model(model) {
  // The first text of each group is the value that gets saved; the other two are the columns
  // shown.
  view.tmplt_ltr_index.fill_pairs({{"No", "No", "(will process during QAN time frame)"},
                                   {"Yes", "Yes", "(will process during BATCH processing time frame)"}});
  view.ocr_ext_index.fill({"", "ADD", "CSV", "EDIT", "HTM", "HTML", "OCR", "TXT"});
  view.mie_ext_index.fill({"", "MIE"});
}

// The table is looked up at each use, and callers test for null: read_list() then leaves an empty
// list, and saving returns without writing.
xbase::Table* AutomationPage::drawers_table() { return m_ws.own_tables().get("qan_auto_drawers"); }
xbase::Table* AutomationPage::index_table() { return m_ws.own_tables().get("qan_auto_index"); }

void AutomationPage::changed() {
  // Visibility is settled before the callback, so the listener draws from flags that match the
  // current choices.
  layout();
  if (on_changed) on_changed();
}

// Rebuilds `grid` and `recno` in step and keeps the selection on the same record where it is still
// listed. Otherwise the first row is selected, or -1 when the list is empty.
void AutomationPage::read_list(xbase::Table* t, std::string_view dir_field, AutoList& list, bool drawers) {
  // The record number is remembered, not the row position, because rows may move when entries are
  // added or removed. 0 stands for no selection.
  const uint32_t was = list.current >= 0 && list.current < static_cast<int>(list.recno.size())
                           ? list.recno[static_cast<size_t>(list.current)]
                           : 0;
  list.grid.clear();
  list.recno.clear();
  if (t) {
    std::vector<uint32_t> order;
    try {
      order = t->ordered(dir_field);  // the directory's order
    } catch (const std::exception&) {
      // When ordered() throws, the list is still filled, just not sorted by directory.
      order = t->record_numbers();
    }
    for (uint32_t recno : order) {
      // A record marked deleted stays in the table, so it has to be passed over here.
      if (t->deleted(recno)) continue;
      xbase::Record r = t->read(recno);
      std::vector<std::string> row;
      if (drawers) {
        // The autofolder text is padded, not trimmed, so the drawer type starts at position 30 in
        // each row.
        row = {shown_value(r.get("ad_windir")), pad(r.text("autofolder"), 50), shown_value(r.get("over_write"))};
      } else {
        for (auto f : {"ai_windir", "ocr_desc", "page_x", "page_y", "templ_desc", "tmplt_ltr", "ocr_ext", "mie_ext",
                       "over_write"})
          row.push_back(shown_value(r.get(f)));
      }
      list.grid.push_back(std::move(row));
      list.recno.push_back(recno);
    }
  }
  list.current = list.grid.empty() ? -1 : 0;
  for (size_t i = 0; i < list.recno.size(); ++i)
    if (list.recno[i] == was) list.current = static_cast<int>(i);
}

// An open panel of either kind disables the buttons of both lists. Modify and delete also need a
// table and a selected row. Call this after changing a panel's `open` flag or a list's `current`,
// as both are read here.
void AutomationPage::refresh_buttons() {
  const bool editing = view.drawers_panel.open || view.index_panel.open;
  for (auto [list, t] : {std::pair{&view.drawers, drawers_table()}, std::pair{&view.index, index_table()}}) {
    list->buttons_enabled = !editing;
    list->modify_enabled = list->delete_enabled = !editing && t && list->current >= 0;
  }
}

void AutomationPage::fill_lists() {
  auto list = [&](std::string_view name) -> const LookupList& {
    // Static, so the reference returned for a missing list stays valid after the lambda ends.
    static const LookupList empty;
    auto it = m_ws.lists.find(std::string(name));
    return it == m_ws.lists.end() ? empty : it->second;
  };
  std::vector<std::string> ocr;
  for (auto c : kOcrChoices) ocr.emplace_back(c);
  // fill() keeps only the row position, which may point at other text once the list changes. The
  // shown texts are therefore taken before the refill and selected again after it; a text that has
  // gone leaves the box without a selection.
  const std::string o = view.ocr_index.text(), t = view.template_index.text();
  view.ocr_index.fill(ocr);
  view.ocr_index.show_text(o);
  view.template_index.fill(list(kCurTemplatesIndex), {"tmpltname"}, "tmpltname");
  view.template_index.show_text(t);
  view.autofolder.fill(list(kCurAutofolders), {"category"}, "category");
  view.drwrtype.fill(list(kCurDrwrtypes), {"drt_desc"}, "drt_desc");
}

// Rebuilds the lookup lists for `mode` behind a notice, then refills the boxes. The refill touches
// both drawer boxes whatever the mode, so callers set their selections after it or rely on fill()
// keeping a valid position.
void AutomationPage::rebuild(std::string_view mode, std::string_view notice) {
  // Trailing slashes must go first, because filename() of a path ending in a slash is empty:
  // "/srv/room/" becomes "/srv/room", and the notice shows "room".
  std::string name = trim(m_ws.qan_props.fileroom);
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  name = std::filesystem::path(name).filename().string();
  m_ws.ui().show_notice({platform::message_lines({std::string(notice), " (for fileroom \"" + name + "\") "}), std::nullopt});
  build_lookup_lists(m_ws, mode);
  m_ws.ui().clear_notice();
  fill_lists();
}

void AutomationPage::refresh() {
  view.fileroom = m_ws.qan_props.fileroom;
  // The build runs only while the template list is absent; later refreshes reuse the lists already
  // held by the workstation.
  if (!m_ws.lists.count(std::string(kCurTemplatesIndex))) build_lookup_lists(m_ws, "COMBOS");
  fill_lists();
  read_list(drawers_table(), "ad_windir", view.drawers, true);
  read_list(index_table(), "ai_windir", view.index, false);
  refresh_buttons();
  changed();
}

void AutomationPage::select_drawers_row(int row) {
  // Saving an existing entry finds its record through `current`, so the selection is frozen while
  // the panel is open. Otherwise the edits would land on another record.
  if (view.drawers_panel.open) return;
  // A row outside the list leaves the old selection in place.
  if (row >= 0 && row < static_cast<int>(view.drawers.grid.size())) view.drawers.current = row;
  refresh_buttons();
  changed();
}

void AutomationPage::select_index_row(int row) {
  // Frozen for the same reason as the drawers list: save_index() writes to the record at
  // `current`.
  if (view.index_panel.open) return;
  if (row >= 0 && row < static_cast<int>(view.index.grid.size())) view.index.current = row;
  refresh_buttons();
  changed();
}

void AutomationPage::layout() {
  // The boxes' visibility comes first because the two rules at the end read the flags set here.
  for (ChoiceBox* b : {&view.autofolder, &view.drwrtype}) b->visible = view.drawers_panel.open;
  for (ChoiceBox* b : {&view.ocr_index, &view.template_index, &view.ocr_ext_index, &view.mie_ext_index})
    b->visible = view.index_panel.open;
  view.pages_visible = shows_page_range(view.ocr_index.visible, view.ocr_index.text());
  view.tmplt_ltr_index.visible = shows_template_later(view.template_index.visible, view.template_index.text());
}

// Returns true when the directory was refused, after telling the operator why. A text of exactly
// `width` characters is accepted.
bool AutomationPage::refuse_directory(const std::string& dir, std::size_t width) {
  auto box = [&](std::string text) {
    platform::Message m;
    m.title = " PLEASE SELECT DIRECTORY ";
    m.text = std::move(text);
    m_ws.ui().message_box(m);
  };
  if (dir.empty()) {
    box(" The directory path cannot be blank. ");
  } else if (dir.size() > width) {
    // The field holds `width` characters: a cut path would name another directory.
    box(" The directory path is longer than " + std::to_string(width) + " characters. ");
  } else {
    return false;
  }
  return true;
}

// Deletes the selected entry after a Yes. The record is only marked, and drops out of the list
// because read_list() skips marked records.
void AutomationPage::remove(xbase::Table* t, AutoList& list, std::string_view dir_field) {
  if (!t || list.current < 0) return;
  const uint32_t recno = list.recno[static_cast<size_t>(list.current)];
  platform::Message m;
  m.icon = platform::Icon::Question;
  m.title = " REMOVE THIS ITEM";
  m.text = platform::message_lines({" Are you sure you want to delete this entry for ",
                                    "  Directory \"" + trim(t->read(recno).text(dir_field)) + "\" ? "});
  m.buttons = platform::Buttons::YesNo;
  if (platform::is_yes(m_ws.ui().message_box(m))) {
    const int at = list.current;
    t->mark_deleted(recno);
    // The comparison tells read_list() which set of columns to build.
    read_list(t, dir_field, list, t == drawers_table());
    // The deleted record can't be found again, so read_list() falls back to the first row. This
    // puts the selection on the row that moved up: deleting row 2 of 0 to 4 keeps 2, deleting row
    // 4 gives 3.
    list.current = list.grid.empty() ? -1 : std::min(at, static_cast<int>(list.grid.size()) - 1);
  }
  refresh_buttons();
  changed();
}

// --- auto-drawer directories ---------------------------------------------------

void AutomationPage::new_drawers() {
  if (view.index_panel.open) return;
  drawers_newitem = true;
  // The table is untouched until save_drawers() appends a record, so cancelling a new entry leaves
  // nothing to undo.
  m_ws.o_ad_record = blank_row(qan_auto_drawers_layout());
  view.drawers_dir.clear();
  view.overwrite_drawers = false;
  // Twenty blanks match the drawer type's share of the autofolder field, and they remain the value
  // if there are no drawer types to choose from.
  m_main.drwr_type = std::string(20, ' ');
  rebuild("CBO_AUTOFOLDER", " Gathering AutoFolder records. ");
  view.autofolder.index = view.autofolder.size() > 0 ? 0 : -1;
  // This refills the autofolder box too; its selection survives because fill() keeps a position
  // that is still in range.
  rebuild("CBO_DRWRTYPE", " Gathering Drawer Type records. ");
  view.drwrtype.index = view.drwrtype.size() > 0 ? 0 : -1;
  if (view.drwrtype.index >= 0) m_main.drwr_type = view.drwrtype.value();
  toggle_visible(m_model, view.drawers_panel, "DRAWERS", true);
  // Pairs with the toggle_tabs(0) that toggle_visible() makes on closing; on opening it makes no
  // such call, so it is made here.
  m_model.toggle_tabs(kAutomationPage);
  view.drawers_browse_enabled = true;
  view.focus = "cmd_drawers_dir_target";
  refresh_buttons();
  changed();
}

void AutomationPage::modify_drawers() {
  xbase::Table* t = drawers_table();
  if (!t || view.drawers.current < 0 || view.index_panel.open) return;
  drawers_newitem = false;
  // The directory of an existing entry is fixed: browsing is off, and save_drawers() sets
  // "ad_windir" only for a new one.
  view.drawers_browse_enabled = false;
  m_ws.o_ad_record = copy_row(*t, view.drawers.recno[static_cast<size_t>(view.drawers.current)], qan_auto_drawers_layout());
  auto [category, drawer_type] = autofolder_parts(t->read(view.drawers.recno[static_cast<size_t>(view.drawers.current)]).text("autofolder"));
  m_main.drwr_type = drawer_type;
  view.drawers_dir = get(m_ws.o_ad_record, "ad_windir");
  view.overwrite_drawers = get(m_ws.o_ad_record, "over_write") == "Yes";
  rebuild("CBO_AUTOFOLDER", " Gathering AutoFolder records. ");
  // Must come after rebuild(), since the refill clears added rows. Both vectors grow together
  // because one index serves both.
  if (category == kNoAutofolders) {
    // The entry adds no automatic folders; it keeps saying so until the
    // operator chooses a category.
    view.autofolder.rows.push_back({std::string(kNoAutofolders)});
    view.autofolder.values.push_back(std::string(kNoAutofolders));
  }
  if (!view.autofolder.show_value(category)) view.autofolder.index = view.autofolder.size() > 0 ? 0 : -1;
  // An unlisted drawer type shows no selection, yet `drwr_type` still holds the stored text, and
  // that is what gets saved until another type is chosen.
  if (!view.drwrtype.show_value(trim(drawer_type))) view.drwrtype.index = -1;
  toggle_visible(m_model, view.drawers_panel, "DRAWERS", true);
  m_model.toggle_tabs(kAutomationPage);
  view.focus = "cbo_autofolder";
  refresh_buttons();
  changed();
}

void AutomationPage::delete_drawers() {
  remove(drawers_table(), view.drawers, "ad_windir");
  view.focus = "grd_auto_drawers";
  // remove() may already have reported a change, but the focus is set after that, so the listener
  // is told once more.
  changed();
}

void AutomationPage::browse_drawers() {
  if (!view.drawers_browse_enabled) return;
  // A cancelled or refused choice comes back empty and replaces the directory shown before.
  view.drawers_dir = check_dir(m_ws, start_folder(m_ws, kLastDrawersDirFile), "AUTO DRAWER files");
  changed();
}

void AutomationPage::choose_autofolder(int row) {
  view.autofolder.index = row;
  view.focus = "cmd_drawers_dir_target";
  changed();
}

void AutomationPage::choose_drwrtype(int row) {
  view.drwrtype.index = row;
  // save_drawers() takes the drawer type from here and not from the box, so the two must be kept
  // equal.
  m_main.drwr_type = view.drwrtype.value();
  view.focus = "cmd_drawers_dir_target";
  changed();
}

void AutomationPage::set_overwrite_drawers(bool on) {
  view.overwrite_drawers = on;
  changed();
}

void AutomationPage::save_drawers() {
  xbase::Table* t = drawers_table();
  const std::string dir = trim(view.drawers_dir);
  // Tested before anything is appended, so a refused directory leaves the table as it was and the
  // panel open for correction.
  if (refuse_directory(dir, kAutoDirWidth)) {
    view.focus = "cmd_drawers_dir_target";
    changed();
    return;
  }
  if (!t) return;
  m_ws.ui().show_notice({" Saving AUTO_DRAWER Changes... ", std::nullopt});
  uint32_t recno = 0;
  if (drawers_newitem) {
    // Creates the record only; its contents arrive with replace() below.
    recno = t->append({});
    set(m_ws.o_ad_record, "ad_windir", dir);
  } else {
    // at() throws if no row is selected, so a position of -1 can't reach another record.
    recno = view.drawers.recno.at(static_cast<size_t>(view.drawers.current));
  }
  remember_folder(m_ws, kLastDrawersDirFile, get(m_ws.o_ad_record, "ad_windir"));
  set(m_ws.o_ad_record, "autofolder", autofolder_field(view.autofolder.text(), m_main.drwr_type));
  set(m_ws.o_ad_record, "over_write", view.overwrite_drawers);
  // Writes the whole working record, including fields that no control on the panel changes.
  t->replace(recno, m_ws.o_ad_record);
  toggle_visible(m_model, view.drawers_panel, "DRAWERS", false);
  drawers_newitem = false;
  view.drawers_dir.clear();
  read_list(t, "ad_windir", view.drawers, true);
  // read_list() holds on to the earlier selection, which for a new entry is a different record, so
  // the saved one is looked up by number.
  for (size_t i = 0; i < view.drawers.recno.size(); ++i)
    if (view.drawers.recno[i] == recno) view.drawers.current = static_cast<int>(i);
  refresh_buttons();
  view.focus = "grd_auto_drawers";
  m_ws.ui().clear_notice();
  changed();
}

// Nothing has been written yet. The working record is left as it is, because opening the panel
// again fills it afresh.
void AutomationPage::cancel_drawers() {
  view.drawers_dir.clear();
  drawers_newitem = false;
  toggle_visible(m_model, view.drawers_panel, "DRAWERS", false);
  refresh_buttons();
  changed();
}

// --- auto-index directories ----------------------------------------------------

void AutomationPage::new_index() {
  if (view.drawers_panel.open) return;
  index_newitem = true;
  m_ws.o_ai_record = blank_row(qan_auto_index_layout());
  view.index_dir.clear();
  // Unlike the drawers panel, this one refills its boxes from the lists already built and starts
  // no rebuild.
  fill_lists();
  view.ocr_index.show_text("NO");
  view.template_index.show_text(kNone);
  view.tmplt_ltr_index.index = -1;
  view.ocr_ext_index.show_value("");
  view.mie_ext_index.show_value("");
  view.page_from = view.page_to = "0";
  view.overwrite_index = false;
  toggle_visible(m_model, view.index_panel, "INDEX", true);
  m_model.toggle_tabs(kAutomationPage);
  view.index_browse_enabled = true;
  view.focus = "cmd_index_dir_target";
  refresh_buttons();
  changed();
}

void AutomationPage::modify_index() {
  xbase::Table* t = index_table();
  if (!t || view.index.current < 0 || view.drawers_panel.open) return;
  index_newitem = false;
  // As with drawers, an existing entry keeps its directory; only the other settings can be edited.
  view.index_browse_enabled = false;
  m_ws.o_ai_record = copy_row(*t, view.index.recno[static_cast<size_t>(view.index.current)], qan_auto_index_layout());
  const auto& rec = m_ws.o_ai_record;
  fill_lists();
  view.ocr_index.show_text(get(rec, "ocr_desc"));
  view.template_index.show_text(get(rec, "templ_desc"));
  // Cleared first, so a stored value that matches neither choice leaves the box without a
  // selection.
  view.tmplt_ltr_index.index = -1;
  for (int i = 0; i < view.tmplt_ltr_index.size(); ++i)
    if (key_text(view.tmplt_ltr_index.values[static_cast<size_t>(i)]) == key_text(get(rec, "tmplt_ltr")))
      view.tmplt_ltr_index.index = i;
  view.ocr_ext_index.show_value(get(rec, "ocr_ext"));
  view.mie_ext_index.show_value(get(rec, "mie_ext"));
  view.page_from = get(rec, "page_x");
  view.page_to = get(rec, "page_y");
  view.overwrite_index = get(rec, "over_write") == "Yes";
  view.index_dir = get(rec, "ai_windir");
  toggle_visible(m_model, view.index_panel, "INDEX", true);
  m_model.toggle_tabs(kAutomationPage);
  view.focus = "cbo_ocr_index";
  refresh_buttons();
  changed();
}

void AutomationPage::delete_index() {
  remove(index_table(), view.index, "ai_windir");
  view.focus = "grd_auto_index";
  changed();
}

void AutomationPage::browse_index() {
  if (!view.index_browse_enabled) return;
  view.index_dir = check_dir(m_ws, start_folder(m_ws, kLastIndexDirFile), "AUTO INDEX files");
  changed();
}

void AutomationPage::choose_ocr_index(int row) {
  view.ocr_index.index = row;
  // Picking a choice overwrites both page numbers, including any typed before. "PAGES X THRU Y"
  // starts at 1 and 2.
  auto [x, y] = ocr_preset_pages(view.ocr_index.text());
  view.page_from = std::to_string(x);
  view.page_to = std::to_string(y);
  // The focus depends on `pages_visible`, so it must be recomputed now; changed() would do it only
  // after the focus was set.
  layout();
  view.focus = view.pages_visible ? "txt_page_from_index" : "cbo_ocr_ext_index";
  changed();
}

void AutomationPage::choose_template_index(int row) {
  view.template_index.index = row;
  layout();
  // With no template there is nothing to put off, so the focus passes over the box that asks about
  // it.
  view.focus = key_text(view.template_index.text()) == kNone ? "cbo_mie_ext_index" : "cbo_tmplt_ltr_index";
  changed();
}

void AutomationPage::choose_tmplt_ltr_index(int row) {
  view.tmplt_ltr_index.index = row;
  view.focus = "cbo_mie_ext_index";
  changed();
}

void AutomationPage::choose_mie_ext_index(int row) {
  view.mie_ext_index.index = row;
  view.focus = "cbo_ocr_ext_index";
  changed();
}

void AutomationPage::choose_ocr_ext_index(int row) {
  view.ocr_ext_index.index = row;
  view.focus = "cbo_template_index";
  changed();
}

// Both texts are reduced to a number from 0 to 999 before they are shown. The order of the two is
// not compared.
void AutomationPage::set_pages(const std::string& first, const std::string& last) {
  view.page_from = page_number(first);
  view.page_to = page_number(last);
  changed();
}

void AutomationPage::set_overwrite_index(bool on) {
  view.overwrite_index = on;
  changed();
}

void AutomationPage::save_index() {
  xbase::Table* t = index_table();
  const std::string dir = trim(view.index_dir);
  if (refuse_directory(dir, kAutoDirWidth)) {
    view.focus = "cmd_index_dir_target";
    changed();
    return;
  }
  if (!t) return;
  m_ws.ui().show_notice({" Saving Changes... ", std::nullopt});
  uint32_t recno = 0;
  // A reference, so the set() calls below change the workstation's record itself.
  auto& rec = m_ws.o_ai_record;
  if (index_newitem) {
    recno = t->append({});
    set(rec, "ai_windir", dir);
  } else {
    recno = view.index.recno.at(static_cast<size_t>(view.index.current));
  }
  remember_folder(m_ws, kLastIndexDirFile, get(rec, "ai_windir"));
  // No selection counts as kNone, and with kNone the "tmplt_ltr" field is written as "NO" whatever
  // its box holds.
  const std::string templ = view.template_index.index < 0 ? std::string(kNone) : trim(view.template_index.text());
  set(rec, "ocr_desc", trim(view.ocr_index.text()));
  set(rec, "templ_desc", templ);
  set(rec, "tmplt_ltr", key_text(templ) == kNone ? std::string("NO") : trim(view.tmplt_ltr_index.value()));
  set(rec, "page_x", number_in(view.page_from));
  set(rec, "page_y", number_in(view.page_to));
  set(rec, "ocr_ext", view.ocr_ext_index.value());
  set(rec, "mie_ext", view.mie_ext_index.value());
  set(rec, "over_write", view.overwrite_index);
  t->replace(recno, rec);
  toggle_visible(m_model, view.index_panel, "INDEX", false);
  index_newitem = false;
  view.index_dir.clear();
  read_list(t, "ai_windir", view.index, false);
  // Moves the selection to the saved record, which matters for a new entry.
  for (size_t i = 0; i < view.index.recno.size(); ++i)
    if (view.index.recno[i] == recno) view.index.current = static_cast<int>(i);
  refresh_buttons();
  view.focus = "grd_auto_index";
  m_ws.ui().clear_notice();
  changed();
}

void AutomationPage::cancel_index() {
  view.index_dir.clear();
  index_newitem = false;
  toggle_visible(m_model, view.index_panel, "INDEX", false);
  refresh_buttons();
  changed();
}

void AutomationPage::click_back() {
  if (on_back) on_back();
}

}  // namespace console
