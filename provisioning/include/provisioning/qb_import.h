#pragma once
// The accounting-package import, the last task of every cycle: each import
// list of the current file room is queried, and every entry that comes back
// is filed as a drawer (with type, security rows and automatic folders) or
// as a folder of the list's drawer (with type and security rows). A list
// that imported cleanly moves its last-run time to the run's start.

#include <string>
#include <string_view>

#include "records/file_room.h"
#include "records/room_context.h"
#include "platform/accounting/transport.h"

namespace provisioning {

// The creator mark of the security rows, and the tag of the main-log lines.
inline constexpr std::string_view kQbCreatorMark = "QANQB";

struct QbImportServices {
  // A new transport to the accounting package for each list's query.
  platform::accounting::TransportFactory transport;
};

// `import_qb`: works in the current room `ctx.room`, whose `folders` and
// `accounts` the cycle has opened. `definitions` holds the room's own
// definition tables (`qan_qb_list` is reopened there exclusively when it is
// this room's, else in `ctx.room`); `program` the program directory's tables
// (`qb_fields`). "" or an error text; a list's filing error is written as an
// "E" event when another list follows, and the last one is the answer.
std::string import_qb(records::RoomContext& ctx, records::FileRoom& definitions, records::FileRoom& program,
                      const QbImportServices& services);

// The folder through which the message-file transport reaches the bridge on
// the machine that runs the accounting package.
inline constexpr std::string_view kQbBridgeFolder = "QAN_QB_BRIDGE";

}  // namespace provisioning
