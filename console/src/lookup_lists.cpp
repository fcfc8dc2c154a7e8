/*
 * Builds the rows behind the console's combo boxes from the tables of the current room.
 * build_lookup_lists picks the lists for a mode, collects their rows through read_source and
 * stores them by name in `ws.lists`. accounts_list and drawer_ids instead work on a table that the
 * caller has opened, for example with room_table, and hand the result back. A source that cannot
 * be read leads to a default or shorter list, not to an error for the user.
 */
#include "console/lookup_lists.h"

#include <algorithm>
#include <functional>
#include <set>

#include "records/field_values.h"
#include "records/file_room.h"
#include "engine/workstation.h"
#include "platform/fs/names.h"
#include "xbase/table.h"

using engine::Workstation;
using records::FileRoom;
using records::LookupList;
using records::fileroom_text;
using records::trim;
using records::upper;

namespace console {
namespace {

namespace pfs = platform::fs;

std::string upper_mode(std::string_view mode) { return upper(trim(mode)); }

// Reads source table `name` of the current room with `read`: through the
// room session when it holds this room (a table open there is closed first
// and, unless `keep_open`, closed again afterwards), else through a handle
// of our own. False when the room lacks the table or it cannot be read.
bool read_source(Workstation& ws, std::string_view name, bool keep_open,
                 const std::function<void(xbase::Table&)>& read) {
  const std::string room = fileroom_text(ws.qan_props.fileroom);
  if (room.empty() || !pfs::find_name(room, std::string(name) + ".dbf")) return false;
  try {
    FileRoom& session = ws.room();
    // An unused session adopts this room. One that holds another room is left as it is, unlike in
    // room_table, and the table is opened separately below.
    if (session.empty()) session.set_path(room);
    if (pfs::iequals(session.path_text(), room)) {
      session.close(name);
      xbase::Table* t = session.open(name, xbase::OpenMode::Shared);
      if (!t) return false;
      read(*t);
      if (!keep_open) session.close(name);
      return true;
    }
    auto t = xbase::Table::open(*pfs::find_name(room, std::string(name) + ".dbf"), xbase::OpenMode::Shared);
    read(*t);
    return true;
  } catch (const std::exception&) {
    // Rows that `read` collected before the failure remain with the caller: types() replaces them,
    // while workflows() and templates() keep them.
    return false;
  }
}

// Doubles are cut toward zero, and a field that is not numeric counts as 0.
int64_t number(const xbase::Record& r, std::string_view field) {
  xbase::Value v = r.get(field);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

// Rows (description in capitals, id) ordered by description.
LookupList types(Workstation& ws, std::string_view table, const char* desc, const char* id) {
  LookupList l;
  l.columns = {desc, id};
  std::vector<std::pair<std::string, int64_t>> rows;
  if (!read_source(ws, table, table == "ddfmaster", [&](xbase::Table& t) {
        t.scan([&](const xbase::Record& r) {
          rows.emplace_back(upper(trim(r.text(desc))), number(r, id));
          return true;
        });
      })) {
    // Stands in only when the table could not be read; a readable table without rows gives an
    // empty list.
    rows = {{"DEFAULT", 0}};
  }
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (auto& [d, i] : rows) l.rows.push_back({d, i});
  return l;
}

LookupList workflows(Workstation& ws) {
  LookupList l;
  l.columns = {"wkfdesc", "supervisor", "wkfid"};
  std::vector<std::tuple<std::string, std::string, int64_t>> rows;
  read_source(ws, "mainwkf", false, [&](xbase::Table& t) {
    t.scan([&](const xbase::Record& r) {
      rows.emplace_back(upper(trim(r.text("wkfdesc"))), trim(r.text("supervisor")), number(r, "wkfid"));
      return true;
    });
  });
  // Added before the sort, so it takes its place by name and is offered even when the room has no
  // workflow table. Its id of 0 is also what the filing page stores for no workflow.
  rows.emplace_back(std::string(kNone), "", 0);
  std::stable_sort(rows.begin(), rows.end(),
                   [](auto& a, auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (auto& [d, s, i] : rows) l.rows.push_back({d, s, i});
  return l;
}

LookupList templates(Workstation& ws) {
  LookupList l;
  l.columns = {"tmpltname"};
  std::vector<std::string> names;
  read_source(ws, "templates", true, [&](xbase::Table& t) {
    t.scan([&](const xbase::Record& r) {
      names.push_back(trim(r.text("templatename")));
      return true;
    });
  });
  names.emplace_back(kNone);
  std::stable_sort(names.begin(), names.end());
  for (auto& n : names) l.rows.push_back({n});
  return l;
}

// Distinct trimmed values of one field, in order; nullopt without the table.
std::optional<std::vector<std::string>> distinct(Workstation& ws, std::string_view table, const char* field) {
  // The set removes duplicates and sorts in one step, so "B", "A", "B" comes back as "A", "B".
  std::set<std::string> seen;
  if (!read_source(ws, table, false, [&](xbase::Table& t) {
        t.scan([&](const xbase::Record& r) {
          seen.insert(trim(r.text(field)));
          return true;
        });
      }))
    return std::nullopt;
  return std::vector<std::string>(seen.begin(), seen.end());
}

}  // namespace

// Points the session at the current room if it holds another, then returns the open table or opens
// it. The session owns the table, so the pointer should not be kept across a list rebuild:
// read_source may close the table of the same name.
xbase::Table* room_table(Workstation& ws, std::string_view name) {
  const std::string room = fileroom_text(ws.qan_props.fileroom);
  FileRoom& session = ws.room();
  if (room.empty()) return session.get(name);
  if (session.empty() || !pfs::iequals(session.path_text(), room)) session.set_path(room);
  if (xbase::Table* t = session.get(name)) return t;
  // Tested before opening, so a table the room lacks gives null, which callers must check.
  if (!session.has_table(name)) return nullptr;
  return session.open(name, xbase::OpenMode::Shared);
}

bool build_lookup_lists(Workstation& ws, std::string_view mode_text) {
  const std::string mode = upper_mode(mode_text);
  auto put = [&](std::string_view name, LookupList l) { ws.lists[std::string(name)] = std::move(l); };
  if (mode == "COMBOS") {
    put(kCurDrawertypes, types(ws, "drtmast", "drt_desc", "drt_id"));
    put(kCurFoldertypes, types(ws, "fldtmast", "flt_desc", "flt_id"));
    put(kCurDdfmaster, types(ws, "ddfmaster", "ddf_doc", "ddf_id"));
    put(kCurMainwkf, workflows(ws));
    LookupList t = templates(ws);
    // The second list has the same rows in the same order with names cut to 20 bytes, so a row
    // number means the same template in both. A name of 25 bytes keeps its first 20.
    LookupList cut = t;
    for (auto& row : cut.rows) {
      std::string name = std::get<std::string>(row[0]);
      if (name.size() > 20) row[0] = name.substr(0, 20);
    }
    put(kCurTemplates, std::move(t));
    put(kCurTemplatesIndex, std::move(cut));
    return true;
  }
  if (mode == "CBO_AUTOFOLDER") {
    LookupList l;
    l.columns = {"category"};
    std::vector<std::string> cats = distinct(ws, "autofolders4", "category").value_or(std::vector<std::string>{});
    // Makes sure a blank category can be chosen. One found in the table sorts first, while one
    // added here goes last.
    if (std::find(cats.begin(), cats.end(), std::string()) == cats.end()) cats.emplace_back();
    for (auto& c : cats) l.rows.push_back({c});
    put(kCurAutofolders, std::move(l));
    return true;
  }
  if (mode == "CBO_DRWRTYPE") {
    LookupList l;
    l.columns = {"drt_desc"};
    for (auto& d : distinct(ws, "drtmast", "drt_desc").value_or(std::vector<std::string>{})) l.rows.push_back({d});
    put(kCurDrwrtypes, std::move(l));
    return true;
  }
  // An unknown mode changes no list, and the caller can skip refilling its boxes.
  return false;
}

// Drawer names are compared trimmed but with case respected. The result has at least one row, so
// callers can select row 0.
LookupList accounts_list(xbase::Table* accounts, std::string_view drawer) {
  LookupList l;
  l.columns = {"accountid", "accountname"};
  const std::string wanted = trim(drawer);
  std::vector<std::pair<std::string, std::string>> rows;
  if (accounts && !wanted.empty()) {
    try {
      accounts->scan([&](const xbase::Record& r) {
        if (trim(r.text("folderid")) == wanted) rows.emplace_back(trim(r.text("accountid")), trim(r.text("accountname")));
        return true;
      });
    } catch (const std::exception&) {
      // A partly read table would look like a complete folder list, so its rows are dropped and
      // the placeholder below is used.
      rows.clear();
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (auto& [id, name] : rows) l.rows.push_back({id, name});
  if (l.rows.empty()) l.rows.push_back({std::string(kNoFoldersId), std::string(kNoFoldersName)});
  return l;
}

// Null gives an empty list, and a scan that fails keeps the ids read so far. Repeated ids are not
// merged.
std::vector<std::string> drawer_ids(xbase::Table* folders) {
  std::vector<std::string> ids;
  if (!folders) return ids;
  try {
    folders->scan([&](const xbase::Record& r) {
      ids.push_back(trim(r.text("folderid")));
      return true;
    });
  } catch (const std::exception&) {
  }
  std::stable_sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace console
