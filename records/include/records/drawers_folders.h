#pragma once
// Drawers (`folders`), folders (`accounts`), their types and their security
// rows (`fairies`, `wands`). Drawer and folder ids are stored trimmed and in
// capitals; a folder is found by its folder key: the trimmed drawer id, one
// blank, the trimmed folder id.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "records/file_room.h"
#include "records/room_context.h"

namespace records {

// The creator mark of the security rows this subsystem makes.
inline constexpr std::string_view kCreatorMark = "QAN";

// "DRAWER FOLDER" from both ids, each trimmed and in capitals.
std::string folder_key(std::string_view drawer, std::string_view folder);

// A drawer id as `folders` stores it: trimmed, in capitals and cut to the
// width of its `folderid` field, so that a longer id finds the drawer it
// made before.
std::string stored_drawer_id(records::FileRoom& room, std::string_view drawer);

// Whether the room's `folders` / `accounts` (opened shared when not open)
// hold the drawer / the folder.
bool drawer_exists(FileRoom& room, std::string_view drawer);
bool folder_exists(FileRoom& room, std::string_view drawer, std::string_view folder);
// The same look-ups answering the row found (its record number), for
// callers that update it.
std::optional<uint32_t> find_drawer(FileRoom& room, std::string_view drawer);
std::optional<uint32_t> find_folder(FileRoom& room, std::string_view drawer, std::string_view folder);

// A drawer or folder type: its id, its trimmed stored description and, for a
// drawer type, its trimmed automatic-folder category. Id 0 and empty texts
// when no row was found.
struct TypeRow {
  int64_t id = 0;
  std::string description;
  std::string category;
  bool found = false;
};

// The trimmed description of type 0; "DEFAULT" when the room is not of
// format 4.0, has no type table or no type 0.
std::string get_default_dtype(FileRoom& room);
std::string get_default_ftype(FileRoom& room);
// The type whose description matches (trimmed, without regard to case);
// `found` false and id 0 when none does.
TypeRow get_drt_desc(FileRoom& room, std::string_view description);
TypeRow get_flt_desc(FileRoom& room, std::string_view description);

// The eight tables that drawer and folder creation writes or reads.
inline constexpr std::string_view kDrawerFolderTables[] = {"dflags", "folders", "accounts", "mainloag",
                                                          "wands",  "fairies", "drtmast",  "fldtmast"};

// Makes sure a drawer and a folder exist in the current room. A new drawer
// gets its type, one security row per group of its type that `elves` knows
// and, unless the tag is "CHECK DF", its type's automatic folders; a new
// folder gets its type and a copy of every security row of its drawer. The
// tag names the caller in the main-log lines ("BATCH" when empty). Empty
// type descriptions mean the default types. False when a name is empty or
// one of the eight tables cannot be opened (nothing is then created), and
// false with an "E" event naming the reason when the table refuses the new
// drawer's or folder's row (no folder is made for a drawer that was refused).
bool create_df(RoomContext& ctx, std::string_view drawer, std::string_view folder,
               std::string_view tag = "BATCH", std::string_view drawer_type = "", std::string_view folder_type = "");

// The drawer-security rows of a new drawer of type `type_id`, as create_df
// gives them: one per group of the type that `elves` knows (group 0 when the
// type has none), from the group's default rights.
void add_drawer_security(RoomContext& ctx, std::string_view drawer, int64_t type_id);

// The folder-security rows of a new folder: one per `fairies` row of the
// drawer whose group passes `allow` (all when `allow` is empty), skipping
// groups that already have a row for the folder. Returns the record numbers
// of the rows added with the `userid` of the row copied.
struct AddedSecurityRow {
  uint32_t recno = 0;
  std::string userid;
};
std::vector<AddedSecurityRow> add_folder_security(RoomContext& ctx, std::string_view drawer,
                                                  std::string_view folder,
                                                  const std::function<bool(int64_t group)>& allow = {});

}  // namespace records
