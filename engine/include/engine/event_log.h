#pragma once
// The workstation's logs as the program's operations reach them: its event
// log, the current file room's main log, and the room context that carries
// both to the record, filing and task operations.

#include <string>
#include <string_view>

#include "records/event_log.h"
#include "records/main_props.h"
#include "records/room_context.h"

namespace engine {

class Workstation;

// `log_qan_event` on the workstation's event log (nothing when it is not open).
void log_qan_event(Workstation& ws, std::string_view fileroom, std::string_view code,
                   std::string_view text, long docs_found);

// `log_mainlog` in the workstation's current file room `qan_props.fileroom`.
std::string log_mainlog(Workstation& ws, std::string_view text);

// The context of the workstation's current file room: its Korvane session
// `ws.room()`, the clock, the Ui, `qan_props.fileroom`, and the event log and
// main log of the workstation.
records::RoomContext room_context(Workstation& ws, records::MainProps& props);

}  // namespace engine
