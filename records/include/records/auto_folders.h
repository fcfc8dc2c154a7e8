#pragma once
// Automatic folders: the folder sets (categories) of `autofolders4` made
// together in a drawer.

#include <optional>
#include <string>
#include <string_view>

#include "records/room_context.h"

namespace records {

// Adds the category's folders that the drawer lacks, in stored order, each
// with its type and the drawer's security rows for the groups its security
// codes allow; every folder and security row added is written as a "W"
// event and a main-log line. Works in the current room. "" on success (also
// for a category without rows), else "Bad Drawer ID parameter passed to
// AF_UPDATE", "Bad paramater passed to AF_UPDATE" or "Unable to load
// AUTOFOLDERS4".
std::string af_update(RoomContext& ctx, std::string_view category, std::string_view drawer);

// The route's definition row being swept: its category (for "AUTO_INDEX"
// the incoming row's `autofolder` text) and its over-write flag.
struct AutofolderRoute {
  std::string category;
  bool overwrite = false;
};

// Makes or updates the category's folders in a drawer for the drawer-list
// ("AUTO_DRAWERS") or index-file ("AUTO_INDEX") import: an existing folder
// takes the row's fields by the over-write rule, a new one gets a security
// row for every group of the drawer. No event or log line. "" (also when the
// room has no `autofolders4`), "Missing parameter in ADD_AUTOFOLDERS()" when
// the file room or the drawer is empty, or "CUR_AUTO_DRAWERS not open in
// ADD_AUTOFOLDERS()" when the route is "AUTO_DRAWERS" and no definition row
// is being swept (`route_row` empty).
std::string add_autofolders(RoomContext& ctx, std::string_view fileroom, std::string_view drawer,
                            std::string_view route, const std::optional<AutofolderRoute>& route_row);

}  // namespace records
