#pragma once
// How the spreadsheet and database readers (freexl, libmdb) are run. Those
// libraries trust what they read, so each read runs in a child process of
// its own (platform::process::run_in_child) under a time and memory limit:
// a file that crashes them, loops them or swells them comes back as the
// read's ordinary error text, and the service goes on. The settings are
// process-wide; set them once at start-up.

#include <chrono>
#include <cstddef>
#include <functional>

#include "platform/system/stop_request.h"

namespace platform::office {

struct ReaderBounds {
  std::chrono::milliseconds timeout{120000};  // one read (one open, one table)
  size_t memory_limit = size_t{1} << 30;      // beyond what the child inherits
  // Asked while a child reads; true ends the read at once with an error (a
  // shutdown does not wait for a parser). By default the process's stop
  // request (SIGTERM, SIGINT); empty: never asked.
  std::function<bool()> should_stop = [] { return platform::stop_requested(); };
  // Read in this process, without a child: for fuzzing the libraries, where
  // the fault itself is wanted. Never in the service.
  bool in_process = false;
  // Run in the child before each read; tests stand in with it for a library
  // that hangs or swells on some file. Empty in the service.
  std::function<void()> before_read;
};

void set_reader_bounds(ReaderBounds bounds);
ReaderBounds reader_bounds();

}  // namespace platform::office
