/*
 * Keeps the process-wide reader settings behind a mutex and runs each read under them, in a child
 * process or directly.
 */
#include "bounded.h"

#include <mutex>

#include "platform/process/process.h"

namespace platform::office {

namespace {

std::mutex g_mutex;
// Built on first use, so the settings exist even if asked for during static initialisation.
// Callers must hold g_mutex.
ReaderBounds& bounds_slot() {
  static ReaderBounds b;
  return b;
}

}  // namespace

void set_reader_bounds(ReaderBounds bounds) {
  std::lock_guard lock(g_mutex);
  bounds_slot() = std::move(bounds);
}

ReaderBounds reader_bounds() {
  std::lock_guard lock(g_mutex);
  return bounds_slot();
}

namespace detail {

std::string run_bounded(const std::function<std::string()>& work, std::string& answer) {
  // A copy, so the lock is not held during the read and a later change of settings does not affect
  // it.
  const ReaderBounds b = reader_bounds();
  if (b.in_process) {
    answer = work();
    return {};
  }
  platform::process::ChildOptions o;
  o.timeout = b.timeout;
  o.memory_limit = b.memory_limit;
  o.should_stop = b.should_stop;
  platform::process::ChildResult r = platform::process::run_in_child(
      [&] {
        if (b.before_read) b.before_read();
        return work();
      },
      o);
  if (!r.ok()) return "the reader " + r.why();
  answer = std::move(r.answer);
  return {};
}

}  // namespace detail
}  // namespace platform::office
