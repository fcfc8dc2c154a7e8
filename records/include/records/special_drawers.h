#pragma once
// The special-use drawers and folders that the batch, template, RazevOdor
// and auto-merge steps file into, made sure of in every monitored room when
// monitoring starts.

#include <string>

#include "records/room_context.h"

namespace records {

// Makes every missing pair of kSpecialPairs in `fileroom` with the default
// types, their security rows and the main-log lines of the tag "CHECK DF"
// (no automatic folders). The eight drawer and folder tables are closed
// afterwards, and the current file room is the one it was before. A room
// whose tables cannot be opened is passed over.
void check_spec(RoomContext& ctx, const std::string& fileroom);

}  // namespace records
