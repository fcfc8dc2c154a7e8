#pragma once
// Ids of new records, reserved from the file room's counter row `scontrol`
// under a file lock that every user of the room respects.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "records/file_room.h"
#include "platform/system/clock.h"

namespace records {

// A table whose ids the counter row hands out: the counter field in
// `scontrol` and the table's key field (its index tag bears the same name).
struct IdCounter {
  std::string_view table;          // "IMAGEDATA"
  std::string_view counter_field;  // "next_id"
  std::string_view key_field;      // "id"
};

// The counter of a table name (trimmed, any case); nothing for other names.
std::optional<IdCounter> id_counter(std::string_view table_name);

// How long `getnextid` tries for the counter lock, and the pause between
// two attempts.
inline constexpr std::chrono::milliseconds kIdLockWait{10000};
inline constexpr std::chrono::milliseconds kIdLockRetry{50};

// Reserves the next free id of `table_name` in `room`: opens the table and
// `scontrol` (shared, under their own names) when they are not open, locks
// `scontrol` for up to 10 seconds, then takes the counter's value and steps
// the counter past every candidate that a row of the table already holds
// (rows marked deleted included) or, for "IMAGEDATA", whose archive already
// exists, and past ids below 1. The counter ends one above the id returned.
// 0 when the name is unknown, a table cannot be opened or read, or the lock
// was not granted in time (the counter is then unchanged).
int64_t getnextid(FileRoom& room, std::string_view table_name, platform::Clock& clock);

}  // namespace records
