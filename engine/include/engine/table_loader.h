#pragma once
// The table loader `brova_qan_load_tables`: opens, checks, repairs or makes
// the program's own tables and builds the look-up lists.
//
// Start-up mode (an empty file room): the file room is the saved one, when
// it holds mainscan.dbc; without one the saved-path file is emptied and
// nothing is opened. In both modes: the settings table (repaired, its row
// pointed at the file room), the file room's definition tables held
// exclusively (`newdirlist`, `qan_auto_drawers`, `qan_auto_index`,
// `qan_qb_list`), the event log held exclusively, and the file room's
// look-up lists. Start-up mode also keeps `qan_drum` and builds
// `cur_qan_drum` and `ocr_choices`.
//
// Every step stands alone: a table that cannot be opened or made is missing
// afterwards and the next step goes on.

#include <string_view>

namespace engine {

class Workstation;

void brova_qan_load_tables(Workstation& ws, std::string_view fileroom);

// The OCR choices in the order the console lists them.
inline constexpr std::string_view kOcrChoices[] = {
    "NO", "FIRST PAGE ONLY", "ALL PAGES", "PAGES X THRU Y",
    "LATER FIRST PAGE ONLY", "LATER ALL PAGES", "LATER PAGES X THRU Y"};

// Whether a definition on `dir` is to be dropped because its directory is
// gone: only when the volume that holds it is mounted and answering. An
// unmounted or dead share never costs a definition.
bool directory_gone_on_connected_drive(const Workstation& ws, std::string_view dir);

}  // namespace engine
