#include "records/record_ids.h"

#include <array>

#include "records/archive_format.h"
#include "records/field_values.h"
#include "records/text.h"

namespace records {

namespace {

constexpr std::array<IdCounter, 6> kCounters{{
    {"IMAGEDATA", "next_id", "id"},
    {"MAINLOAG", "logid", "logid"},
    {"ELVES", "groupid", "groupid"},
    {"MAINWKF", "wkf_key", "wkfid"},
    {"ACTIVITY", "act_key", "act_id"},
    {"RAZEVODOR", "ss_key", "ss_defid"},
}};

// Whether any row of `table`, marked deleted or not, holds `id` as its key.
// A deleted row still owns its id: the filing product can recall it, and
// its archive still bears the id.
bool key_taken(xbase::Table& table, std::string_view key_field, int64_t id) {
  bool has_tag = false;
  for (const auto& tag : table.tags())
    if (key_text(tag.name) == key_text(key_field)) has_tag = true;
  if (has_tag) return !table.seek_all(key_field, xbase::Value{id}).empty();
  bool found = false;
  table.scan(
      [&](const xbase::Record& r) {
        if (value_int(r.get(key_field)) == id) found = true;
        return !found;
      },
      true);
  return found;
}

xbase::Table* open_shared(FileRoom& room, std::string_view alias) {
  if (xbase::Table* t = room.get(alias)) return t;
  return room.open(alias, xbase::OpenMode::Shared);
}

}  // namespace

std::optional<IdCounter> id_counter(std::string_view table_name) {
  std::string name = key_text(table_name);
  for (const auto& c : kCounters)
    if (c.table == name) return c;
  return std::nullopt;
}

int64_t getnextid(FileRoom& room, std::string_view table_name, platform::Clock& clock) {
  std::optional<IdCounter> counter = id_counter(table_name);
  if (!counter) return 0;
  try {
    std::string alias = lower_case(counter->table);
    xbase::Table* table = open_shared(room, alias);
    if (!table) return 0;
    xbase::Table* scontrol = open_shared(room, "scontrol");
    if (!scontrol) return 0;
    const bool check_archive = counter->table == "IMAGEDATA";

    const platform::MonoTime start = clock.now_monotonic();
    int64_t candidate = 0;
    while (candidate < 1) {
      if (scontrol->lock_file()) {
        struct Unlock {
          xbase::Table* t;
          ~Unlock() { t->unlock_file(); }
        } unlock{scontrol};
        if (scontrol->record_count() < 1) return 0;
        // Read under the lock: another workstation may have moved it.
        const xbase::Value stored = scontrol->get(1, counter->counter_field);
        int64_t next = value_int(stored);
        if (next < 1) next = 1;
        for (;;) {
          candidate = next++;
          if (key_taken(*table, counter->key_field, candidate)) continue;
          if (check_archive && archive_exists(room.path(), candidate)) continue;
          break;
        }
        // The counter keeps the type its field has (integer or numeric).
        const std::string field(counter->counter_field);
        if (std::holds_alternative<double>(stored))
          scontrol->replace(1, {{field, xbase::Value{static_cast<double>(next)}}});
        else
          scontrol->replace(1, {{field, xbase::Value{next}}});
        break;
      }
      if (clock.now_monotonic() - start >= kIdLockWait) break;
      // A short pause keeps the wait from spinning a processor for ten seconds.
      clock.sleep_for(kIdLockRetry);
    }
    return candidate;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace records
