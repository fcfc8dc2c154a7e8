#include "records/auto_folders.h"

#include <array>
#include <set>
#include <system_error>

#include "records/field_values.h"
#include "records/text.h"
#include "records/drawers_folders.h"
#include "records/security_rules.h"
#include "records/room_tables.h"
#include "xbase/codepage.h"

namespace records {

using xbase::Value;
namespace d = detail;
namespace fs = std::filesystem;

namespace {

// `autofolders4` field -> `accounts` field.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kFieldMap{{
    {"fldr_key1", "accountname"},
    {"fldr_key2", "contactname"},
    {"f4_data", "phone1"},
    {"f5_data", "phone2"},
    {"f6_email", "email1"},
    {"f7_docindx", "email2"},
    {"f8_data", "addr1"},
    {"f9_data", "addr2"},
    {"f10_data", "city"},
    {"f11_data", "state"},
    {"f12_data", "zip"},
    {"f13_data", "custom1"},
}};

template <typename Fn>
void row_step(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

// The category's rows that name a folder, in stored order. Every row is
// read: a category is matched trimmed and in capitals, which an index on the
// stored text cannot answer for a row stored with leading blanks.
std::vector<uint32_t> category_rows(xbase::Table& autofolders, const std::string& category) {
  return d::scan_rows(autofolders, [&](const xbase::Record& r) {
    return d::field_key(r, "category") == category && !d::field_text(r, "fldr_name").empty();
  });
}

std::string mapped_text(const xbase::Record& r, std::string_view field) { return d::field_text(r, field); }

std::vector<uint32_t> folder_rows(xbase::Table& accounts, const std::string& drawer, const std::string& folder) {
  return d::find_rows(accounts, "foldacct", drawer + " " + folder, [&](const xbase::Record& r) {
    return d::field_key(r, "folderid") == drawer && d::field_key(r, "accountid") == folder;
  });
}

// The folder type a category row names as stored (compared exactly, as the
// type table's description index does), else type 0.
TypeRow exact_folder_type(xbase::Table* fldtmast, const std::string& stored) {
  TypeRow t;
  if (!fldtmast) return t;
  auto rtrim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  const std::string want = rtrim(stored);
  std::vector<uint32_t> rows =
      d::find_rows(*fldtmast, "flt_desc", want, [&](const xbase::Record& r) {
        return rtrim(value_text(r.get("flt_desc"))) == want;
      });
  if (rows.empty())
    rows = d::find_rows_int(*fldtmast, "flt_id", 0, [](const xbase::Record& r) { return d::field_int(r, "flt_id") == 0; });
  if (rows.empty()) return t;
  xbase::Record r = fldtmast->read(rows.front());
  t.id = d::field_int(r, "flt_id");
  t.description = d::field_text(r, "flt_desc");
  t.found = true;
  return t;
}

// The scratch list of the drawer's groups, made anew for each folder.
void write_drawer_groups(const fs::path& prog_dir, const std::set<int64_t>& groups) {
  if (prog_dir.empty()) return;
  std::error_code ec;
  for (const char* ext : {".dbf", ".cdx", ".DBF", ".CDX"}) fs::remove(prog_dir / (std::string("drwgrps") + ext), ec);
  try {
    auto table = xbase::Table::create(prog_dir / "drwgrps.dbf", {{"groupid", xbase::FieldType::Integer}});
    for (int64_t g : groups) table->append({{"groupid", Value{g}}});
  } catch (const std::exception&) {
    // The list only mirrors the groups gathered here; the folder is made
    // without it.
  }
}

}  // namespace

static std::string af_update_steps(RoomContext& ctx, std::string_view category_in, std::string_view drawer_in) {
  const std::string drawer = key_text(drawer_in);
  if (drawer.empty()) return "Bad Drawer ID parameter passed to AF_UPDATE";
  const std::string category = key_text(category_in);
  if (category.empty()) return "Bad paramater passed to AF_UPDATE";
  FileRoom& room = ctx.room;
  xbase::Table* autofolders = d::open_shared(room, "autofolders4");
  if (!autofolders) return "Unable to load AUTOFOLDERS4";
  xbase::Table* fldtmast = d::open_shared(room, "fldtmast");
  xbase::Table* accounts = d::open_shared(room, "accounts");
  xbase::Table* folders = d::open_shared(room, "folders");
  xbase::Table* fairies = d::open_shared(room, "fairies");
  xbase::Table* elves = d::open_shared(room, "elves");
  if (!accounts) return "";
  const bool fmt40 = folders && d::format40(*folders, *accounts);

  std::set<int64_t> known;
  if (elves)
    elves->scan([&](const xbase::Record& r) {
      known.insert(d::field_int(r, "groupid"));
      return true;
    });

  for (uint32_t rec : category_rows(*autofolders, category)) {
    row_step([&] {
      xbase::Record row = autofolders->read(rec);
      const std::string folder = key_text(d::field_text(row, "fldr_name"));
      if (!folder_rows(*accounts, drawer, folder).empty()) return;

      xbase::FieldValues values{{"folderid", Value{drawer}}, {"accountid", Value{folder}}};
      for (const auto& [from, to] : kFieldMap) values.emplace_back(std::string(to), Value{mapped_text(row, from)});
      if (fmt40) {
        TypeRow type = exact_folder_type(fldtmast, value_text(row.get("ftype_desc")));
        values.emplace_back("flt_id", Value{type.id});
        values.emplace_back("fld_type", Value{type.description});
      }
      accounts->append(values);
      const std::string added = "Added Folder: " + folder + " for drawer: " + drawer;
      ctx.event(ctx.fileroom_as_held(), "W", added, 1);
      ctx.mainlog(added);

      std::set<int64_t> drawer_groups;
      if (fairies)
        fairies->scan([&](const xbase::Record& r) {
          if (d::field_key(r, "folderid") == drawer) drawer_groups.insert(d::field_int(r, "groupid"));
          return true;
        });
      write_drawer_groups(ctx.prog_dir(), drawer_groups);
      // The codes are characters of the table's code page: read them back
      // as stored bytes.
      std::string codes = xbase::from_utf8(value_text(row.get("stype_desc")), autofolders->codepage());
      std::set<int64_t> allowed = autofolder_allowed_groups(drawer_groups, codes, known);
      for (const AddedSecurityRow& sec :
           add_folder_security(ctx, drawer, folder, [&](int64_t g) { return allowed.contains(g); })) {
        const std::string text = "Added Folder security record " + std::to_string(sec.recno) + " for drawer: " +
                                 drawer + " for folder: " + folder + " for group: " + sec.userid + " by QAN";
        ctx.event(ctx.fileroom_as_held(), "W", text, 1);
        ctx.mainlog(text);
      }
    });
  }
  return "";
}

