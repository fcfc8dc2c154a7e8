#include "provisioning/qb_import.h"

#include <chrono>
#include <map>
#include <optional>

#include "records/field_values.h"
#include "records/text.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "records/auto_folders.h"
#include "records/program_tables.h"
#include "provisioning/qb_fields.h"
#include "provisioning/qb_lists.h"
#include "provisioning/qb_query.h"
#include "records/room_tables.h"

using records::af_update;

namespace provisioning {

namespace acc = platform::accounting;
namespace rd = records::detail;
using records::key_text;
using records::trim;
using xbase::Value;

namespace {

// The tables filing reads or writes, in the order they are opened.
constexpr std::string_view kFilingTables[] = {"folders",  "fairies",  "accounts", "wands",    "autofolders4",
                                              "DRTYPGRP", "drtmast",  "drttmplt", "fldtmast", "fldttmplt",
                                              "elves",    "dflags",   "scontrol"};

void box(records::RoomContext& ctx, const std::string& title, const std::string& text, int seconds) {
  if (!ctx.ui) return;
  platform::Message m;
  m.icon = platform::Icon::Information;
  m.title = title;
  m.text = text;
  m.timeout = std::chrono::seconds(seconds);
  ctx.ui->message_box(m);
}

// One list's filing: its definition, the target fields, the room's tables.
struct Filing {
  records::RoomContext& ctx;
  const QbValues& list;
  std::map<std::string, xbase::Table*> t;
  xbase::Date today;

  // Throws when the name is not in `t`, so a table used by filing must also be listed in
  // kFilingTables.
  xbase::Table& table(std::string_view name) { return *t.at(key_text(name)); }

  // Records each change twice, in the room's event log and in the main log, where the mark tells
  // these lines from others.
  void written(const std::string& text) {
    ctx.event(ctx.fileroom_as_held(), "W", text, 1);
    ctx.mainlog(std::string(kQbCreatorMark) + " " + text);
  }

  // `dflags` row of a group's default rights; nothing when it has none.
  std::optional<uint32_t> rights_row(int64_t group) {
    std::vector<uint32_t> rows = rd::find_rows_int(table("dflags"), "groupid", group, [&](const xbase::Record& r) {
      return rd::field_int(r, "groupid") == group;
    });
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }

  std::optional<std::string> group_name(int64_t group) {
    std::optional<std::string> name;
    table("elves").scan([&](const xbase::Record& r) {
      if (rd::field_int(r, "groupid") != group) return true;
      name = rd::field_text(r, "groupname");
      return false;
    });
    return name;
  }

  xbase::FieldValues rights_values(std::optional<uint32_t> row, xbase::Table& to) {
    if (!row) return {};
    xbase::Table& dflags = table("dflags");
    return rd::copy_by_name(dflags.read(*row), dflags, to,
                           {"groupid", "userid", "folderid", "accountid", "createdby", "datecreated"});
  }

