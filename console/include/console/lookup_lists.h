#pragma once
// The look-up lists of the AUTOMATION and FILING edit panels, built from the
// current file room's tables into the workstation's lists by name. The
// folder list follows the FILING panel's drawer and is built by the FILING
// page (`FilingPage::update_cursors`), which calls `accounts_list` here.

#include <string>
#include <string_view>
#include <vector>

#include "records/lookup_list.h"

namespace engine {
class Workstation;
}  // namespace engine

namespace xbase {
class Table;
}

namespace console {

inline constexpr std::string_view kCurDrawertypes = "cur_drawertypes";
inline constexpr std::string_view kCurFoldertypes = "cur_foldertypes";
inline constexpr std::string_view kCurDdfmaster = "cur_ddfmaster";
inline constexpr std::string_view kCurMainwkf = "cur_mainwkf";
inline constexpr std::string_view kCurTemplates = "cur_templates";
inline constexpr std::string_view kCurTemplatesIndex = "cur_templates_index";
inline constexpr std::string_view kCurAccounts = "cur_accounts";
inline constexpr std::string_view kCurAutofolders = "cur_autofolders";
inline constexpr std::string_view kCurDrwrtypes = "cur_drwrtypes";

// The four modes in the order start-up and the SYSTEM page run them.
inline constexpr std::string_view kCursorModes[] = {"COMBOS", "CBO_FOLDER", "CBO_AUTOFOLDER", "CBO_DRWRTYPE"};

inline constexpr std::string_view kNoFoldersId = "(NO FOLDERS FOUND IN THIS DRAWER)";
inline constexpr std::string_view kNoFoldersName = "(No folders exist in drawer)";
inline constexpr std::string_view kNone = "NONE";

// Rebuilds the lists of "COMBOS", "CBO_AUTOFOLDER" or "CBO_DRWRTYPE" (in any
// case) for `qan_props.fileroom`. A missing source gives the list's fallback;
// a source that cannot be read is skipped like a missing one. False for any
// other mode, which rebuilds nothing.
bool build_lookup_lists(engine::Workstation& ws, std::string_view mode);

// `cur_accounts`: (accountid, accountname) of the folders of `drawer`
// (compared trimmed, case kept), in accountid order; the placeholder row when
// there is none or no table.
records::LookupList accounts_list(xbase::Table* accounts, std::string_view drawer);

// The drawer ids of `folders`, trimmed, in folderid order.
std::vector<std::string> drawer_ids(xbase::Table* folders);

// The room's Korvane table `name` held in the workstation's room session,
// opened shared when it is not open (the session moves to the current file
// room when it holds another one); nullptr when the room lacks it.
xbase::Table* room_table(engine::Workstation& ws, std::string_view name);

}  // namespace console
