#pragma once
// A stop asked for from outside the event loop (SIGTERM, SIGINT). The cycle
// and the loops inside its tasks look at it between documents and between
// tasks: the document in hand is finished, the rest of the cycle is left for
// the next run, and the program takes its exit road within one document's
// time. Setting it is safe inside a signal handler.

namespace platform {

void request_stop() noexcept;
bool stop_requested() noexcept;
// For tests that run several cycles in one process.
void clear_stop_request() noexcept;

}  // namespace platform
