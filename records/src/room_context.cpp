/*
 * Gives the file room's path as text, proper-cased from the path or as held in current_fileroom
 * when that is not empty.
 */
#include "records/room_context.h"

#include "records/text.h"

namespace records {

std::string RoomContext::fileroom_proper() const { return proper_case(room.path_text()); }
std::string RoomContext::fileroom_as_held() const {
  if (current_fileroom && !current_fileroom->empty()) return *current_fileroom;
  return room.path_text();
}

}  // namespace records
