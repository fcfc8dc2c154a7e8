/*
 * Reports a caught error to the user and to the logs, and turns C++ exceptions into the ErrorInfo
 * that this needs. err_handler writes the text log first, then shows a timed notice, then adds a
 * row to the event log table. If that table is not open, it asks whether to close the program
 * instead. m_inside guards against re-entry, and error_from_exception supplies the input for
 * errors that arrive as exceptions.
 */
#include "engine/error_handler.h"

#include <filesystem>
#include <fstream>

#include "records/event_log.h"
#include "records/text.h"
#include "engine/workstation.h"
#include "platform/ui/ui.h"
#include "xbase/record.h"

using records::append_event_row;
using records::proper_case;

namespace engine {

ErrorHandler::ErrorHandler(Workstation& ws) : m_ws(ws) {}

std::string ErrorHandler::time_text() const { return m_ws.clock().now_local().iso_text(); }

// Returns true only when the user answered Yes to closing. False can also mean that the handler is
// disabled or already at work on another error, in which case nothing is logged or shown.
bool ErrorHandler::err_handler(const ErrorInfo& e) {
  if (!m_enabled || m_inside) return false;
  m_inside = true;
  bool quit = false;
  try {
    const std::filesystem::path log_path = m_ws.prog_dir() / std::string(kErrorLogFile);
    {
      // Binary mode keeps the "\r\n" line ends as they are written. The inner scope closes the
      // file before the notice names its path.
      std::ofstream out(log_path, std::ios::binary | std::ios::app);
      out << error_log_text(e, time_text());
    }

    const auto block = message_block(e);
    std::vector<std::string> lines{" NOTICE: An error has been triggered.   Please note: ", ""};
    lines.insert(lines.end(), block.begin(), block.end());
    lines.emplace_back();
    lines.push_back(" (ErrLog: " + log_path.string() + ") ");
    platform::Message notice;
    notice.icon = platform::Icon::Information;
    notice.title = error_title(e);
    notice.text = platform::message_lines(lines);
    notice.timeout = std::chrono::seconds(5);
    m_ws.ui().message_box(notice);

    if (auto* log = m_ws.event_log()) {
      std::string fileroom = "(No fileroom passed)";
      // The file room comes from the first row of cur_ses; without that table or row, the
      // placeholder text is logged instead.
      if (auto* ses = m_ws.tables().get("cur_ses"); ses && ses->record_count() > 0) {
        fileroom = proper_case(ses->read(1).text("fileroom"));
        size_t b = fileroom.find_first_not_of(' ');
        fileroom = b == std::string::npos ? std::string() : fileroom.substr(b);
      }
      m_ws.ui().show_notice({" Writing to QAN log file (\"QAN_event_log.dbf\") ... ",
                             std::chrono::milliseconds(300)});
      append_event_row(*log, m_ws.clock(), fileroom, "E", platform::message_lines(block), 0);
    } else {
      platform::Message q;
      q.icon = platform::Icon::Error;
      q.title = "QAN Error";
      q.buttons = platform::Buttons::YesNo;
      q.default_answer = platform::Answer::No;
      q.text = platform::message_lines({" NOTE:  QAN log file not open.  Error not logged.  ",
                                        " (" + platform::message_lines(block) + ") ", "",
                                        "Do you want to close QAN?"});
      // Unanswered, it counts as No: the event log is closed every night
      // while the system sleeps, and the workstation must go on.
      q.timeout = kCloseQuestionTimeout;
      quit = platform::is_yes(m_ws.ui().message_box(q));
    }
  } catch (...) {
    // An error inside the handler is not handled again.
  }
  // Cleared before m_quit runs, so an error raised while quitting can still be handled.
  m_inside = false;
  if (quit && m_quit) m_quit();
  return quit;
}

// The routine name and source position stand in for the program and statement, and e.selected is
// not filled in here.
ErrorInfo error_from_exception(const std::exception_ptr& ex, std::string_view routine,
                               const std::source_location& where) {
  ErrorInfo e;
  e.program = std::string(routine);
  e.line = static_cast<long>(where.line());
  e.statement = where.function_name();
  try {
    std::rethrow_exception(ex);
  } catch (const xbase::Error& err) {
    // filesystem_error derives from std::exception, so its handler must stay above the general one
    // or the path would be lost.
    e.number = kErrorTable;
    e.message = err.what();
  } catch (const std::filesystem::filesystem_error& err) {
    e.number = kErrorFileSystem;
    e.message = err.what();
    e.parameter = err.path1().string();
  } catch (const std::exception& err) {
    e.number = kErrorGeneral;
    e.message = err.what();
  } catch (...) {
    e.number = kErrorGeneral;
    e.message = "unknown error";
  }
  return e;
}

}  // namespace engine
