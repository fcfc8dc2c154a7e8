#pragma once
// The accounting-package import lists of a file room (`qan_qb_list`) as the
// QUICKBOOKS page shows, edits and saves one of them. No window toolkit: the
// page puts the operator's values into `qb_values` by the field names of
// `qan_qb_list` before a save and shows them after a load.
//
// Bindings (field -> control): qql_desc Text1 and qql_list Combo1 of Import
// Lists; qql_srvr Optiongroup2, qql_cmpy Text2, qql_dest Optiongroup1,
// qql_afc Combo1, qql_drtp Combo3, qql_drid Combo2, qql_fltp Combo4 of List
// Definition; filter n of List Filters: qql_f<n>fl Text<n>, qql_f<n>vl
// Text<6+2(n-1)>, qql_f<n>to Text<7+2(n-1)> with the Range box Check<n>; map
// slot n (qql_fm<n>) is the `qb_fld` of the field-map row whose `fnum` is n.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/main_props.h"
#include "engine/workstation.h"
#include "xbase/table.h"

namespace provisioning {

inline constexpr std::string_view kQbListTable = "qan_qb_list";
inline constexpr int kQbMapSlots = 15;
inline constexpr int kQbFilters = 5;
inline constexpr std::string_view kBadQbListId = "Bad ID passed to LOAD_QB_VARS";

// A definition's values by field name (the record objects `oQB`, `oCompare`).
using QbValues = xbase::FieldValues;

// One row of the field map `qb_fieldlist_curs`: the target field's label
// (empty when it cannot be mapped), the QuickBooks field mapped to it, the
// target field number.
struct QbFieldMapRow {
  std::string kv_fld;
  std::string qb_fld;
  int64_t fnum = 0;
};

// The List Definition page's four choices (`load_qb_combos`).
struct QbCombos {
  std::vector<std::string> auto_folder_categories;  // autofolders_curs
  std::vector<std::string> drawer_types;            // drawertypes_curs
  std::vector<std::string> folder_types;            // foldertypes_curs
  std::vector<std::string> drawers;                 // QB_folders_curs
};

// "changes_made": the values differ in any member but a date-time one;
// texts compared whole, with regard to case, trailing blanks not counting.
bool changes_made(const QbValues& shown, const QbValues& loaded);

// A value of a definition read as text (trimmed) or as a number.
std::string qb_text(const QbValues& v, std::string_view field);
int64_t qb_number(const QbValues& v, std::string_view field);
void qb_set(QbValues& v, std::string_view field, xbase::Value value);

class QbListPage {
 public:
  // The page works on the workstation's current file room: `qan_qb_list`
  // among its own tables, the look-up lists the table loader built, and the
  // type tables of `qan_props.fileroom`. Edit mode and the field map's
  // destination live in the window properties (`qb_editmode`, `qb_addto`).
  QbListPage(engine::Workstation& ws, engine::MainProps& main);
  ~QbListPage();

  // The page opened: "SHOW" and the list with id 1.
  void open_page();

  void load_qb_vars();
  // Writes the shown values; in "ADD" mode as a new row (the page sets
  // `qb_editmode` back to "SHOW" afterwards, as after any edit).
  void save_qb_vars();
  bool changes_made() const { return provisioning::changes_made(qb_values, o_compare); }
  QbCombos load_qb_combos() const;
  void load_qbfieldmap(int destination, int64_t list_id);
  void load_qbtype(char kind, std::string_view type_description);
  void load_qb_filters(int n);

  // The visible rows of `qan_qb_list` in stored order (the list grid).
  std::vector<QbValues> lists();

  int64_t qb_list_id = 1;
  int qb_listfilter_btn = 0;
  QbValues qb_values;   // oQB: what the controls show
  QbValues o_compare;   // oCompare: the row as last loaded
  std::vector<QbFieldMapRow> qb_fieldlist_curs;
  // List Definition and List Filters are usable only when a list exists.
  bool inner_pages_enabled = false;

 private:
  xbase::Table* table();
  size_t count_visible();
  std::optional<uint32_t> find_row(int64_t id);

  engine::Workstation& m_ws;
  engine::MainProps& m_main;
  // The row the table stands on; 0 past the last row.
  uint32_t m_current = 0;
  std::unique_ptr<xbase::Table> m_type_master, m_type_template;
};

}  // namespace provisioning
