#include "engine/room_context.h"

#include "engine/proper_case.h"

namespace engine {

std::string RoomContext::fileroom_proper() const { return proper_case(room.path_text()); }
std::string RoomContext::fileroom_upper() const { return upper_case(room.path_text()); }

}  // namespace engine
