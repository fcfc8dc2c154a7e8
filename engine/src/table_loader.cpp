/*
 * Prepares the tables and look-up lists for one file room: settings, definition tables and event
 * log are opened, repaired or made, then the lists in ws.lists are filled. An empty file room
 * argument means start-up, when the saved room is used and the drum table and the accounting field
 * list are handled as well. The stages run through step, or through put_list for the lists, so
 * that one failing leaves the next to run. Their order matters: load_qan_drum reads the room that
 * load_settings stored, and events about damaged tables wait until the event log has been opened.
 */
#include "engine/event_log.h"
#include "engine/table_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include "engine/error_entry.h"
#include "engine/error_handler.h"
#include "records/event_log.h"
#include "records/program_tables.h"
#include "records/text.h"
#include "engine/workstation.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "platform/fs/volume.h"
#include "provisioning/qb_fields.h"

using records::FileRoom;
using records::LookupList;
using records::TableLayout;
using records::blank_row;
using records::fileroom_text;
using records::kEventError;
using records::new_settings_row;
using records::newdirlist_layout;
using records::proper_case;
using records::qan_auto_drawers_layout;
using records::qan_auto_index_layout;
using records::qan_drum_layout;
using records::qan_event_log_layout;
using records::qan_qb_list_layout;
using records::save_qan_settings_layout;
using records::settings_later_fields;
using records::upper_case;

