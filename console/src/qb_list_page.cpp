/*
 * Keeps the list definitions of the qql_ table: it loads one row into qb_values, takes the page's
 * changes there, and writes them back under the same or a new id. The caller sets qb_editmode and
 * qb_list_id first, then calls load_qb_vars, which fills qb_values, the comparison copy o_compare
 * and, through load_qbfieldmap and load_qbtype, the field map in qb_fieldlist_curs. save_qb_vars
 * then combines qb_values and the map into one row. The table is opened on first use, and without
 * it the methods work on blank values or do nothing.
 */
#include "console/qb_list_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "records/field_values.h"
#include "records/program_tables.h"
#include "platform/fs/names.h"

namespace console {

using records::key_text;
using records::trim;
using provisioning::QbCombos;
using provisioning::QbValues;
using provisioning::kBadQbListId;
using provisioning::kQbListTable;
using provisioning::kQbFilters;
using provisioning::QbFieldMapRow;
using provisioning::kQbMapSlots;
using provisioning::qb_number;
using provisioning::qb_set;
using provisioning::qb_text;
using xbase::Value;

namespace {

const xbase::FieldValues& layout_blank() {
  static const xbase::FieldValues blank = records::blank_row(records::qan_qb_list_layout());
  return blank;
}

// A row's values by the layout's names; blank values when there is no row.
QbValues row_values(xbase::Table* t, uint32_t recno) {
  QbValues v = layout_blank();
  if (!t || recno == 0) return v;
  xbase::Record r = t->read(recno);
  for (auto& [name, value] : v) {
    try {
      value = r.get(name);
    } catch (const std::exception&) {
      // A field the table lacks keeps its blank.
    }
  }
  return v;
}

// Slot numbers start at 1: slot_field(3) gives "qql_fm3".
std::string slot_field(int64_t n) { return "qql_fm" + std::to_string(n); }

}  // namespace

QbListPage::QbListPage(engine::Workstation& ws, records::MainProps& main) : m_ws(ws), m_main(main) {
  qb_values = layout_blank();
  o_compare = layout_blank();
}

QbListPage::~QbListPage() = default;

void QbListPage::open_page() {
  m_main.qb_editmode = "SHOW";
  // Id 1 is only a start value; a caller that knows which ids exist has to set qb_list_id before
  // load_qb_vars, which reports an id without a row as bad.
  qb_list_id = 1;
}

xbase::Table* QbListPage::table() {
  records::FileRoom& own = m_ws.own_tables();
  if (xbase::Table* t = own.get(kQbListTable)) return t;
  if (!own.has_table(kQbListTable)) return nullptr;
  return own.open(kQbListTable, xbase::OpenMode::Exclusive);
}

size_t QbListPage::count_visible() {
  xbase::Table* t = table();
  return t ? t->record_numbers().size() : 0;
}

std::optional<uint32_t> QbListPage::find_row(int64_t id) {
  xbase::Table* t = table();
  if (!t) return std::nullopt;
  std::optional<uint32_t> found;
  for (uint32_t recno : t->record_numbers()) {
    if (records::value_int(t->get(recno, "qql_id")) == id) {
      found = recno;
      break;
    }
  }
  return found;
}

std::vector<QbValues> QbListPage::lists() {
  std::vector<QbValues> out;
  if (xbase::Table* t = table())
    for (uint32_t recno : t->record_numbers()) out.push_back(row_values(t, recno));
  return out;
}

void QbListPage::load_qb_vars() {
  const size_t visible = count_visible();
  inner_pages_enabled = visible > 0;
  const bool adding = m_main.qb_editmode == "ADD";

  QbValues shown = layout_blank();
  if (visible == 0) m_current = 0;
  if (!adding && visible > 0) {
    std::optional<uint32_t> row = find_row(qb_list_id);
    if (!row) {
      // An unknown id leaves early: qb_values, o_compare and the field map keep what they held
      // before the call.
      m_ws.ui().show_notice({std::string(kBadQbListId), std::chrono::seconds(3)});
      return;
    }
    m_current = *row;
    shown = row_values(table(), m_current);
  }
  // o_compare is taken from the stored row before the defaults below are filled in, so
  // save_qb_vars compares against what the table really holds.
  o_compare = row_values(table(), m_current);

  // A connection or destination of 0 counts as not set and becomes 1. The destination has to be
  // settled here because it picks the field map loaded below.
  for (std::string_view f : {"qql_srvr", "qql_dest"})
    if (qb_number(shown, f) == 0) qb_set(shown, f, 1.0);
  qb_values = std::move(shown);
  m_main.qb_addto = int(qb_number(qb_values, "qql_dest"));
  load_qbfieldmap(m_main.qb_addto, qb_list_id);
}

void QbListPage::save_qb_vars() {
  xbase::Table* t = table();
  if (!t) return;
  // Every field but the id and the last-run time comes from the page.
  QbValues values = layout_blank();
  for (auto& [name, value] : values) {
    if (name == "qql_id" || name == "qql_lstm") continue;
    if (name.rfind("qql_fm", 0) == 0) continue;
    if (const Value* v = provisioning::qb_find(qb_values, name)) value = *v;
  }
  // Every slot is written, and one without a map row gets an empty string. With rows for fnum 1
  // and 3, slot 2 is stored blank, so an old mapping can't linger there.
  for (int n = 1; n <= kQbMapSlots; ++n) {
    std::string slot;
    for (const QbFieldMapRow& row : qb_fieldlist_curs)
      if (row.fnum == n) {
        slot = trim(row.qb_fld);
        break;
      }
    qb_set(values, slot_field(n), slot);
  }

  const bool adding = m_main.qb_editmode == "ADD";
  std::optional<uint32_t> row;
  int64_t id = qb_list_id;
  // A new id is one above the highest in use: ids 2 and 5 give 6, and an empty table gives 1.
  if (adding) {
    id = 0;
    for (uint32_t recno : t->record_numbers()) id = std::max(id, records::value_int(t->get(recno, "qql_id")));
    ++id;
  } else {
    row = find_row(id);
  }
  qb_set(values, "qql_id", id);
  // The last-run time is blanked before the comparison and put back only if changes_made finds no
  // change, so a changed definition loses its last-run time.
  qb_set(values, "qql_lstm", xbase::DateTime{});
  if (!provisioning::changes_made(values, o_compare)) {
    if (const Value* lstm = provisioning::qb_find(o_compare, "qql_lstm")) qb_set(values, "qql_lstm", *lstm);
  }
  // A shown id without a row (deleted meanwhile) still keeps what was typed.
  if (!row) row = t->append();
  t->replace(*row, values);
  qb_values = values;
  m_current = *row;
  qb_list_id = id;
  inner_pages_enabled = count_visible() > 0;
}

QbCombos QbListPage::load_qb_combos() const {
  QbCombos c;
  auto column = [&](std::string_view list, std::string_view col) {
    const records::LookupList* l = m_ws.list(list);
    return l ? l->texts(col) : std::vector<std::string>{};
  };
  c.auto_folder_categories = column("autofolders_curs", "category");
  c.drawer_types = column("drawertypes_curs", "drt_desc");
  c.folder_types = column("foldertypes_curs", "flt_desc");
  c.drawers = column("QB_folders_curs", "folderid");
  return c;
}

void QbListPage::load_qbfieldmap(int destination, int64_t list_id) {
  std::optional<uint32_t> row = find_row(list_id);
  m_current = row.value_or(0);
  if (destination != 1 && destination != 2) return;

  const records::LookupList* source = m_ws.list(destination == 1 ? "qb_drw_list_curs" : "qb_fld_list_curs");
  std::vector<QbFieldMapRow> map;
  const QbValues stored = row_values(table(), row.value_or(0));
  const bool adding = m_main.qb_editmode == "ADD";
  if (source) {
    for (size_t i = 0; i < source->rows.size(); ++i) {
      QbFieldMapRow r{source->text(i, "kv_fld"), "", source->number(i, "fnum")};
      // Stored mappings are read only for an existing list and for fnum values that have a slot;
      // other rows start unmapped.
      if (!adding && row && r.fnum >= 1 && r.fnum <= kQbMapSlots) r.qb_fld = qb_text(stored, slot_field(r.fnum));
      map.push_back(std::move(r));
    }
  }
  qb_fieldlist_curs = std::move(map);

  // The type comes last because load_qbtype overwrites labels of the map just built.
  const std::string type = qb_text(qb_values, destination == 1 ? "qql_drtp" : "qql_fltp");
  if (!type.empty()) load_qbtype(destination == 1 ? 'D' : 'F', type);
}

void QbListPage::load_qbtype(char kind, std::string_view type_description) {
  const bool drawer = kind == 'D' || kind == 'd';
  const char* master = drawer ? "drtmast" : "fldtmast";
  const char* templ = drawer ? "drttmplt" : "fldttmplt";
  const char* id_field = drawer ? "drt_id" : "flt_id";
  const char* desc_field = drawer ? "drt_desc" : "flt_desc";
  // The drawer template uses the dtt_ prefix, while the folder master and template share flt_, so
  // flt_id names the type in both.
  const char* tmpl_id = drawer ? "dtt_id" : "flt_id";
  const char* tmpl_no = drawer ? "dtt_fldno" : "flt_fldno";
  const char* tmpl_label = drawer ? "dtt_flddsc" : "flt_flddsc";
  const char* tmpl_vis = drawer ? "dtt_vis" : "flt_vis";

  m_type_master.reset();
  m_type_template.reset();
  try {
    const std::string room = records::fileroom_text(m_ws.qan_props.fileroom);
    auto mf = platform::fs::find_name(room, std::string(master) + ".dbf");
    auto tf = platform::fs::find_name(room, std::string(templ) + ".dbf");
    if (!mf || !tf) return;
    m_type_master = xbase::Table::open(*mf, xbase::OpenMode::Shared);
    m_type_template = xbase::Table::open(*tf, xbase::OpenMode::Shared);
  } catch (const std::exception&) {
    return;  // the map keeps its labels
  }

  const std::string want = key_text(type_description);
  std::optional<int64_t> type_id;
  m_type_master->scan([&](const xbase::Record& r) {
    // An empty description selects the type whose id is 0; otherwise the match is on the key_text
    // form of both descriptions.
    if (want.empty() ? records::field_int(r, id_field) == 0 : key_text(r.text(desc_field)) == want) {
      type_id = records::field_int(r, id_field);
      return false;
    }
    return true;
  });
  if (!type_id) return;
  m_type_template->scan([&](const xbase::Record& r) {
    if (records::field_int(r, tmpl_id) != *type_id) return true;
    const int64_t n = records::field_int(r, tmpl_no);
    bool shown = false;
    try {
      Value v = r.get(tmpl_vis);
      shown = std::holds_alternative<bool>(v) ? std::get<bool>(v) : records::value_int(v) != 0;
    } catch (const std::exception&) {
    }
    // A field the type hides gets an empty label, and so does one whose visibility can't be read;
    // QbPage::open_field_selector refuses rows with an empty label. Rows whose number the template
    // doesn't mention keep the general label.
    for (QbFieldMapRow& row : qb_fieldlist_curs)
      if (row.fnum == n) row.kv_fld = shown ? trim(r.text(tmpl_label)) : std::string();
    return true;
  });
}

void QbListPage::load_qb_filters(int n) {
  if (n >= 1 && n <= kQbFilters) qb_listfilter_btn = n;
}

}  // namespace console
