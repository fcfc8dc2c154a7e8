#pragma once
// The QUICKBOOKS page's import lists: one definition of the file room's
// `qan_qb_list` as the page shows, edits and saves it (the values and their
// bindings are those of provisioning/qb_lists.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/workstation.h"
#include "provisioning/qb_lists.h"
#include "records/main_props.h"
#include "xbase/table.h"

namespace console {

class QbListPage {
 public:
  // The page works on the workstation's current file room: `qan_qb_list`
  // among its own tables, the look-up lists the table loader built, and the
  // type tables of `qan_props.fileroom`. Edit mode and the field map's
  // destination live in the window properties (`qb_editmode`, `qb_addto`).
  QbListPage(engine::Workstation& ws, records::MainProps& main);
  ~QbListPage();

  // The page opened: "SHOW" and the list with id 1.
  void open_page();

  void load_qb_vars();
  // Writes the shown values; in "ADD" mode as a new row (the page sets
  // `qb_editmode` back to "SHOW" afterwards, as after any edit).
  void save_qb_vars();
  bool changes_made() const { return provisioning::changes_made(qb_values, o_compare); }
  provisioning::QbCombos load_qb_combos() const;
  void load_qbfieldmap(int destination, int64_t list_id);
  void load_qbtype(char kind, std::string_view type_description);
  void load_qb_filters(int n);

  // The visible rows of `qan_qb_list` in stored order (the list grid).
  std::vector<provisioning::QbValues> lists();

  int64_t qb_list_id = 1;
  int qb_listfilter_btn = 0;
  provisioning::QbValues qb_values;   // oQB: what the controls show
  provisioning::QbValues o_compare;   // oCompare: the row as last loaded
  std::vector<provisioning::QbFieldMapRow> qb_fieldlist_curs;
  // List Definition and List Filters are usable only when a list exists.
  bool inner_pages_enabled = false;

 private:
  xbase::Table* table();
  size_t count_visible();
  std::optional<uint32_t> find_row(int64_t id);

  engine::Workstation& m_ws;
  records::MainProps& m_main;
  // The row the table stands on; 0 past the last row.
  uint32_t m_current = 0;
  std::unique_ptr<xbase::Table> m_type_master, m_type_template;
};

}  // namespace console
