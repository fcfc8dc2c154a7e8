#pragma once
// Copying between the settings row `save_qan_settings` and `qan_props`.

namespace records {
struct MainProps;
}  // namespace records

namespace engine {

class Workstation;

// Row -> `qan_props`. With the table closed, or a field empty (0 or blanks),
// the property takes its empty-field default (sweep seconds 600, leader
// pages kept, "06:00"/"23:00", priority 1, "XXXYYZZ", "UNKNOWN"...). The
// countdown label then shows the sweep seconds (`props` when given).
void get_qan_props(Workstation& ws, records::MainProps* props = nullptr);

// `qan_props` -> row: every field but `fileroom`; a blank row is appended
// when the table has none. Nothing when the table is closed.
void update_qan_props(Workstation& ws);

}  // namespace engine
