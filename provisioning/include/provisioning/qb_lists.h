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
// The value held for `field` (any case); nullptr when there is none.
const xbase::Value* qb_find(const QbValues& v, std::string_view field);

}  // namespace provisioning
