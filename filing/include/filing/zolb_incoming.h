#pragma once
// The customer-specific incoming step: on workstations whose control table's
// company name holds "ZOLB", documents indexed in the drawer "INCOMING" move
// to the drawer and folder that their user fields name.

#include <string>
#include <string_view>

#include "records/room_context.h"

namespace filing {

// The folder that a folder code names ("PA" gives "ENROLLMENT"); "" when no
// code list holds the code as one of its entries.
std::string zolb_folder_for_code(std::string_view code);

// `zolb_incoming`: moves every document of "INCOMING" whose `user3` (drawer)
// and `user4` (folder code) are set, creating a missing drawer and folder
// with one group-0 security row each. Nothing unless `imagedata` is open and
// `fileroom` is not empty.
void zolb_incoming(records::RoomContext& ctx, const std::string& fileroom);

}  // namespace filing
