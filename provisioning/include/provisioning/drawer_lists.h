#pragma once
// Drawer-list files: CSV, TXT, list-type TXT and XLS files left in the
// auto-drawer directories of a file room, each row naming a drawer that is
// created or updated with its type, security rows and automatic folders.
// The incoming rows they are read into are shaped by the import layout list,
// which the index-file sweep shares.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_room.h"
#include "records/room_context.h"

namespace provisioning {

inline constexpr std::string_view kImportLayoutList = "BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.txt";

// One line of the layout list: field name (lower case), type and width.
struct LayoutField {
  std::string name;
  std::string type;
  int width = 0;
};

// The fields the layout list names, from its second line on (the first
// stands for `key_id`). Empty when the file cannot be read.
std::vector<LayoutField> read_layout_list(const std::filesystem::path& file);

// One incoming row: field name (lower case) to its text. A field the row
// does not hold reads as empty.
struct IncomingRow {
  std::map<std::string, std::string> values;
  std::string get(std::string_view field) const;
};

// `cur_add_drawers`: the layout's fields (key_id first) and the rows.
struct IncomingRows {
  std::vector<LayoutField> fields;
  std::vector<IncomingRow> rows;
  bool has(std::string_view field) const;
  // Copies the values of `from` whose names this list has, text cut to the
  // field's width.
  IncomingRow shaped(const IncomingRow& from) const;
};

// `build_cur_add_drawers`: the incoming-row list from the layout list file;
// only `key_id` when there is none.
IncomingRows build_cur_add_drawers(const std::optional<std::filesystem::path>& layout_file);

// Which definition a drawer comes from: the route ("AUTO_DRAWERS" or
// "AUTO_INDEX"), the definition's drawer type and automatic-folder category
// (drawer lists only) and its over-write flag.
struct DrawerRoute {
  std::string route = "AUTO_DRAWERS";
  std::string drawer_type;
  std::string category;
  bool overwrite = false;
};

// `add_drawers`: creates the row's drawer, or updates it by the over-write
// rule, with its type; a new drawer gets its security rows (one group-0
// row when none resulted) and its type's automatic folders; drawer lists
// also make the definition's category folders. "" or "Missing DRAWER NAME
// in ADD_DRAWERS method". Writes no log line.
std::string add_drawers(records::RoomContext& ctx, std::string_view fileroom, const IncomingRow& row,
                        const DrawerRoute& route);

// What the drawer-list sweep works with besides the current room.
struct DrawerListSetup {
  // The workstation's own definition tables: their exclusive hold on
  // `qan_auto_drawers` is shared when they belong to the room swept.
  records::FileRoom* own_tables = nullptr;
  // Where the import layout list was found; none when it is missing.
  std::optional<std::filesystem::path> layout_file;
  // What was named once this run (a list that stays unread is named at its
  // first cycle only); none: named at every cycle.
  std::set<std::string>* told = nullptr;
};

// The auto-drawer directory being swept.
struct AutoDrawerDir {
  std::string windir;  // with a trailing separator
  DrawerRoute route;   // "AUTO_DRAWERS", its type, category and flag
};

// `import_scan`: one CSV or TXT drawer list. "" after it was read (and
// erased), "Wrong Extension", "File is Open - cannot import.", or why it
// was kept (no layout for the drawer fields).
std::string import_scan(records::RoomContext& ctx, const DrawerListSetup& setup, const AutoDrawerDir& def,
                        const std::string& name);

// `get_auto_drawers`: sweeps every auto-drawer directory of the current
// room. Always "" (everything is logged inside).
std::string get_auto_drawers(records::RoomContext& ctx, const DrawerListSetup& setup);

}  // namespace provisioning
