/*
 * Runs the QuickBooks page of the console: its handlers write a new value both to view, which the
 * screen shows, and to lists.qb_values, which is what gets saved. show_values repaints view from
 * qb_values and the field map, so a value has to be in qb_values before it is called. Three inner
 * pages share one edit state: page 1 picks or adds a list, page 2 sets the connection and field
 * map, page 3 the filters. click_new, click_modify, modify_definition or modify_filters start an
 * edit, and click_save or click_cancel end it.
 */
#include "console/qb_page.h"

#include <algorithm>

#include "engine/error_handler.h"
#include "records/field_values.h"
#include "records/main_props.h"
#include "engine/workstation.h"
#include "platform/fs/names.h"
#include "provisioning/qb_fields.h"

using engine::ConsoleModel;
using engine::Page;
using engine::Workstation;
using engine::drop_errors;
using records::MainProps;
using records::trim;
using records::value_int;

namespace console {
namespace {

using provisioning::qb_number;
using provisioning::qb_set;
using provisioning::qb_text;

constexpr int kQbPage = static_cast<int>(Page::quickbooks);
const std::vector<std::string> kListTypes{"CUSTOMER", "VENDOR", "EMPLOYEE"};

// The suffix picks the part of a filter: field name, value or upper end of a range.
// filter_field(2, "vl") gives "qql_f2vl".
std::string filter_field(int n, const char* part) { return "qql_f" + std::to_string(n) + part; }

}  // namespace

QbPage::QbPage(Workstation& ws, MainProps& main, ConsoleModel& model)
    : lists(ws, main), m_ws(ws), m_main(main), m_model(model) {
  view.list_type.fill(kListTypes);
}

void QbPage::changed() {
  if (on_changed) on_changed();
}

void QbPage::read_grid() {
  view.grid.clear();
  view.grid_id.clear();
  for (const provisioning::QbValues& v : lists.lists()) {
    view.grid.push_back({qb_text(v, "qql_list"), qb_text(v, "qql_desc")});
    view.grid_id.push_back(qb_number(v, "qql_id"));
  }
  // The row with the id in qb_list_id becomes current, or the first row if none has it; -1 stays
  // only for an empty grid. With ids 4 and 7 and qb_list_id 1, row 0 is chosen.
  view.current = -1;
  for (size_t i = 0; i < view.grid_id.size(); ++i)
    if (view.grid_id[i] == lists.qb_list_id) view.current = static_cast<int>(i);
  if (view.current < 0 && !view.grid.empty()) view.current = 0;
  const bool any = !view.grid.empty();
  view.modify_enabled = any && view.editing == 0;
  view.inner_enabled[2] = view.inner_enabled[3] = any && view.editing == 0;
}

// The controls show the definition's values.
void QbPage::show_values() {
  const auto& v = lists.qb_values;
  view.list_type.show_value(qb_text(v, "qql_list"));
  view.description = qb_text(v, "qql_desc");
  view.connection = static_cast<int>(qb_number(v, "qql_srvr"));
  view.company_file = qb_text(v, "qql_cmpy");
  view.destination = static_cast<int>(qb_number(v, "qql_dest"));
  const provisioning::QbCombos c = lists.load_qb_combos();
  view.auto_folder_category.fill(c.auto_folder_categories);
  view.drawer_type.fill(c.drawer_types);
  view.drawer.fill(c.drawers);
  view.folder_type.fill(c.folder_types);
  view.auto_folder_category.show_value(qb_text(v, "qql_afc"));
  view.drawer_type.show_value(qb_text(v, "qql_drtp"));
  view.drawer.show_value(qb_text(v, "qql_drid"));
  view.folder_type.show_value(qb_text(v, "qql_fltp"));
  for (int n = 1; n <= 5; ++n) {
    auto& f = view.filters[static_cast<size_t>(n - 1)];
    f.field = qb_text(v, filter_field(n, "fl"));
    f.value = qb_text(v, filter_field(n, "vl"));
    f.to = qb_text(v, filter_field(n, "to"));
    // The range tick isn't stored; it follows from a filled upper value. A range ticked without
    // one is therefore unticked by the next show_values.
    f.range = !f.to.empty();
  }
  view.map = lists.qb_fieldlist_curs;
  view.map_caption = "Korvane '" + std::string(view.destination == 2 ? "FOLDER" : "DRAWER") + "' -> to QuickBooks '" +
                     trim(qb_text(v, "qql_list")) + " LIST'  Field Map.";
  const bool drawers = view.destination != 2;
  view.auto_folder_category.visible = view.drawer_type.visible = drawers;
  view.drawer.visible = view.folder_type.visible = !drawers;
  for (ChoiceBox* b : {&view.auto_folder_category, &view.drawer_type, &view.drawer, &view.folder_type})
    b->locked = view.editing != 2;
  view.list_type.visible = view.editing == 1;
}

void QbPage::field_names() {
  view.field_names = {""};
  xbase::Table* t = m_ws.tables().get(provisioning::kQbFieldsTable);
  if (!t) t = m_ws.tables().open(provisioning::kQbFieldsTable, xbase::OpenMode::Shared);
  if (!t) return;
  auto names = provisioning::qb_field_names(*t, qb_text(lists.qb_values, "qql_list"));
  if (!names.empty()) view.field_names = std::move(names);
}

void QbPage::open_page() {
  // A failure to open the field-name table is dropped so the page still opens; field_names tries
  // again when an inner page needs it.
  drop_errors([&] {
    if (!m_ws.tables().get(provisioning::kQbFieldsTable))
      m_ws.tables().open(provisioning::kQbFieldsTable, xbase::OpenMode::Shared);
  });
  for (auto& f : view.filters) f.range = false;
  lists.open_page();
  view.fileroom = m_ws.qan_props.fileroom;
  view.editing = 0;
  m_ws.ui().show_notice({"Loading QuickBooks Control Values", std::nullopt});
  lists.load_qb_combos();
  m_ws.ui().clear_notice();
  read_grid();
  // lists.open_page has set the id to 1, which may not exist. The id of the row read_grid chose
  // has to replace it before select_inner loads the list, or a bad-id notice would appear.
  if (view.current >= 0) lists.qb_list_id = view.grid_id[static_cast<size_t>(view.current)];
  select_inner(1);
}

void QbPage::select_inner(int page) {
  if (page < 1 || page > 3) return;
  view.inner = page;
  view.selector_open = view.filter_selector_open = false;
  if (page == 1) {
    lists.load_qb_vars();
    read_grid();
  } else {
    field_names();
    if (page == 2) view.note = std::string(kQbMapNote);
  }
  show_values();
  changed();
}

void QbPage::select_row(int row) {
  if (view.editing || row < 0 || row >= static_cast<int>(view.grid.size())) return;
  view.current = row;
  lists.qb_list_id = view.grid_id[static_cast<size_t>(row)];
  lists.load_qb_vars();
  show_values();
  changed();
}

// Edit mode of an inner page: the other inner pages, "Back to System Tab"
// and the other pages of the console wait until it ends.
void QbPage::edit(int page, bool on) {
  // editing must be set first, since read_grid and show_values both read it to decide what is
  // enabled or locked.
  view.editing = on ? page : 0;
  view.exit_enabled = !on;
  for (int p = 1; p <= 3; ++p) view.inner_enabled[p] = !on || p == page;
  if (on) {
    m_model.toggle_tabs(kQbPage);
  } else {
    m_model.toggle_tabs(0);
    // After the loop above has enabled all three pages, read_grid disables 2 and 3 again if there
    // is no list.
    read_grid();
  }
  show_values();
  m_model.changed();
}

void QbPage::click_new() {
  // The mode must be ADD before the load: load_qb_vars then leaves the values blank apart from a
  // connection and destination of 1. Any other mode would load the selected row.
  m_main.qb_editmode = "ADD";
  lists.load_qb_vars();
  edit(1, true);
  changed();
}

void QbPage::click_modify() {
  if (view.current < 0) return;
  m_main.qb_editmode = "EDIT";
  lists.qb_list_id = view.grid_id[static_cast<size_t>(view.current)];
  lists.load_qb_vars();
  edit(1, true);
  changed();
}

void QbPage::click_delete() {
  platform::Message m;
  m.icon = platform::Icon::Question;
  m.title = "Confirm Delete";
  m.text = "Delete this entry?";
  m.buttons = platform::Buttons::YesNo;
  if (platform::is_yes(m_ws.ui().message_box(m)) && view.current >= 0) {
    if (xbase::Table* t = m_ws.own_tables().get(provisioning::kQbListTable)) {
      const int64_t id = view.grid_id[static_cast<size_t>(view.current)];
      // Every row with this id is marked, so duplicates go together; open_page then selects a
      // remaining row and loads it.
      for (uint32_t recno : t->record_numbers())
        if (value_int(t->get(recno, "qql_id")) == id) t->mark_deleted(recno);
    }
    open_page();
    return;
  }
  read_grid();
  changed();
}

void QbPage::set_list_type(int row) {
  view.list_type.index = row;
  qb_set(lists.qb_values, "qql_list", view.list_type.value());
  show_values();
  changed();
}

void QbPage::set_description(const std::string& text) {
  view.description = text;
  qb_set(lists.qb_values, "qql_desc", text);
}

void QbPage::modify_definition() {
  edit(2, true);
  // false means that no question is asked; the call reloads the map for the destination already
  // chosen.
  destination_step(false);
  changed();
}

void QbPage::set_connection(int n) {
  if (n < 1 || n > 3) return;
  view.connection = n;
  qb_set(lists.qb_values, "qql_srvr", static_cast<double>(n));
  changed();
}

void QbPage::browse_company_file() {
  platform::FilePick pick;
  pick.start_folder = view.company_file.empty() ? platform::fs::dir_text(m_ws.prog_dir())
                                                : std::filesystem::path(view.company_file).parent_path().string();
  pick.caption = "Select QuickBooks Company File";
  pick.patterns = {"*.qbw", "*.QBW"};
  std::optional<std::string> file = m_ws.ui().pick_file(pick);
  // A cancelled picker keeps the company file the list had.
  if (!file) return;
  view.company_file = trim(*file);
  qb_set(lists.qb_values, "qql_cmpy", view.company_file);
  changed();
}

void QbPage::destination_step(bool asked_by_operator) {
  const int chosen = view.destination;
  bool cleared = false;
  // qb_addto holds the last accepted destination. The question is asked only if the operator picks
  // a different one and at least one map row is filled, since otherwise there is nothing to lose.
  if (asked_by_operator && chosen != m_main.qb_addto &&
      std::any_of(view.map.begin(), view.map.end(), [](auto& r) { return !trim(r.qb_fld).empty(); })) {
    platform::Message m;
    m.icon = platform::Icon::Question;
    m.title = "Confirm Destination Selection";
    m.text = "Changing this option will lose any saved field mappings. Do you want to continue?";
    m.buttons = platform::Buttons::YesNo;
    if (!platform::is_yes(m_ws.ui().message_box(m))) {
      view.destination = m_main.qb_addto;
      qb_set(lists.qb_values, "qql_dest", static_cast<double>(m_main.qb_addto));
      return;
    }
    cleared = true;
  }
  m_main.qb_addto = chosen;
  qb_set(lists.qb_values, "qql_dest", static_cast<double>(chosen));
  lists.load_qbfieldmap(chosen, lists.qb_list_id);
  // load_qbfieldmap fills in the stored mappings again, so the rows must be cleared after it, not
  // before. Going from 1 to 2 with one row mapped and the answer yes gives the folder fields, all
  // unmapped.
  if (cleared)
    for (auto& r : lists.qb_fieldlist_curs) r.qb_fld.clear();
  show_values();
}

void QbPage::set_destination(int n) {
  if (n < 1 || n > 2) return;
  view.destination = n;
  destination_step(true);
  // destination_step returns without a repaint when the answer is no, so the restored destination
  // is shown from here.
  show_values();
  changed();
}

void QbPage::choose_category(int row) {
  view.auto_folder_category.index = row;
  qb_set(lists.qb_values, "qql_afc", view.auto_folder_category.value());
  changed();
}

void QbPage::choose_drawer_type(int row) {
  view.drawer_type.index = row;
  qb_set(lists.qb_values, "qql_drtp", view.drawer_type.value());
  // The new type changes only the labels in the map; the QuickBooks fields already chosen stay in
  // their rows.
  lists.load_qbtype('D', view.drawer_type.value());
  show_values();
  changed();
}

void QbPage::choose_drawer(int row) {
  view.drawer.index = row;
  qb_set(lists.qb_values, "qql_drid", view.drawer.value());
  changed();
}

void QbPage::choose_folder_type(int row) {
  view.folder_type.index = row;
  qb_set(lists.qb_values, "qql_fltp", view.folder_type.value());
  lists.load_qbtype('F', view.folder_type.value());
  show_values();
  changed();
}

void QbPage::open_field_selector(int map_row) {
  if (view.editing != 2 || map_row < 0 || map_row >= static_cast<int>(lists.qb_fieldlist_curs.size())) return;
  view.map_row = map_row;
  // An empty label, as load_qbtype sets for a field the type hides, can't be mapped.
  if (trim(lists.qb_fieldlist_curs[static_cast<size_t>(map_row)].kv_fld).empty()) {
    platform::Message m;
    m.icon = platform::Icon::Warning;
    m.title = "Blank Field";
    m.text = "There is no field mapping for this field.";
    m_ws.ui().message_box(m);
    return;
  }
  view.selector_open = true;
  view.exit_visible = false;
  changed();
}

void QbPage::selector_select(int row) {
  if (view.map_row >= 0 && row >= 0 && row < static_cast<int>(view.field_names.size()))
    lists.qb_fieldlist_curs[static_cast<size_t>(view.map_row)].qb_fld = trim(view.field_names[static_cast<size_t>(row)]);
  view.selector_open = false;
  view.exit_visible = true;
  show_values();
  changed();
}

void QbPage::selector_cancel() {
  // Cancelling unmaps the row; it doesn't restore the field it had when the selector opened.
  if (view.map_row >= 0) lists.qb_fieldlist_curs[static_cast<size_t>(view.map_row)].qb_fld.clear();
  view.selector_open = false;
  view.exit_visible = true;
  show_values();
  changed();
}

void QbPage::modify_filters() {
  edit(3, true);
  changed();
}

void QbPage::set_filter_value(int n, const std::string& text) {
  if (n < 1 || n > 5) return;
  view.filters[static_cast<size_t>(n - 1)].value = text;
  qb_set(lists.qb_values, filter_field(n, "vl"), text);
}

void QbPage::set_filter_to(int n, const std::string& text) {
  if (n < 1 || n > 5) return;
  view.filters[static_cast<size_t>(n - 1)].to = text;
  qb_set(lists.qb_values, filter_field(n, "to"), text);
}

void QbPage::set_range(int n, bool on) {
  if (n < 1 || n > 5) return;
  view.filters[static_cast<size_t>(n - 1)].range = on;
  // Clearing the upper value in both places is what really ends the range, as the tick is derived
  // from it.
  if (!on) set_filter_to(n, "");
  changed();
}

void QbPage::set_filter(int n) {
  if (view.editing != 3) return;
  // The button number is kept in lists, because filter_select and filter_cancel get no filter
  // number of their own.
  lists.load_qb_filters(n);
  view.filter_selector_open = true;
  changed();
}

void QbPage::filter_select(int row) {
  const int n = lists.qb_listfilter_btn;
  if (n >= 1 && n <= 5 && row >= 0 && row < static_cast<int>(view.field_names.size())) {
    const std::string name = trim(view.field_names[static_cast<size_t>(row)]);
    view.filters[static_cast<size_t>(n - 1)].field = name;
    qb_set(lists.qb_values, filter_field(n, "fl"), name);
  }
  view.filter_selector_open = false;
  changed();
}

void QbPage::filter_cancel() {
  const int n = lists.qb_listfilter_btn;
  if (n >= 1 && n <= 5) {
    view.filters[static_cast<size_t>(n - 1)].field.clear();
    qb_set(lists.qb_values, filter_field(n, "fl"), std::string());
  }
  view.filter_selector_open = false;
  changed();
}

void QbPage::click_save() {
  if (!view.editing || view.selector_open) return;
  const bool adding = m_main.qb_editmode == "ADD";
  lists.save_qb_vars();
  // The mode has to leave ADD before load_qb_vars below, or the saved list would be replaced on
  // screen by blank values.
  m_main.qb_editmode = "SHOW";
  if (adding) {
    // save_qb_vars gives a new list the highest id, so the highest id in the freshly read grid is
    // the new one: after 2 and 5, this picks 6.
    int64_t top = 0;
    for (int64_t id : [&] {
           read_grid();
           return view.grid_id;
         }())
      top = std::max(top, id);
    lists.qb_list_id = top;
  }
  edit(view.editing, false);
  lists.load_qb_vars();
  show_values();
  changed();
}

void QbPage::click_cancel() {
  if (!view.editing || view.selector_open) return;
  m_main.qb_editmode = "SHOW";
  if (view.current >= 0) lists.qb_list_id = view.grid_id[static_cast<size_t>(view.current)];
  // The stored values are loaded before edit repaints the page, so what was typed is dropped and
  // doesn't show again. After a cancelled New, the row selected earlier comes back.
  lists.load_qb_vars();
  edit(view.editing, false);
  view.filter_selector_open = false;
  changed();
}

void QbPage::click_back() {
  if (view.exit_enabled && on_back) on_back();
}

}  // namespace console