namespace engine {

namespace {

namespace pfs = platform::fs;
using xbase::OpenMode;
using xbase::Table;

std::string trim(std::string_view s) { return std::string(records::trim_blanks(s)); }

// Whole numbers pass unchanged and doubles go to the nearest one, halves away from zero: 2.5 gives
// 3. Every other kind of value, text included, reads as 0, so in field_list a type id that holds
// no number counts as type 0.
long long number_of(const xbase::Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return std::llround(*d);
  return 0;
}

template <typename Fn>
void step(Fn&& fn) {
  // What fn did before it threw stays done, and the caller is not told. Code after a step must
  // therefore cope with variables that still hold their earlier values, such as a null table
  // pointer or an empty event text.
  try {
    fn();
  } catch (...) {
    // Dropped: the loader goes on with its next step.
  }
}

bool has_field(const Table& t, std::string_view name) { return t.schema().index_of(name) >= 0; }

// Adds the layout's fields that the table lacks (exclusive handle); returns
// the names added.
std::vector<std::string> add_missing_fields(Table& t, const TableLayout& layout) {
  std::vector<std::string> added;
  for (const auto& f : layout.fields) {
    if (!has_field(t, f.name)) {
      t.add_column(f);
      added.push_back(f.name);
    }
  }
  return added;
}

// The table of `layout` in `room`: opened in `mode` when its file exists,
// else made (held exclusively). nullptr when neither works.
Table* open_or_make(FileRoom& room, const TableLayout& layout, OpenMode mode) {
  // When the file exists, the result of the open is final: a table that cannot be opened is not
  // replaced by a new one here.
  if (room.has_table(layout.name)) return room.open(layout.name, mode);
  auto* t = room.create(layout.name, layout.fields);
  if (t) {
    // Each tag has a step of its own, so one that fails costs neither the new table nor the tags
    // after it.
    for (const auto& tag : layout.tags) step([&] { t->add_tag(tag); });
  }
  return t;
}

// --- settings -------------------------------------------------------------

// A settings file whose header cannot be a table's: kept aside and made anew.
// Anything else that stops an open (a lock, a permission, a passing I/O
// fault) leaves the file alone.
bool header_damaged(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;  // cannot even be read: not ours to judge
  in.seekg(0, std::ios::end);
  auto size = static_cast<long long>(in.tellg());
  in.seekg(0);
  unsigned char h[32] = {};
  // A file too short for the fixed 32-byte header, an empty one included, counts as damaged, and
  // so does one whose first bytes cannot be read.
  if (size < 32 || !in.read(reinterpret_cast<char*>(h), 32)) return true;
  static const std::set<unsigned char> versions{0x02, 0x03, 0x30, 0x31, 0x32, 0x43, 0x63,
                                                0x83, 0x8B, 0xCB, 0xF5, 0xFB};
  // Both lengths are stored low byte first: bytes 0x61 0x00 give 97. In a dBASE-style table the
  // smallest header is 32 bytes, plus 32 for one field, plus an end mark, hence 65. The smallest
  // record is the deletion flag and one byte of data, hence 2. A header said to be longer than the
  // whole file means that the file was cut short.
  const unsigned header_len = h[8] | (h[9] << 8);
  const unsigned record_len = h[10] | (h[11] << 8);
  return versions.count(h[0]) == 0 || header_len < 65 || record_len < 2 ||
         static_cast<long long>(header_len) > size;
}

std::filesystem::path aside_name(Workstation& ws, const std::filesystem::path& p) {
  auto t = ws.clock().now_local();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  // The file stays in its directory and keeps its extension: settings.dbf becomes
  // settings_damaged_, the date and time, then .dbf. The stamp goes down to the second only, and
  // both callers rename without replacing.
  return p.parent_path() / (p.stem().string() + "_damaged_" + stamp + p.extension().string());
}

// The event that tells of a damaged settings table set aside; written once
// the event log is open, which at start-up is only later in the run.
void load_settings(Workstation& ws, const std::string& fileroom, std::string& aside_event) {
  FileRoom& tables = ws.tables();
  const auto& layout = save_qan_settings_layout();

  // A settings table that is still open is closed here so that the code below can open it anew.
  // Before that, do_not_add of record 1 is decoded into the leader pages. An error in this is
  // dropped, and the close follows either way.
  if (auto* t = ws.settings()) {
    step([&] {
      if (t->record_count() > 0 && has_field(*t, "do_not_add")) {
        ws.qan_props.set_leader_pages(decode_do_not_add(static_cast<long>(number_of(t->get(1, "do_not_add")))));
      }
    });
    tables.close(layout.name);
  }

  Table* t = nullptr;
  if (tables.has_table(layout.name)) {
    const auto file = tables.table_file(layout.name);
    t = tables.open(layout.name, OpenMode::Shared);
    if (!t) {
      if (!header_damaged(file)) return;  // a passing failure: stored settings stay
      const auto aside = aside_name(ws, file);
      // A non-empty result means that the rename failed. The function then ends before the create
      // below, so the damaged file keeps its place and aside_event stays empty.
      if (!pfs::rename_no_replace(file, aside).empty()) return;
      aside_event = "The settings table was damaged; it was kept as \"" + aside.filename().string() +
                    "\" and made anew.";
    } else {
      // A table that has all the later fields and at least one row is never taken exclusively, so
      // a normal load does not depend on other stations letting go of it.
      bool lacks = std::any_of(settings_later_fields().begin(), settings_later_fields().end(),
                               [&](const std::string& f) { return !has_field(*t, f); });
      if (lacks || t->record_count() == 0) {
        // Repairs need the table to ourselves for a moment.
        t = tables.reopen(layout.name, OpenMode::Exclusive);
        if (t) {
          step([&] {
            auto added = add_missing_fields(*t, layout);
            if (!added.empty()) {
              // Defaults go only into the columns added just now; the values already stored in the
              // other columns are kept. If new_settings_row gives ten values and two columns were
              // added, fill holds those two.
              xbase::FieldValues fill;
              for (auto& [name, value] : new_settings_row(fileroom)) {
                if (std::find(added.begin(), added.end(), name) != added.end()) fill.emplace_back(name, value);
              }
              for (uint32_t r : t->record_numbers(true)) t->replace(r, fill);
            }
            if (t->record_count() == 0) t->append(new_settings_row(fileroom));
          });
          t = tables.reopen(layout.name, OpenMode::Shared);
        }
        // Reached with nullptr when either reopen failed, for instance because someone else holds
        // the table. The settings can still be used without the repair, so a plain shared open is
        // tried last.
        if (!t) t = tables.open(layout.name, OpenMode::Shared);
      }
      if (t) {
        step([&] {
          // Tested again because the exclusive repair may not have taken place. The replace below
          // needs a record 1 to write to; load_qan_drum later reads the file room back from that
          // record.
          if (t->record_count() == 0) t->append(new_settings_row(fileroom));
          t->replace(1, {{"fileroom", fileroom}});
        });
      }
      return;
    }
  }

  // Missing (or just set aside): made with one row of defaults.
  t = tables.create(layout.name, layout.fields);
  if (!t) return;
  step([&] { t->append(new_settings_row(fileroom)); });
  // Held shared like an existing one, so that the cycle's second opening
  // (`cur_ses`) finds it open to share.
  tables.reopen(layout.name, OpenMode::Shared);
}

// The workstation's event log, held exclusively. A log whose header cannot
// be a table's would leave every later event unwritten: it is kept aside
// under a dated name, made anew, and the error log says so. The text of
// that event, or "".
std::string open_event_log(Workstation& ws) {
  FileRoom& tables = ws.tables();
  const auto& layout = qan_event_log_layout();
  // The log may still be held from an earlier load; it is let go so that the exclusive open starts
  // afresh.
  tables.close(layout.name);
  if (!tables.has_table(layout.name)) {
    open_or_make(tables, layout, OpenMode::Exclusive);
    return {};
  }
  const auto file = tables.table_file(layout.name);
  std::string why;
  // Two cases end here without an event: the open worked, and the log stays open for the events to
  // come, or it failed although the header looks sound, and the file is left as it is. The order
  // of the tests matters, as the header is only looked at after a failed open.
  if (tables.open(layout.name, OpenMode::Exclusive, {}, &why) || !header_damaged(file)) return {};
  const auto aside = aside_name(ws, file);
  if (!pfs::rename_no_replace(file, aside).empty()) return {};
  open_or_make(tables, layout, OpenMode::Exclusive);
  const std::string text = "The event log was damaged; it was kept as \"" + aside.filename().string() +
                           "\" and made anew (" + why + ").";
  ErrorInfo e;
  e.number = kErrorTable;
  e.program = "BROVA_QAN_LOAD_TABLES";
  e.message = text;
  e.statement = aside.filename().string();
  // The error log is a plain file that is appended to directly, so the message is kept even when
  // the new event log table could not be made.
  std::ofstream(ws.prog_dir() / std::string(kErrorLogFile), std::ios::binary | std::ios::app)
      << error_log_text(e, ws.clock().now_local().iso_text());
  return text;
}

// --- definition tables ------------------------------------------------------

void load_newdirlist(Workstation& ws) {
  FileRoom& own = ws.own_tables();
  const auto& layout = newdirlist_layout();
  if (own.has_table(layout.name)) {
    auto* t = own.open(layout.name, OpenMode::Exclusive);
    if (t) {
      // The index goes first, so that neither the pack nor the added fields have an old one to
      // keep in step. Each action is its own step: if the index file cannot be erased, the table
      // is still packed.
      step([&] { t->drop_index(); });
      step([&] {
        if (auto cdx = pfs::find_name(own.path(), "newdirlist.cdx")) pfs::erase_file(*cdx);
      });
      step([&] { t->pack(); });
      step([&] { add_missing_fields(*t, layout); });
    }
  } else {
    own.create(layout.name, layout.fields);
  }
  ws.o_record = blank_row(layout);
}

// Serves both the drawer and the index table, which differ in layout, directory column and blank
// record. The layout must have at least one tag, since the first one is taken without a test.
void load_auto_table(Workstation& ws, const TableLayout& layout, const char* dir_field,
                     xbase::FieldValues& record) {
  FileRoom& own = ws.own_tables();
  const xbase::TagSpec& tag = layout.tags.front();
  if (own.has_table(layout.name)) {
    auto* t = own.open(layout.name, OpenMode::Exclusive);
    if (t) {
      step([&] {
        bool any = false;
        for (uint32_t r : t->record_numbers()) {
          // Rows are dropped only when their directory is known to be gone. A row on a drive that
          // is not connected now, or with a relative path, stays for a later load. The pack is
          // skipped when nothing was marked.
          if (directory_gone_on_connected_drive(ws, t->read(r).text(dir_field))) {
            t->mark_deleted(r);
            any = true;
          }
        }
        if (any) t->pack();
      });
      step([&] {
        auto tags = t->tags();
        bool has_tag = std::any_of(tags.begin(), tags.end(),
                                   [&](const xbase::TagInfo& i) { return pfs::iequals(i.name, tag.name); });
        // The tag is built anew on every load, after the rows were cleared out. It is looked up
        // without regard to case and removed first, so that the add does not meet a tag of the
        // same name.
        if (has_tag) t->remove_tag(tag.name);
        t->add_tag(tag);
      });
    }
  } else {
    open_or_make(own, layout, OpenMode::Exclusive);
  }
  record = blank_row(layout);
}

// Keeps the table of known file rooms in three steps: rooms that are gone are marked, the current
// room is added if it has no live row, and the rest is published as a sorted list. The steps build
// on each other, so the list shows the result of the first two.
void load_qan_drum(Workstation& ws) {
  FileRoom& tables = ws.tables();
  const auto& layout = qan_drum_layout();
  auto* t = open_or_make(tables, layout, OpenMode::Exclusive);

  LookupList cur;
  cur.columns = {"fileroom"};
  if (t) {
    step([&] {
      for (uint32_t r : t->record_numbers()) {
        std::string room = trim(t->read(r).text("fileroom"));
        std::string dir = fileroom_text(room);
        if (dir.empty()) continue;
        // All three conditions are needed: without the drive test, a room on a drive that is
        // merely unplugged would be lost from the table. Marked rows stay in the file, as no pack
        // follows here.
        if (std::filesystem::path(dir).is_absolute() && ws.drive_connected(dir) &&
            !pfs::has_name(dir, "MAINSCAN.DBC")) t->mark_deleted(r);
      }
    });
    step([&] {
      std::string fr;
      if (auto* s = ws.settings(); s && s->record_count() > 0) fr = trim(s->read(1).text("fileroom"));
      if (fr.empty()) return;
      long long top = 0;
      bool present = false;
      // Deleted records are visited too and count towards the highest key, so the key of a removed
      // room is not given out again: live keys 1 and 2 and a deleted 5 make the new key 6. Only a
      // live row makes the room present, so a room that was marked deleted gets a new row.
      t->scan(
          [&](const xbase::Record& rec) {
            top = std::max(top, number_of(rec.get("drum_key")));
            if (!rec.deleted() && trim(rec.text("fileroom")) == fr) present = true;
            return true;
          },
          true);
      if (!present) t->append({{"drum_key", int64_t{top + 1}}, {"fileroom", fr}});
    });
    step([&] {
      std::vector<std::string> rooms;
      t->scan([&](const xbase::Record& rec) {
        rooms.push_back(trim(rec.text("fileroom")));
        return true;
      });
      // The order is by byte value, so capitals come before small letters.
      std::sort(rooms.begin(), rooms.end());
      for (auto& r : rooms) cur.rows.push_back({r});
    });
  }
  // Also reached when the table could not be opened or read, so the list always has at least one
  // row. This row is a prompt and not a path.
  if (cur.rows.empty()) cur.rows.push_back({std::string("First, select a File Room")});
  ws.lists["cur_qan_drum"] = std::move(cur);

  LookupList choices;
  choices.columns = {"descrip"};
  for (auto c : kOcrChoices) choices.rows.push_back({std::string(c)});
  ws.lists["ocr_choices"] = std::move(choices);
}

// --- look-up lists ------------------------------------------------------------

// A source table of the file room, read only; nullptr when it is missing.
std::unique_ptr<Table> open_source(const std::filesystem::path& room, std::string_view name) {
  auto file = pfs::find_name(room, std::string(name) + ".dbf");
  if (!file) return nullptr;
  // An exception from this open goes up to put_list, which then stores an empty list. The
  // builders' fixed rows are for a missing file only.
  return Table::open(*file, OpenMode::ReadOnly);
}

// Used when the source table is missing. The column names are passed in so that the list has the
// same shape as one from type_list.
LookupList fixed_types(const char* desc, const char* id) {
  LookupList l;
  l.columns = {desc, id};
  l.rows.push_back({std::string("DEFAULT"), int64_t{0}});
  return l;
}

// The number given is the last field, itself included: 9 gives "Drawer ID" as 1 and then "Field 2"
// to "Field 9", nine rows in all. The qb_fld column starts empty, as it does in field_list.
LookupList fixed_field_list(int last) {
  LookupList l;
  l.columns = {"kv_fld", "qb_fld", "fnum"};
  l.rows.push_back({std::string("Drawer ID"), std::string(), int64_t{1}});
  for (int n = 2; n <= last; ++n) l.rows.push_back({"Field " + std::to_string(n), std::string(), int64_t{n}});
  return l;
}

// Rows (description in capitals, id) ordered by description.
LookupList type_list(Table& t, const char* desc, const char* id) {
  LookupList l;
  l.columns = {desc, id};
  std::vector<std::pair<std::string, long long>> rows;
  t.scan([&](const xbase::Record& r) {
    rows.emplace_back(upper_case(trim(r.text(desc))), number_of(r.get(id)));
    return true;
  });
  // The descriptions are already in capitals, so case does not affect the order. Equal
  // descriptions keep the order of the table, because the sort is stable.
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (auto& [d, i] : rows) l.rows.push_back({d, int64_t{i}});
  return l;
}

// Takes only the rows of type 0, the id that fixed_types gives to DEFAULT, and orders them by
// field number. Rows with the same number keep their table order.
LookupList field_list(Table& t, const char* type_id, const char* label, const char* number) {
  LookupList l;
  l.columns = {"kv_fld", "qb_fld", "fnum"};
  std::vector<std::pair<long long, std::string>> rows;
  t.scan([&](const xbase::Record& r) {
    if (number_of(r.get(type_id)) == 0) rows.emplace_back(number_of(r.get(number)), trim(r.text(label)));
    return true;
  });
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (auto& [n, lbl] : rows) l.rows.push_back({lbl, std::string(), int64_t{n}});
  return l;
}

// Builds one list under `name`. A source that is there but cannot be read
// gives the list empty: the previous file room's rows must not stand in for
// this one's.
template <typename Build>
void put_list(Workstation& ws, const char* name, std::vector<std::string> columns, Build&& build) {
  try {
    ws.lists[name] = build();
  } catch (...) {
    // The column names come in apart from the builder, because a builder that threw leaves no list
    // to take them from. Readers thus find the expected columns even without rows.
    LookupList empty;
    empty.columns = std::move(columns);
    ws.lists[name] = std::move(empty);
  }
}

// Every list is stored under its fixed name on each load, so nothing from the previous room
// remains. The source tables are found by path in the given room and opened read only, apart from
// the definition tables held in own_tables.
void build_lists(Workstation& ws, const std::filesystem::path& room) {
  // autofolders_curs: distinct categories, then a blank one when none is blank.
  put_list(ws, "autofolders_curs", {"category"}, [&] {
    LookupList l;
    l.columns = {"category"};
    auto src = open_source(room, "autofolders4");
    std::vector<std::string> cats;
    if (src) {
      std::set<std::string> seen;
      src->scan([&](const xbase::Record& r) {
        seen.insert(trim(r.text("category")));
        return true;
      });
      cats.assign(seen.begin(), seen.end());
    } else {
      cats.push_back("NO AUTOFOLDERS FILE");
    }
    // The set has already sorted the categories and removed duplicates. Categories A and B give A,
    // B and a blank at the end, while a blank found in the table sorts first and is not added
    // twice.
    if (std::find(cats.begin(), cats.end(), std::string()) == cats.end()) cats.emplace_back();
    for (auto& c : cats) l.rows.push_back({c});
    return l;
  });
  put_list(ws, "drawertypes_curs", {"drt_desc", "drt_id"}, [&] {
    auto src = open_source(room, "drtmast");
    return src ? type_list(*src, "drt_desc", "drt_id") : fixed_types("drt_desc", "drt_id");
  });
  put_list(ws, "foldertypes_curs", {"flt_desc", "flt_id"}, [&] {
    auto src = open_source(room, "fldtmast");
    return src ? type_list(*src, "flt_desc", "flt_id") : fixed_types("flt_desc", "flt_id");
  });
  put_list(ws, "QB_folders_curs", {"folderid"}, [&] {
    LookupList l;
    l.columns = {"folderid"};
    auto src = open_source(room, "folders");
    if (src) {
      std::vector<std::string> ids;
      src->scan([&](const xbase::Record& r) {
        ids.push_back(trim(r.text("folderid")));
        return true;
      });
      std::sort(ids.begin(), ids.end());
      for (auto& i : ids) l.rows.push_back({i});
    } else {
      // This row means that the table is missing. A folders table without rows gives an empty
      // list, and repeated folder ids are kept, unlike the categories above.
      l.rows.push_back({std::string("NO FOLDERS ON FILE")});
    }
    return l;
  });
  put_list(ws, "qb_drw_list_curs", {"kv_fld", "qb_fld", "fnum"}, [&] {
    auto src = open_source(room, "drttmplt");
    return src ? field_list(*src, "dtt_id", "dtt_flddsc", "dtt_fldno") : fixed_field_list(9);
  });
  put_list(ws, "qb_fld_list_curs", {"kv_fld", "qb_fld", "fnum"}, [&] {
    auto src = open_source(room, "fldttmplt");
    return src ? field_list(*src, "flt_id", "flt_flddsc", "flt_fldno") : fixed_field_list(14);
  });
  // Set to no rows on each load, with its column in place.
  put_list(ws, "field_list_curs", {"f1"}, [&] {
    LookupList l;
    l.columns = {"f1"};
    return l;
  });
  put_list(ws, "cur_ddfmaster", {"ddf_doc", "ddf_id"}, [&] {
    auto src = open_source(room, "ddfmaster");
    return src ? type_list(*src, "ddf_doc", "ddf_id") : fixed_types("ddf_doc", "ddf_id");
  });
}

}  // namespace

// Answers true only when the absence is certain. An empty or relative path and a drive that is not
// connected all give false, because load_auto_table deletes rows on a true answer.
bool directory_gone_on_connected_drive(const Workstation& ws, std::string_view dir) {
  std::string d = trim(std::string(dir));
  if (d.empty()) return false;
  std::filesystem::path p(d);
  if (!p.is_absolute()) return false;  // no drive to judge by
  if (!ws.drive_connected(p)) return false;
  return !pfs::is_directory(p);
}

void brova_qan_load_tables(Workstation& ws, std::string_view fileroom_arg) {
  std::string fileroom = fileroom_text(fileroom_arg);
  const bool startup = fileroom.empty();

  if (startup) {
    fileroom = fileroom_text(ws.read_saved_fileroom());
    // A saved room counts only while it still holds mainscan.dbc. Otherwise the saved value is
    // cleared as well and the load ends before any table is touched. A room passed in by the
    // caller is not tested this way.
    if (!fileroom.empty() && !pfs::has_name(fileroom, "mainscan.dbc")) fileroom.clear();
    ws.qan_props.fileroom = fileroom;
    if (fileroom.empty()) {
      ws.write_saved_fileroom("");
      return;
    }
  }

  step([&] {
    ws.room().close("folders");
    ws.room().close("accounts");
    ws.tables().close("cur_ses");
  });
  std::string aside_event;
  step([&] { load_settings(ws, fileroom, aside_event); });

  // The previous file room's definition tables are let go; this one's are
  // taken.
  step([&] { ws.own_tables().set_path(fileroom); });
  step([&] { load_newdirlist(ws); });
  step([&] { load_auto_table(ws, qan_auto_drawers_layout(), "ad_windir", ws.o_ad_record); });
  step([&] { load_auto_table(ws, qan_auto_index_layout(), "ai_windir", ws.o_ai_record); });

  if (startup) step([&] { load_qan_drum(ws); });
  // The accounting package's field list ships with the program; a program
  // directory without it gets the shipped rows.
  if (startup) step([&] { provisioning::make_qb_fields(ws.prog_dir()); });

  std::string log_event;
  step([&] { log_event = open_event_log(ws); });
  if (!aside_event.empty()) log_qan_event(ws, proper_case(fileroom), kEventError, aside_event, 0);
  if (!log_event.empty()) log_qan_event(ws, proper_case(fileroom), kEventError, log_event, 0);
  step([&] {
    // Closed first, so that the exclusive open below does not meet a handle left from an earlier
    // load.
    ws.own_tables().close("qan_qb_list");
    open_or_make(ws.own_tables(), qan_qb_list_layout(), OpenMode::Exclusive);
  });
  build_lists(ws, fileroom);
}

}  // namespace engine
