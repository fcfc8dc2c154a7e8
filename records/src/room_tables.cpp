/*
 * Opens a file room's tables and finds and reads rows in them. A caller gets a table from
 * open_shared or hold_room_table, then looks for rows through find_rows or find_rows_int. These
 * use an index tag when a fitting one exists and read the rows through scan_rows when not. Both
 * ways put each row to the caller's match function and return record numbers, so the index only
 * saves time.
 */
#include "records/room_tables.h"

#include "platform/fs/names.h"

#include <algorithm>

#include "records/field_values.h"
#include "records/text.h"

namespace records::detail {


// A table already open is returned in the mode it was opened with, whatever that is. Null means
// the room has no such table or the open gave none.
xbase::Table* open_shared(FileRoom& room, std::string_view alias) {
  if (xbase::Table* t = room.get(alias)) return t;
  if (!room.has_table(alias)) return nullptr;
  return room.open(alias, xbase::OpenMode::Shared);
}

bool has_field(const xbase::Table& table, std::string_view field) { return table.schema().index_of(field) >= 0; }

bool format40(const xbase::Table& folders, const xbase::Table& accounts) {
  return has_field(folders, "drt_id") && has_field(accounts, "flt_id");
}

namespace {

// The result points into `tags`, so the caller's vector must outlive it.
const xbase::TagInfo* find_tag(const std::vector<xbase::TagInfo>& tags, std::string_view tag) {
  for (const auto& t : tags)
    if (key_text(t.name) == key_text(tag)) return &t;
  return nullptr;
}

// Looks at the deleted mark itself, since the record numbers come straight from an index. Sorting
// puts them in record order instead of key order.
std::vector<uint32_t> filter(xbase::Table& table, const std::vector<uint32_t>& recnos,
                             const std::function<bool(const xbase::Record&)>& match) {
  std::vector<uint32_t> out;
  for (uint32_t recno : recnos) {
    xbase::Record r = table.read(recno);
    if (!r.deleted() && match(r)) out.push_back(recno);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<uint32_t> scan_rows(xbase::Table& table, const std::function<bool(const xbase::Record&)>& match) {
  std::vector<uint32_t> out;
  table.scan([&](const xbase::Record& r) {
    if (match(r)) out.push_back(r.recno());
    return true;
  });
  return out;
}

// `match` must test the key itself: the scan that stands in for a missing, non-character or
// failing index never sees `key`.
std::vector<uint32_t> find_rows(xbase::Table& table, std::string_view tag, const std::string& key,
                                const std::function<bool(const xbase::Record&)>& match) {
  std::vector<xbase::TagInfo> tags = table.tags();
  if (const xbase::TagInfo* t = find_tag(tags, tag); t && t->key_type == 'C') {
    // With a key length of 5, "AB" is sought as "AB" and three blanks; a key of 5 or more bytes
    // goes as it is.
    std::string padded = key;
    // An index look-up of a shorter key would also find longer keys that
    // begin with it; padded, it finds the key itself.
    if (t->key_length > 0 && padded.size() < static_cast<size_t>(t->key_length))
      padded.append(static_cast<size_t>(t->key_length) - padded.size(), ' ');
    // The guard covers the reading of the rows too, so an xbase::Error from there also leads to
    // the scan.
    try {
      return filter(table, table.seek_all(t->name, xbase::Value{padded}), match);
    } catch (const xbase::Error&) {
      // An index that cannot answer: read the rows instead.
    }
  }
  return scan_rows(table, match);
}

// The counterpart for tags not of character type. A character tag is passed over and the rows are
// scanned, so `match` must test the number here too.
std::vector<uint32_t> find_rows_int(xbase::Table& table, std::string_view tag, int64_t key,
                                    const std::function<bool(const xbase::Record&)>& match) {
  std::vector<xbase::TagInfo> tags = table.tags();
  if (const xbase::TagInfo* t = find_tag(tags, tag); t && t->key_type != 'C') {
    try {
      return filter(table, table.seek_all(t->name, xbase::Value{key}), match);
    } catch (const xbase::Error&) {
    }
  }
  return scan_rows(table, match);
}

std::string field_text(const xbase::Record& r, std::string_view field) {
  return trim(value_text(r.get(field)));
}

std::string field_key(const xbase::Record& r, std::string_view field) {
  return key_text(value_text(r.get(field)));
}

int64_t field_int(const xbase::Record& r, std::string_view field) { return value_int(r.get(field)); }

xbase::Date today(const platform::Clock& clock) {
  platform::LocalDateTime now = clock.now_local();
  return xbase::Date{now.year, now.month, now.day};
}

std::string field_name(const xbase::Field& f) { return f.long_name.empty() ? f.name : f.long_name; }

// Fields pair up by name, not by position, and those the target lacks are left out. `except` must
// hold lower-case names; either the long or the short name of a field keeps it from being copied.
xbase::FieldValues copy_by_name(const xbase::Record& from, const xbase::Table& from_table, const xbase::Table& to,
                                const std::set<std::string>& except) {
  xbase::FieldValues out;
  for (const xbase::Field* f : from_table.user_fields()) {
    std::string name = field_name(*f);
    if (except.contains(lower_case(name)) || except.contains(lower_case(f->name))) continue;
    if (!has_field(to, name)) continue;
    out.emplace_back(name, from.get(name));
  }
  return out;
}

// When `own` stays unset the table is borrowed from own_tables, which must keep it open while the
// result is in use. `why` is written only when the open throws, not when the file is missing.
std::optional<HeldTable> hold_room_table(const FileRoom& room, FileRoom* own_tables, std::string_view name,
                                         xbase::OpenMode mode, std::string* why) {
  auto file = platform::fs::find_name(room.path(), std::string(name) + ".dbf");
  if (!file) return std::nullopt;
  HeldTable held;
  if (own_tables) {
    if (xbase::Table* t = own_tables->get(name)) {
      std::error_code ec;
      // The same name can be open from another folder, so the files themselves are compared. With
      // `ec` a failed comparison counts as different and does not throw.
      if (std::filesystem::equivalent(t->path(), *file, ec)) {
        held.table = t;
        return held;
      }
    }
  }
  try {
    held.own = xbase::Table::open(*file, mode);
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return std::nullopt;
  }
  if (!held.own) return std::nullopt;
  held.table = held.own.get();
  return held;
}

}  // namespace records::detail