  std::string drawer(xbase::FieldValues record);
  std::string folder(xbase::FieldValues record);
  void drawer_security(const std::string& drawer, int64_t type_id);
  void folder_security(const std::string& drawer, const std::string& folder);
};

std::string record_text(const xbase::FieldValues& record, std::string_view field) {
  for (const auto& [name, value] : record)
    if (key_text(name) == key_text(field)) return records::value_text(value);
  return "";
}

// Only the fields the table has.
xbase::FieldValues fields_of(const xbase::Table& table, const xbase::FieldValues& record) {
  xbase::FieldValues out;
  for (const auto& [name, value] : record)
    if (rd::has_field(table, name)) out.emplace_back(name, value);
  return out;
}

std::string Filing::drawer(xbase::FieldValues record) {
  const std::string id = key_text(record_text(record, "folderid"));
  // A drawer without an id could never be found again.
  if (id.empty()) return "Invalid Drawer ID";
  records::set_field(record, "folderid", id);

  xbase::Table& folders = table("folders");
  xbase::Table& drtmast = table("drtmast");
  int64_t type_id = 0;
  const std::string wanted = qb_text(list, "qql_drtp");
  if (!wanted.empty()) {
    for (uint32_t rec : rd::scan_rows(drtmast, [&](const xbase::Record& r) {
           return rd::field_key(r, "drt_desc") == key_text(wanted);
         })) {
      type_id = rd::field_int(drtmast.read(rec), "drt_id");
      break;
    }
  }
  std::string type_desc, type_category;
  for (uint32_t rec : rd::find_rows_int(drtmast, "drt_id", type_id, [&](const xbase::Record& r) {
         return rd::field_int(r, "drt_id") == type_id;
       })) {
    xbase::Record r = drtmast.read(rec);
    type_desc = rd::field_text(r, "drt_desc");
    if (rd::has_field(drtmast, "af_cat")) type_category = rd::field_text(r, "af_cat");
    break;
  }
  records::set_field(record, "drt_id", type_id);
  records::set_field(record, "dr_type", type_desc);

  std::vector<uint32_t> rows = rd::find_rows(folders, "folderid", id, [&](const xbase::Record& r) {
    return rd::field_text(r, "folderid") == id;
  });
  const bool is_new = rows.empty();
  if (is_new) {
    folders.append(fields_of(folders, record));
    written("Added Drawer " + id);
    drawer_security(id, type_id);
  } else {
    folders.replace(rows.front(), fields_of(folders, record));
    written("Updated Drawer " + id);
  }

  std::string result;
  const std::string list_category = qb_text(list, "qql_afc");
  if (!list_category.empty()) result = af_update(ctx, list_category, id);
  if (!type_category.empty() && key_text(type_category) != key_text(list_category))
    result = af_update(ctx, type_category, id);
  return result;
}

void Filing::drawer_security(const std::string& drawer, int64_t type_id) {
  xbase::Table& fairies = table("fairies");
  std::vector<int64_t> groups;
  xbase::Table& drtypgrp = table("DRTYPGRP");
  for (uint32_t rec : rd::scan_rows(drtypgrp, [&](const xbase::Record& r) { return rd::field_int(r, "drt_id") == type_id; }))
    groups.push_back(rd::field_int(drtypgrp.read(rec), "groupid"));
  if (groups.empty()) groups.push_back(0);

  for (int64_t group : groups) {
    std::optional<uint32_t> rights = rights_row(group);
    if (!rights) {
      // A group without default rights is filed as group 0.
      rights = rights_row(0);
      group = 0;
    }
    const bool exists = !rd::scan_rows(fairies, [&](const xbase::Record& r) {
                           return rd::field_key(r, "folderid") == key_text(drawer) &&
                                  rd::field_int(r, "groupid") == group;
                         }).empty();
    if (exists) continue;
    xbase::FieldValues values = rights_values(rights, fairies);
    values.emplace_back("userid", Value{group_name(group).value_or("")});
    values.emplace_back("groupid", Value{group});
    values.emplace_back("folderid", Value{drawer});
    values.emplace_back("createdby", Value{std::string(kQbCreatorMark)});
    values.emplace_back("datecreated", Value{today});
    const uint32_t recno = fairies.append(values);
    written("Added security record " + std::to_string(recno) + " for drawer " + drawer);
  }
}

std::string Filing::folder(xbase::FieldValues record) {
  const std::string drawer = key_text(qb_text(list, "qql_drid"));
  if (drawer.empty()) return "Invalid Drawer ID";
  xbase::Table& folders = table("folders");
  if (rd::find_rows(folders, "folderid", drawer, [&](const xbase::Record& r) {
        return rd::field_text(r, "folderid") == drawer;
      }).size() != 1)
    return "No such drawer";

  xbase::Table& fldtmast = table("fldtmast");
  std::optional<xbase::Record> type;
  const std::string wanted = qb_text(list, "qql_fltp");
  if (!wanted.empty()) {
    for (uint32_t rec : rd::scan_rows(fldtmast, [&](const xbase::Record& r) {
           return rd::field_key(r, "flt_desc") == key_text(wanted);
         })) {
      type = fldtmast.read(rec);
      break;
    }
  }
  if (!type) {
    for (uint32_t rec : rd::scan_rows(fldtmast, [&](const xbase::Record& r) { return rd::field_int(r, "flt_id") == 0; })) {
      type = fldtmast.read(rec);
      break;
    }
  }

  const std::string id = key_text(record_text(record, "accountid"));
  records::set_field(record, "folderid", drawer);
  records::set_field(record, "accountid", id);
  xbase::Table& accounts = table("accounts");
  std::vector<uint32_t> rows = rd::find_rows(accounts, "foldacct", drawer + " " + id, [&](const xbase::Record& r) {
    return rd::field_text(r, "folderid") == drawer && rd::field_text(r, "accountid") == id;
  });
  if (rows.empty()) {
    records::set_field(record, "flt_id", type ? rd::field_int(*type, "flt_id") : int64_t{0});
    records::set_field(record, "fld_type", type ? rd::field_text(*type, "flt_desc") : std::string());
    accounts.append(fields_of(accounts, record));
    written("Added folder " + id + " in Drawer " + drawer);
  } else {
    // An existing folder keeps its type.
    accounts.replace(rows.front(), fields_of(accounts, record));
    written("Updated folder " + id + " in Drawer " + drawer);
  }
  folder_security(drawer, id);
  return "";
}

void Filing::folder_security(const std::string& drawer, const std::string& folder) {
  xbase::Table& fairies = table("fairies");
  xbase::Table& wands = table("wands");
  auto has_group = [&](int64_t group) {
    return !rd::find_rows(wands, "foldacct", drawer + " " + folder, [&](const xbase::Record& r) {
              return rd::field_text(r, "folderid") == drawer && rd::field_text(r, "accountid") == folder &&
                     rd::field_int(r, "groupid") == group;
            }).empty();
  };
  auto add = [&](xbase::FieldValues values, int64_t group, const std::string& user) {
    records::set_field(values, "accountid", folder);
    records::set_field(values, "folderid", drawer);
    records::set_field(values, "groupid", group);
    records::set_field(values, "datecreated", today);
    records::set_field(values, "createdby", std::string(kQbCreatorMark));
    const uint32_t recno = wands.append(values);
    written("Added Folder security record " + std::to_string(recno) + " for drawer: " + drawer +
            " for folder: " + folder + " for group: " + user);
  };

  std::vector<uint32_t> drawer_rows = rd::find_rows(fairies, "folderid", drawer, [&](const xbase::Record& r) {
    return rd::field_text(r, "folderid") == drawer;
  });
  for (uint32_t rec : drawer_rows) {
    xbase::Record row = fairies.read(rec);
    const int64_t group = rd::field_int(row, "groupid");
    if (has_group(group)) continue;
    add(rd::copy_by_name(row, fairies, wands, {"folderid", "accountid", "groupid", "datecreated", "createdby"}), group,
        rd::field_text(row, "userid"));
  }
  if (drawer_rows.empty() && !has_group(0)) add(rights_values(rights_row(0), wands), 0, "");
}

// `process_qb`: files the rows of one list's output.
std::string process_qb(records::RoomContext& ctx, const QbValues& list, const QbQuery& query) {
  Filing filing{ctx, list, {}, rd::today(ctx.clock)};
  std::vector<std::string> opened;
  auto close_opened = [&] {
    for (const std::string& name : opened) ctx.room.close(name);
  };
  for (std::string_view name : kFilingTables) {
    xbase::Table* t = ctx.room.get(name);
    if (!t && ctx.room.has_table(name)) {
      t = ctx.room.open(name, xbase::OpenMode::Shared);
      if (t) opened.emplace_back(name);
    }
    if (!t) {
      close_opened();
      return "Unable to open " + std::string(name);
    }
    filing.t[key_text(name)] = t;
  }

  // The default type's user fields, but the type's own field.
  const bool drawers = query.destination == 1;
  xbase::Table& templ = filing.table(drawers ? "drttmplt" : "fldttmplt");
  const char* type_id = drawers ? "dtt_id" : "flt_id";
  const char* number = drawers ? "dtt_fldno" : "flt_fldno";
  const char* field = drawers ? "dtt_udfld" : "flt_udfld";
  const std::string own_type = drawers ? "DR_TYPE" : "FLD_TYPE";
  std::vector<std::pair<int64_t, std::string>> targets;
  templ.scan([&](const xbase::Record& r) {
    if (rd::field_int(r, type_id) != 0 || rd::field_key(r, field) == own_type) return true;
    targets.emplace_back(rd::field_int(r, number), rd::field_text(r, field));
    return true;
  });

  std::string result;
  for (const std::vector<std::string>& row : query.qb_output) {
    xbase::FieldValues record;
    for (const auto& [n, name] : targets) {
      if (n < 1 || size_t(n) > row.size() || query.field_array[n - 1].name.empty()) continue;
      records::set_field(record, name, trim(row[n - 1]));
    }
    try {
      result = drawers ? filing.drawer(std::move(record)) : filing.folder(std::move(record));
    } catch (const std::exception& e) {
      result = e.what();
    }
    if (!result.empty()) {
      box(ctx, "Import Error", result, 4);
      break;
    }
  }

  close_opened();
  std::error_code ec;
  if (!ctx.props.work_dir.empty())
    for (const auto& entry : std::filesystem::directory_iterator(ctx.props.work_dir, ec))
      if (entry.is_regular_file(ec)) std::filesystem::remove(entry.path(), ec);
  return result;
}

acc::Stamp stamp_of(const platform::LocalDateTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }

}  // namespace

std::string import_qb(records::RoomContext& ctx, records::FileRoom& definitions, records::FileRoom& program,
                      const QbImportServices& services) {
  records::FileRoom& room = ctx.room;
  if (!room.has_table(kQbListTable)) return "";
  if (!room.is_open("folders")) return "Unable to access FOLDERS";
  if (!room.is_open("accounts")) return "Unable to access ACCOUNTS";
  xbase::Table* qb_fields = program.get(kQbFieldsTable);
  if (!qb_fields) qb_fields = program.open(kQbFieldsTable, xbase::OpenMode::Shared);
  if (!qb_fields) return "Unable to access QB_FIELDS";

  // The list table is held where the console holds it when this is its room.
  records::FileRoom& holder =
      platform::fs::iequals(definitions.path_text(), room.path_text()) ? definitions : room;
  holder.close(kQbListTable);
  std::string why;
  xbase::Table* lists = holder.open(kQbListTable, xbase::OpenMode::Exclusive, {}, &why);
  if (!lists) return "Unable to access QAN_QB_LIST" + (why.empty() ? std::string() : " (" + why + ")");
  // A room the console does not show lets its list table go after the run,
  // so that the console can take it when the operator turns to that room.
  struct Release {
    records::FileRoom* room;
    ~Release() {
      if (room) room->close(kQbListTable);
    }
  } release{&holder == &definitions ? nullptr : &holder};

  const platform::LocalDateTime started = ctx.clock.now_local();
  const acc::Stamp run_start = stamp_of(started);
  const xbase::DateTime run_start_time{{started.year, started.month, started.day},
                                       ((started.hour * 60 + started.minute) * 60 + started.second) * 1000};

  std::string result;
  for (uint32_t recno : lists->record_numbers()) {
    // An earlier list's error would be lost behind the next one's answer.
    if (!result.empty()) ctx.event(ctx.fileroom_proper(), "E", result, 0);
    result.clear();

    QbValues list;
    xbase::Record r = lists->read(recno);
    for (const xbase::FieldSpec& f : records::qan_qb_list_layout().fields) {
      try {
        list.emplace_back(f.name, r.get(f.name));
      } catch (const std::exception&) {
      }
    }
    const bool drawers = qb_number(list, "qql_dest") == 1;
    QbQuery query = prepare_qb_query(list, qb_fields, room.get(drawers ? "folders" : "accounts"));
    const std::string answer = qb_connect(query, list, run_start, services.transport);

    long long code = 0;
    bool numeric = !answer.empty();
    try {
      size_t used = 0;
      code = std::stoll(answer, &used);
      numeric = used == answer.size();
    } catch (const std::exception&) {
      numeric = false;
    }
    if (numeric && code > 0) {
      if (code > 1) {
        const std::string text = "Error Message Status Code #" + std::to_string(code);
        box(ctx, "QuickBooks Error", text, 3);
        ctx.event(ctx.fileroom_proper(), "E", text, 0);
      }
      continue;
    }
    if (!answer.empty()) {
      box(ctx, "QuickBooks Connection Error", answer, 3);
      return answer;
    }
    if (!query.qb_output.empty()) result = process_qb(ctx, list, query);
    if (result.empty()) lists->replace(recno, {{"qql_lstm", Value{run_start_time}}});
  }
  return result;
}

}  // namespace provisioning
