#pragma once
// The writers of the workstation's event log `QAN_event_log` and of the file
// rooms' main logs.

#include <string>
#include <string_view>

#include "platform/system/clock.h"
#include "records/file_room.h"
#include "xbase/record.h"
#include "xbase/table.h"

namespace records {

// Event codes.
inline constexpr std::string_view kEventError = "E";
inline constexpr std::string_view kEventWork = "W";
inline constexpr std::string_view kEventCreateFlag = "C";

// The clock's local time as a table date-time (whole seconds).
xbase::DateTime table_datetime(const platform::Clock& clock);

// The line of standard error that stands for an event: "[event CODE] file
// room: text", the text whole and its lines (each trimmed) joined by " | ",
// ending in a new line.
std::string event_line(std::string_view fileroom, std::string_view code, std::string_view text);

// Appends one event row: file room, code, now, the text cut at 200
// characters, the count. Every row is also written to standard error as its
// `event_line`, so that a run without a display (a service manager's
// journal) shows each event while the program holds the log.
void append_event_row(xbase::Table& log, const platform::Clock& clock, std::string_view fileroom,
                      std::string_view code, std::string_view text, long docs_found);

// `log_qan_event`: writes the event when the event log `log` is open (not
// null) and the text is not empty or the count is not 0; otherwise nothing.
// Never fails its caller.
void log_qan_event(xbase::Table* log, const platform::Clock& clock, std::string_view fileroom,
                   std::string_view code, std::string_view text, long docs_found);

// `log_mainlog`: a row of the current file room's `mainloag` with the next
// log number, the text, now and the user "QAN4". The log number is raised
// in `scontrol` under the same file lock id reservation takes, so two
// writers never take one number. "" on success (also when `mainloag` is
// missing: the number is raised, no row is written), else the error text.
// `room` is the Korvane session, `fileroom` the current file room as
// `qan_props.fileroom` holds it.
std::string log_mainlog(FileRoom& room, const std::string& fileroom, platform::Clock& clock,
                        std::string_view text);

// How long `log_mainlog` tries for the counter lock.
inline constexpr std::chrono::seconds kCounterLockWait{10};

}  // namespace records