static std::string add_autofolders_steps(RoomContext& ctx, std::string_view fileroom, std::string_view drawer_in,
                            std::string_view route_in, const std::optional<AutofolderRoute>& route_row) {
  const std::string drawer = key_text(drawer_in);
  if (trim(fileroom).empty() || drawer.empty()) return "Missing parameter in ADD_AUTOFOLDERS()";
  const std::string route = key_text(route_in).empty() ? std::string("AUTO_DRAWERS") : key_text(route_in);
  if (route == "AUTO_DRAWERS" && !route_row) return "CUR_AUTO_DRAWERS not open in ADD_AUTOFOLDERS()";
  FileRoom& room = ctx.room;
  if (!room.has_table("autofolders4")) return "";
  xbase::Table* autofolders = d::open_shared(room, "autofolders4");
  xbase::Table* accounts = d::open_shared(room, "accounts");
  xbase::Table* folders = d::open_shared(room, "folders");
  if (!autofolders || !accounts || !route_row) return "";
  const bool fmt40 = folders && d::format40(*folders, *accounts);

  std::string category = route_row->category;
  if (route == "AUTO_INDEX") category = left_chars(category, 30);
  category = key_text(category);
  if (category.empty()) return "";
  const bool overwrite = route_row->overwrite;

  for (uint32_t rec : category_rows(*autofolders, category)) {
    row_step([&] {
      xbase::Record row = autofolders->read(rec);
      const std::string folder = key_text(d::field_text(row, "fldr_name"));
      TypeRow type;
      if (fmt40) {
        const std::string wanted = d::field_text(row, "ftype_desc");
        if (!wanted.empty() && key_text(wanted) != "DEFAULT") type = get_flt_desc(room, wanted);
        if (!type.found) {
          type = TypeRow{};
          type.description = get_default_ftype(room);
        }
      }
      std::vector<uint32_t> existing = folder_rows(*accounts, drawer, folder);
      if (!existing.empty()) {
        xbase::Record current = accounts->read(existing.front());
        xbase::FieldValues values;
        for (const auto& [from, to] : kFieldMap) {
          std::string value = mapped_text(row, from);
          if (overwrite || d::field_text(current, to).empty()) values.emplace_back(std::string(to), Value{value});
        }
        if (fmt40) {
          if (overwrite || d::field_int(current, "flt_id") == 0) values.emplace_back("flt_id", Value{type.id});
          if (overwrite || d::field_text(current, "fld_type").empty())
            values.emplace_back("fld_type", Value{type.description});
        }
        if (!values.empty()) accounts->replace(existing.front(), values);
        return;
      }
      xbase::FieldValues values{{"folderid", Value{drawer}}, {"accountid", Value{folder}}};
      for (const auto& [from, to] : kFieldMap) values.emplace_back(std::string(to), Value{mapped_text(row, from)});
      if (fmt40) {
        values.emplace_back("flt_id", Value{type.id});
        values.emplace_back("fld_type", Value{type.description});
      }
      accounts->append(values);
      add_folder_security(ctx, drawer, folder);
    });
  }
  return "";
}

std::string af_update(RoomContext& ctx, std::string_view category_in, std::string_view drawer_in) {
  try {
    return af_update_steps(ctx, category_in, drawer_in);
  } catch (const std::exception& e) {
    // An unexpected failure ends this operation only; the caller goes on.
    ctx.event(ctx.fileroom_proper(), "E", std::string("AF_UPDATE(): ") + e.what(), 0);
    return "";
  }
}

std::string add_autofolders(RoomContext& ctx, std::string_view fileroom, std::string_view drawer_in, std::string_view route_in, const std::optional<AutofolderRoute>& route_row) {
  try {
    return add_autofolders_steps(ctx, fileroom, drawer_in, route_in, route_row);
  } catch (const std::exception& e) {
    // An unexpected failure ends this operation only; the caller goes on.
    ctx.event(ctx.fileroom_proper(), "E", std::string("ADD_AUTOFOLDERS(): ") + e.what(), 0);
    return "";
  }
}

}  // namespace records
