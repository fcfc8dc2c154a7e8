/*
 * Turns one ErrorInfo into the texts the error handler shows and logs. message_block builds the
 * shared body; error_log_entry frames it with a time stamp and a heading, and error_log_text joins
 * that entry for the log file. Nothing is kept between calls.
 */
#include "engine/error_entry.h"

#include "records/text.h"

using records::left_chars;
using records::upper_case;

namespace engine {

// The result has seven lines whatever the error holds: the extra-info and table lines are still
// pushed when there is nothing to put in them, so a log entry keeps its height.
std::vector<std::string> message_block(const ErrorInfo& e) {
  std::vector<std::string> b;
  b.push_back(" Caused by : " + left_chars(e.statement, 60) + ".... ");
  b.push_back("   Program : " + e.program + " ");
  b.push_back("   Descrip : " + upper_case(left_chars(e.message, 60)));
  b.push_back("  Line Num : " + std::to_string(e.line));
  b.push_back("     Error : " + std::to_string(e.number));
  std::string extra;
  // The parameter is left out when the program name already contains it in any letter case, so it
  // is not shown twice.
  if (!e.parameter.empty() &&
      upper_case(e.program).find(upper_case(e.parameter)) == std::string::npos) {
    extra = " [More info: " + e.parameter + "] ";
  }
  b.push_back(std::string(11, ' ') + left_chars(extra, 60));
  if (e.selected) {
    b.push_back("       (DBF: " + e.selected->path + ", " +
                (e.selected->eof ? std::string("EOF") : "rec " + std::to_string(e.selected->recno)) +
                ") ");
  } else {
    b.emplace_back();
  }
  return b;
}

std::vector<std::string> error_log_entry(const ErrorInfo& e, const std::string& when) {
  std::vector<std::string> lines;
  lines.push_back(when);
  lines.push_back(" ------ Error " + std::to_string(e.number) + " in " + upper_case(e.program) +
                  " on line " + std::to_string(e.line));
  for (auto& l : message_block(e)) lines.push_back(std::move(l));
  lines.emplace_back();
  lines.emplace_back();
  return lines;
}

std::string error_log_text(const ErrorInfo& e, const std::string& when) {
  std::string out;
  for (const auto& l : error_log_entry(e, when)) out += l + "\r\n";
  return out;
}

std::string error_title(const ErrorInfo& e) {
  return " Error " + std::to_string(e.number) + " in " + upper_case(e.program) + " on line " +
         std::to_string(e.line);
}

}  // namespace engine
