/*
 * Answers each call at once without touching a table: no row waits, and returned texts are empty.
 */
#include "engine/process_later.h"

namespace engine {

bool LaterRow::waits() const { return false; }

void init_tables(const std::string&) {}

std::string add_process_later(RoomContext&, const LaterRow&) { return {}; }

std::string process_later(RoomContext&, LaterWork&, std::string_view) { return {}; }

}  // namespace engine
