/*
 * Builds the RoomContext through which file room code reaches one Workstation. Its logging
 * callbacks capture that workstation by reference, so the workstation must outlive the context.
 */
#include "engine/room_context.h"

#include "engine/event_log.h"
#include "engine/proper_case.h"
#include "engine/workstation.h"

namespace engine {

std::string RoomContext::fileroom_proper() const { return proper_case(room.path_text()); }
std::string RoomContext::fileroom_as_held() const {
  if (current_fileroom && !current_fileroom->empty()) return *current_fileroom;
  return room.path_text();
}

RoomContext room_context(Workstation& ws, MainProps& props) {
  RoomContext ctx{ws.room(), props, ws.clock(), &ws.ui()};
  ctx.log_qan_event = [&ws](const std::string& fileroom, std::string_view code, const std::string& text, int count) {
    log_qan_event(ws, fileroom, code, text, count);
  };
  ctx.log_mainlog = [&ws](const std::string& text) { return log_mainlog(ws, text); };
  // A pointer, not a copy, so fileroom_as_held follows later changes of qan_props.fileroom.
  ctx.current_fileroom = &ws.qan_props.fileroom;
  return ctx;
}

}  // namespace engine
