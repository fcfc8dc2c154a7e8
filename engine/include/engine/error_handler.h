#pragma once
// The global error handler `err_handler` and the routing of run-time errors.
//
// Errors of the main program, of the console controls' event code, of the
// help windows and of the small wrapper classes come here: the entry goes to
// `New_QAN_error_log.txt`, a notice shows for 5 seconds, and an "E" event is
// written; when the event log is closed the operator is asked whether to
// close the program. The main window's own operations drop their errors
// instead (`drop_errors`).

#include <chrono>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "engine/error_entry.h"

namespace engine {

class Workstation;

// How long the "close QAN?" question waits for an answer before it counts as
// No, so that an unattended workstation goes on.
inline constexpr std::chrono::seconds kCloseQuestionTimeout{60};

class ErrorHandler {
 public:
  explicit ErrorHandler(Workstation& ws);

  // On from the main program's first step until the main window's Release or
  // Destroy, or a refused start-up.
  void set_enabled(bool on) { m_enabled = on; }
  bool enabled() const { return m_enabled; }

  // Called when the operator answers Yes to closing the program. The main
  // program sets it to its shut-down; by default nothing happens.
  void on_quit(std::function<void()> quit) { m_quit = std::move(quit); }

  // Handles one error. Returns true when the operator chose to close the
  // program (the quit hook has then run). Does nothing while switched off.
  bool err_handler(const ErrorInfo& e);

  // The entry's date-and-time line.
  std::string time_text() const;

 private:
  Workstation& m_ws;
  bool m_enabled = false;
  bool m_inside = false;  // an error inside the handler is not handled again
  std::function<void()> m_quit;
};

// The error numbers this program gives the errors it routes.
inline constexpr long kErrorGeneral = 1;
inline constexpr long kErrorTable = 2;
inline constexpr long kErrorFileSystem = 3;

// An ErrorInfo for the exception in flight, raised in `routine`.
ErrorInfo error_from_exception(const std::exception_ptr& ex, std::string_view routine,
                               const std::source_location& where);

// Runs `fn`; an exception it lets out goes to `err_handler` under the name
// `routine` (event code of a control, a wrapper class, the main program).
// Returns false when an error was routed.
template <typename Fn>
bool route_errors(ErrorHandler& h, std::string_view routine, Fn&& fn,
                  const std::source_location& where = std::source_location::current()) {
  try {
    fn();
    return true;
  } catch (...) {
    h.err_handler(error_from_exception(std::current_exception(), routine, where));
    return false;
  }
}

// Runs `fn`, dropping any exception it lets out: the main window's own
// operations go on with their next step. Returns false when one was dropped.
template <typename Fn>
bool drop_errors(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace engine
