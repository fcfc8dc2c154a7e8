/*
 * Finds and creates drawers, which are rows of folders, and folders, which are rows of accounts,
 * along with their security rows in fairies and wands. Names are brought to key_text form before
 * they are compared or stored. Creation opens its tables, settles the types, then adds the drawer
 * and after it the folder, each tested and inserted under a file lock. The order matters because a
 * new folder's rights are copied from the security rows of its drawer. A refused drawer or folder
 * stops the creation, while a refused security row is only skipped.
 */
#include "records/drawers_folders.h"

#include <chrono>
#include <map>

#include "records/field_values.h"
#include "records/text.h"
#include "records/auto_folders.h"
#include "records/security_rules.h"
#include "records/room_tables.h"

namespace records {

using xbase::Value;
namespace d = detail;

// One space joins the two parts, the same form folder_rows() searches for under "foldacct".
std::string folder_key(std::string_view drawer, std::string_view folder) {
  return key_text(drawer) + " " + key_text(folder);
}

namespace {

// The drawer must already be in key form, because it is compared with the field's key exactly as
// given.
std::vector<uint32_t> drawer_rows(xbase::Table& folders, const std::string& drawer) {
  return d::find_rows(folders, "folderid", drawer,
                      [&](const xbase::Record& r) { return d::field_key(r, "folderid") == drawer; });
}

std::vector<uint32_t> folder_rows(xbase::Table& accounts, const std::string& drawer, const std::string& folder) {
  // Both fields are compared one by one because the joined key is ambiguous: drawer "A B" with
  // folder "C" and drawer "A" with folder "B C" both give "A B C".
  return d::find_rows(accounts, "foldacct", drawer + " " + folder, [&](const xbase::Record& r) {
    return d::field_key(r, "folderid") == drawer && d::field_key(r, "accountid") == folder;
  });
}

// The `fairies` rows of a drawer, in stored order.
std::vector<uint32_t> drawer_security_rows(xbase::Table& fairies, const std::string& drawer) {
  return d::find_rows(fairies, "folderid", drawer,
                      [&](const xbase::Record& r) { return d::field_key(r, "folderid") == drawer; });
}

bool folder_has_group(xbase::Table& wands, const std::string& drawer, const std::string& folder, int64_t group) {
  return !d::find_rows(wands, "foldacct", drawer + " " + folder, [&](const xbase::Record& r) {
            return d::field_key(r, "folderid") == drawer && d::field_key(r, "accountid") == folder &&
                   d::field_int(r, "groupid") == group;
          }).empty();
}

TypeRow type_row(xbase::Table& table, std::string_view id_field, std::string_view desc_field, const xbase::Record& r) {
  TypeRow t;
  t.id = d::field_int(r, id_field);
  t.description = d::field_text(r, desc_field);
  // Not every type table has this column; without it the category keeps its default.
  if (d::has_field(table, "af_cat")) t.category = d::field_text(r, "af_cat");
  // Zero is also the id of a real type, the one type_zero() looks for, so this flag and not the id
  // tells a match from an empty answer.
  t.found = true;
  return t;
}

// The type whose description matches (trimmed, any case); nothing found: id 0.
TypeRow find_type(xbase::Table& table, std::string_view id_field, std::string_view desc_field,
                  std::string_view description) {
  const std::string want = key_text(description);
  std::vector<uint32_t> rows = d::scan_rows(table, [&](const xbase::Record& r) {
    return d::field_key(r, desc_field) == want;
  });
  if (rows.empty()) return {};
  // When several types share a description, the first row found is taken.
  return type_row(table, id_field, desc_field, table.read(rows.front()));
}

// The type with id 0 serves as the default one; without such a row the answer has found unset.
TypeRow type_zero(xbase::Table& table, std::string_view id_field, std::string_view desc_field) {
  std::vector<uint32_t> rows = d::find_rows_int(table, id_field, 0, [&](const xbase::Record& r) {
    return d::field_int(r, id_field) == 0;
  });
  if (rows.empty()) return {};
  return type_row(table, id_field, desc_field, table.read(rows.front()));
}

// False also when either table cannot be opened.
bool room_is_format40(FileRoom& room) {
  xbase::Table* folders = d::open_shared(room, "folders");
  xbase::Table* accounts = d::open_shared(room, "accounts");
  return folders && accounts && d::format40(*folders, *accounts);
}

// Answers with the description of type 0, or with the word DEFAULT when the room is not format 40,
// the table does not open or there is no type 0.
std::string default_type(FileRoom& room, std::string_view table_name, std::string_view id_field,
                         std::string_view desc_field) {
  if (!room_is_format40(room)) return "DEFAULT";
  xbase::Table* table = d::open_shared(room, table_name);
  if (!table) return "DEFAULT";
  TypeRow t = type_zero(*table, id_field, desc_field);
  return t.found ? t.description : "DEFAULT";
}

TypeRow lookup_type(FileRoom& room, std::string_view table_name, std::string_view id_field,
                    std::string_view desc_field, std::string_view description) {
  xbase::Table* table = d::open_shared(room, table_name);
  if (!table) return {};
  return find_type(*table, id_field, desc_field, description);
}

// Runs one row operation; a refused insert or update is skipped and the
// remaining steps go on.
template <typename Fn>
void row_step(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

// The drawer-security rows of a new drawer.
void add_drawer_security(RoomContext& ctx, xbase::Table& fairies, xbase::Table& dflags,
                         const std::string& drawer, int64_t type_id) {
  // The groups come from two sources: those drtypgrp lists for the drawer's type and those known
  // from elves. drawer_security_groups() settles which of them get a row, and dflags supplies the
  // rights each row starts with.
  FileRoom& room = ctx.room;
  std::vector<int64_t> type_groups;
  // Passed on beside the list, so that a room without drtypgrp can be told from one where the
  // table names no group for this type.
  bool has_type_groups = room.has_table("drtypgrp");
  if (has_type_groups) {
    if (xbase::Table* drtypgrp = d::open_shared(room, "drtypgrp")) {
      for (uint32_t rec : d::find_rows_int(*drtypgrp, "drt_id", type_id, [&](const xbase::Record& r) {
             return d::field_int(r, "drt_id") == type_id;
           }))
        type_groups.push_back(d::field_int(drtypgrp->read(rec), "groupid"));
    }
  }
  std::map<int64_t, std::string> names;
  std::set<int64_t> known;
  if (xbase::Table* elves = d::open_shared(room, "elves")) {
    elves->scan([&](const xbase::Record& r) {
      int64_t g = d::field_int(r, "groupid");
      // A group listed twice in elves keeps the name from its first row.
      if (known.insert(g).second) names[g] = d::field_text(r, "groupname");
      return true;
    });
  }
  // dflags_recs and dflags_groups run in step: the position default_rights_row() finds in the
  // groups is also the position of the record number to read.
  std::vector<uint32_t> dflags_recs = dflags.record_numbers();
  std::vector<int64_t> dflags_groups;
  for (uint32_t rec : dflags_recs) dflags_groups.push_back(d::field_int(dflags.read(rec), "groupid"));

  const xbase::Date today = d::today(ctx.clock);
  for (int64_t group : drawer_security_groups(drawer_type_groups(has_type_groups, type_groups), known)) {
    // Each group is a step of its own, so one refused row does not cost the other groups theirs.
    row_step([&] {
      bool exists = !d::find_rows(fairies, "folderid", drawer, [&](const xbase::Record& r) {
                       return d::field_key(r, "folderid") == drawer && d::field_int(r, "groupid") == group;
                     }).empty();
      // A row the group already has is left as it stands, rights included.
      if (exists) return;
      xbase::FieldValues values;
      // The five fields named in the list belong to the new row and not to the pattern, so they
      // are filled in below. A group without a pattern row gets those five alone.
      if (auto row = default_rights_row(dflags_groups, group))
        values = d::copy_by_name(dflags.read(dflags_recs[*row]), dflags, fairies,
                                 {"groupid", "userid", "folderid", "createdby", "datecreated"});
      values.emplace_back("userid", Value{names[group]});
      values.emplace_back("groupid", Value{group});
      values.emplace_back("folderid", Value{drawer});
      values.emplace_back("createdby", Value{std::string(kCreatorMark)});
      values.emplace_back("datecreated", Value{today});
      fairies.append(values);
    });
  }
}

// Runs `make` (a test and its insert) under `table`'s file lock, which every
// writer of the room respects, so that two writers never both find a name
// missing and both add it. False when the lock cannot be had.
template <typename Fn>
bool under_file_lock(xbase::Table& table, Fn&& make) {
  if (!table.lock_file(std::chrono::seconds(10))) return false;
  // The lock is given back on failure as well, before the exception goes on; otherwise other
  // writers would stay shut out.
  try {
    make();
  } catch (...) {
    table.unlock_file();
    throw;
  }
  table.unlock_file();
  return true;
}

}  // namespace

void add_drawer_security(RoomContext& ctx, std::string_view drawer_id, int64_t type_id) {
  xbase::Table* fairies = d::open_shared(ctx.room, "fairies");
  xbase::Table* dflags = d::open_shared(ctx.room, "dflags");
  // Does nothing when either table cannot be opened. The inner function expects the drawer in key
  // form, hence key_text here.
  if (fairies && dflags) add_drawer_security(ctx, *fairies, *dflags, key_text(drawer_id), type_id);
}

// Gives the id as the folders table can hold it, so that a name longer than the column still finds
// its row. With a column of 5 characters, "ABCDEFG" is looked up as "ABCDE". Without the table or
// the field, or when the field is not of type Char, the id comes back uncut.
std::string stored_drawer_id(FileRoom& room, std::string_view drawer) {
  std::string id = key_text(drawer);
  xbase::Table* folders = d::open_shared(room, "folders");
  if (!folders || !d::has_field(*folders, "folderid")) return id;
  const xbase::Field& f = folders->field("folderid");
  if (f.type != xbase::FieldType::Char) return id;
  // Brought to key form again because the cut can end on a space: "ABC DE" cut to 4 leaves "ABC"
  // and a blank.
  return key_text(left_chars(id, f.length));
}

std::optional<uint32_t> find_drawer(FileRoom& room, std::string_view drawer) {
  xbase::Table* folders = d::open_shared(room, "folders");
  if (!folders) return std::nullopt;
  std::vector<uint32_t> rows = drawer_rows(*folders, stored_drawer_id(room, drawer));
  if (rows.empty()) return std::nullopt;
  // Should the drawer be stored twice, the first row found stands for it.
  return rows.front();
}

std::optional<uint32_t> find_folder(FileRoom& room, std::string_view drawer, std::string_view folder) {
  xbase::Table* accounts = d::open_shared(room, "accounts");
  if (!accounts) return std::nullopt;
  std::vector<uint32_t> rows = folder_rows(*accounts, key_text(drawer), key_text(folder));
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

bool drawer_exists(FileRoom& room, std::string_view drawer) { return find_drawer(room, drawer).has_value(); }

bool folder_exists(FileRoom& room, std::string_view drawer, std::string_view folder) {
  return find_folder(room, drawer, folder).has_value();
}

std::string get_default_dtype(FileRoom& room) { return default_type(room, "drtmast", "drt_id", "drt_desc"); }
std::string get_default_ftype(FileRoom& room) { return default_type(room, "fldtmast", "flt_id", "flt_desc"); }

TypeRow get_drt_desc(FileRoom& room, std::string_view description) {
  return lookup_type(room, "drtmast", "drt_id", "drt_desc", description);
}
TypeRow get_flt_desc(FileRoom& room, std::string_view description) {
  return lookup_type(room, "fldtmast", "flt_id", "flt_desc", description);
}

// Copies the drawer's security rows to the folder, one for each group, and returns just the rows
// it added. An empty `allow` lets every group through. Drawer rows must exist beforehand, or there
// is nothing to copy.
std::vector<AddedSecurityRow> add_folder_security(RoomContext& ctx, std::string_view drawer_id,
                                                  std::string_view folder_id,
                                                  const std::function<bool(int64_t)>& allow) {
  std::vector<AddedSecurityRow> added;
  xbase::Table* fairies = d::open_shared(ctx.room, "fairies");
  xbase::Table* wands = d::open_shared(ctx.room, "wands");
  if (!fairies || !wands) return added;
  const std::string drawer = key_text(drawer_id), folder = key_text(folder_id);
  const xbase::Date today = d::today(ctx.clock);
  for (uint32_t rec : drawer_security_rows(*fairies, drawer)) {
    row_step([&] {
      xbase::Record row = fairies->read(rec);
      int64_t group = d::field_int(row, "groupid");
      if (allow && !allow(group)) return;
      // Makes a repeated call add nothing for groups already served, and also covers a drawer with
      // two rows for one group: the second finds the row made from the first.
      if (folder_has_group(*wands, drawer, folder, group)) return;
      xbase::FieldValues values = d::copy_by_name(
          row, *fairies, *wands, {"folderid", "accountid", "groupid", "datecreated", "createdby"});
      values.emplace_back("folderid", Value{drawer});
      values.emplace_back("accountid", Value{folder});
      values.emplace_back("groupid", Value{group});
      values.emplace_back("datecreated", Value{today});
      values.emplace_back("createdby", Value{std::string(kCreatorMark)});
      uint32_t recno = wands->append(values);
      // Comes after the insert, so a refused row, which throws, is not reported as added.
      added.push_back({recno, d::field_text(row, "userid")});
    });
  }
  return added;
}

// True means that the drawer and the folder are both there, whether made now or found. False means
// a blank name, a table that would not open, or a lock or insert that was refused. A drawer added
// before the folder fails is kept.
static bool create_df_steps(RoomContext& ctx, std::string_view drawer_name, std::string_view folder_name,
               std::string_view tag_in, std::string_view drawer_type_in, std::string_view folder_type_in) {
  const std::string drawer = key_text(drawer_name), folder = key_text(folder_name);
  // A drawer or folder without an id could never be found again.
  if (drawer.empty() || folder.empty()) return false;
  // A blank tag becomes BATCH; any other is kept exactly as given, spaces included, and must equal
  // "CHECK DF" to the letter for the test further down.
  const std::string tag = trim(tag_in).empty() ? std::string("BATCH") : std::string(tag_in);

  FileRoom& room = ctx.room;
  std::map<std::string, xbase::Table*> t;
  // All tables are opened before the first write, so that one that will not open stops the
  // creation with nothing half made.
  for (std::string_view name : kDrawerFolderTables) {
    xbase::Table* table = d::open_shared(room, name);
    if (!table) return false;
    t[std::string(name)] = table;
  }
  xbase::Table& folders = *t["folders"];
  xbase::Table& accounts = *t["accounts"];
  const bool fmt40 = d::format40(folders, accounts);

  std::string drawer_type_desc = trim(drawer_type_in), folder_type_desc = trim(folder_type_in);
  if (drawer_type_desc.empty()) drawer_type_desc = get_default_dtype(room);
  if (folder_type_desc.empty()) folder_type_desc = get_default_ftype(room);
  // A description that matches no type falls back to type 0 instead of failing the creation. If
  // the table has no type 0 either, the empty TypeRow is used.
  TypeRow drawer_type = find_type(*t["drtmast"], "drt_id", "drt_desc", drawer_type_desc);
  if (!drawer_type.found) drawer_type = type_zero(*t["drtmast"], "drt_id", "drt_desc");
  TypeRow folder_type = find_type(*t["fldtmast"], "flt_id", "flt_desc", folder_type_desc);
  if (!folder_type.found) folder_type = type_zero(*t["fldtmast"], "flt_id", "flt_desc");

  // A refused insert fails the creation with its reason: a folder must never
  // be made for a drawer `folders` does not hold, nor a document be filed
  // into either.
  auto refused = [&](std::string_view what, const std::string& why) {
    ctx.event(ctx.fileroom_proper(), "E",
              tag + ": " + std::string(what) + " could not be added (" + why + "). ", 0);
    return false;
  };
  // Words the reason after a failed lock: a table open read-only is told apart from one that
  // another user holds.
  auto unlocked = [](xbase::Table& table, std::string_view alias) {
    return table.mode() == xbase::OpenMode::ReadOnly
               ? std::string(alias) + " is open read-only"
               : std::string(alias) + " could not be locked (held by another user)";
  };
  bool added = false;
  std::string insert_error;
  const bool drawer_locked = under_file_lock(folders, [&] {
    // Tested inside the lock, since another writer may have added the drawer up to that moment.
    // `added` then stays false, and an existing drawer gets no log line and no new security rows.
    if (!drawer_rows(folders, drawer).empty()) return;
    try {
      xbase::FieldValues values{{"folderid", Value{drawer}}};
      // The type columns are written only for format 40 tables.
      if (fmt40) {
        values.emplace_back("drt_id", Value{drawer_type.id});
        values.emplace_back("dr_type", Value{drawer_type.description});
      }
      folders.append(values);
      added = true;
    } catch (const std::exception& e) {
      // Kept as text and reported after the lock is released, so that other writers do not wait
      // while the event is written.
      insert_error = e.what();
    }
  });
  if (!drawer_locked) return refused("drawer '" + drawer + "'", unlocked(folders, "FOLDERS"));
  if (!insert_error.empty()) return refused("drawer '" + drawer + "'", insert_error);
  if (added) {
    ctx.mainlog("QAN4 " + tag + " added new drawer '" + drawer + "'");
    add_drawer_security(ctx, *t["fairies"], *t["dflags"], drawer, drawer_type.id);
    // Runs only for a drawer made just now whose type has a category; the tag CHECK DF leaves it
    // out.
    if (!drawer_type.category.empty() && tag != "CHECK DF") af_update(ctx, drawer_type.category, drawer);
  }

  // Reset because the drawer step may have set it, and the folder would otherwise count as new.
  // insert_error needs no reset: any text in it has already ended the creation.
  added = false;
  const bool folder_locked = under_file_lock(accounts, [&] {
    // Looks for the pair and not for the folder id alone, as other drawers may hold a folder of
    // the same id.
    if (!folder_rows(accounts, drawer, folder).empty()) return;
    try {
      xbase::FieldValues values{{"folderid", Value{drawer}}, {"accountid", Value{folder}}};
      if (fmt40) {
        values.emplace_back("flt_id", Value{folder_type.id});
        values.emplace_back("fld_type", Value{folder_type.description});
      }
      accounts.append(values);
      added = true;
    } catch (const std::exception& e) {
      insert_error = e.what();
    }
  });
  const std::string folder_name_text = "folder '" + folder + "' in drawer '" + drawer + "'";
  if (!folder_locked) return refused(folder_name_text, unlocked(accounts, "ACCOUNTS"));
  if (!insert_error.empty()) return refused(folder_name_text, insert_error);
  if (added) {
    ctx.mainlog("QAN4 " + tag + " added new folder '" + folder + "' in drawer '" + drawer + "'");
    // Reads the drawer's rows in fairies, so it has to come after add_drawer_security() has filled
    // them for a new drawer.
    add_folder_security(ctx, drawer, folder);
  }
  return true;
}

bool create_df(RoomContext& ctx, std::string_view drawer_name, std::string_view folder_name, std::string_view tag_in, std::string_view drawer_type_in, std::string_view folder_type_in) {
  try {
    return create_df_steps(ctx, drawer_name, folder_name, tag_in, drawer_type_in, folder_type_in);
  } catch (const std::exception& e) {
    // An unexpected failure ends this operation only; the caller goes on.
    ctx.event(ctx.fileroom_proper(), "E", std::string("CREATE_DF(): ") + e.what(), 0);
    return false;
  }
}

}  // namespace records
