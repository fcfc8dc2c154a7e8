#pragma once
// Table helpers shared by the drawer, folder and security steps.

#include <functional>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_room.h"
#include "platform/system/clock.h"
#include "xbase/table.h"

namespace records::detail {

// The table open under `alias`, opened shared from the room when it is not
// open; nullptr when it cannot be opened.
xbase::Table* open_shared(FileRoom& room, std::string_view alias);

bool has_field(const xbase::Table& table, std::string_view field);
// A room of format 4.0: `folders` has `drt_id` and `accounts` has `flt_id`.
bool format40(const xbase::Table& folders, const xbase::Table& accounts);

// Rows (not marked deleted) for which `match` holds, found through `tag`
// with `key` padded to the tag's key length when the table has that tag,
// else by reading every row. The match decides; the index only narrows.
std::vector<uint32_t> find_rows(xbase::Table& table, std::string_view tag, const std::string& key,
                                const std::function<bool(const xbase::Record&)>& match);
std::vector<uint32_t> find_rows_int(xbase::Table& table, std::string_view tag, int64_t key,
                                    const std::function<bool(const xbase::Record&)>& match);
// Every row (not marked deleted) for which `match` holds, in record order.
std::vector<uint32_t> scan_rows(xbase::Table& table, const std::function<bool(const xbase::Record&)>& match);

// A text field trimmed, and trimmed in capitals.
std::string field_text(const xbase::Record& r, std::string_view field);
std::string field_key(const xbase::Record& r, std::string_view field);
int64_t field_int(const xbase::Record& r, std::string_view field);

// Today on the clock's local calendar.
xbase::Date today(const platform::Clock& clock);

// The values of `from` for every field that `to` has too (by name), except
// the fields named in `except` (lower case).
xbase::FieldValues copy_by_name(const xbase::Record& from, const xbase::Table& from_table, const xbase::Table& to,
                                const std::set<std::string>& except);

// A definition table of the room (sweep directories, auto-drawer and
// auto-index directories) held for one sweep: the workstation's own handle
// when it holds this room's table, else a second opening in `mode`. Nothing
// when the room has no such table or it cannot be opened (`why`, when
// given, then gets the engine's reason).
struct HeldTable {
  std::unique_ptr<xbase::Table> own;  // the second opening, when one was made
  xbase::Table* table = nullptr;
};
std::optional<HeldTable> hold_room_table(const FileRoom& room, FileRoom* own_tables, std::string_view name,
                                         xbase::OpenMode mode, std::string* why = nullptr);

// The name a field is known by: its long name when it has one.
std::string field_name(const xbase::Field& f);

}  // namespace records::detail
