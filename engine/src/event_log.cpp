/*
 * Binds the logging functions of the records library to one workstation. room_context packs the
 * room, properties, clock, user interface and logging callbacks into the context that the filing
 * code takes.
 */
#include "engine/event_log.h"

#include "engine/workstation.h"

namespace engine {

void log_qan_event(Workstation& ws, std::string_view fileroom, std::string_view code,
                   std::string_view text, long docs_found) {
  records::log_qan_event(ws.event_log(), ws.clock(), fileroom, code, text, docs_found);
}

std::string log_mainlog(Workstation& ws, std::string_view text) {
  return records::log_mainlog(ws.room(), ws.qan_props.fileroom, ws.clock(), text);
}

records::RoomContext room_context(Workstation& ws, records::MainProps& props) {
  records::RoomContext ctx{ws.room(), props, ws.clock(), &ws.ui()};
  // Both callbacks hold ws by reference, so the context must not outlive the workstation.
  ctx.log_qan_event = [&ws](const std::string& fileroom, std::string_view code, const std::string& text, int count) {
    log_qan_event(ws, fileroom, code, text, count);
  };
  ctx.log_mainlog = [&ws](const std::string& text) { return log_mainlog(ws, text); };
  // A pointer, so a later change of file room is seen through it.
  ctx.current_fileroom = &ws.qan_props.fileroom;
  return ctx;
}

}  // namespace engine
