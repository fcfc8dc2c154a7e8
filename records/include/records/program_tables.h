#pragma once
// Layouts of the program's own tables: the workstation's (run lock, settings,
// monitored file rooms, event log) and each file room's definition tables
// (sweep directories, auto-drawer and auto-index directories, accounting
// import lists).

#include <string>
#include <string_view>
#include <vector>

#include "xbase/table.h"

namespace records {

struct TableLayout {
  std::string name;  // file name without extension, as the system spells it
  std::vector<xbase::FieldSpec> fields;
  std::vector<xbase::TagSpec> tags;
};

// Program directory.
const TableLayout& qan_is_running_layout();
const TableLayout& save_qan_settings_layout();
const TableLayout& qan_drum_layout();
const TableLayout& qan_event_log_layout();

// Each file room.
const TableLayout& newdirlist_layout();
const TableLayout& qan_auto_drawers_layout();
const TableLayout& qan_auto_index_layout();
const TableLayout& qan_qb_list_layout();

// The settings fields an older table may lack; the loader adds them.
const std::vector<std::string>& settings_later_fields();

// The values of a new settings row (sweep seconds 180, leader pages 11...).
xbase::FieldValues new_settings_row(const std::string& fileroom);

// A blank row of a layout: blanks, zeros, false, empty dates.
xbase::FieldValues blank_row(const TableLayout& layout);

}  // namespace records
