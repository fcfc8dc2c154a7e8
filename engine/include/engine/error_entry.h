#pragma once
// One error as the global error handler records it, and the texts made from
// it: the entry appended to `New_QAN_error_log.txt`, the message block that
// the notice and the event log repeat, and the notice's title.

#include <optional>
#include <string>
#include <vector>

namespace engine {

// The table that was in hand when the error arose.
struct SelectedTable {
  std::string path;
  bool eof = false;  // standing past the last row
  long recno = 0;
};

struct ErrorInfo {
  long number = 0;
  std::string program;    // the routine in which the error arose
  std::string message;
  long line = 0;
  std::string statement;  // text of the failing statement (or what stands for it)
  std::string parameter;  // the error's parameter text, "" when none
  std::optional<SelectedTable> selected;
};

// Lines 3 to 9 of the entry: "Caused by", "Program", "Descrip", "Line Num",
// "Error", the extra information and the table in hand.
std::vector<std::string> message_block(const ErrorInfo& e);

// The whole entry, line by line (without line ends): the date and time, the
// heading, the message block and two empty lines.
std::vector<std::string> error_log_entry(const ErrorInfo& e, const std::string& when);

// The entry as written to the file: each line ends in CR LF.
std::string error_log_text(const ErrorInfo& e, const std::string& when);

// " Error <n> in <PROGRAM> on line <line>"
std::string error_title(const ErrorInfo& e);

}  // namespace engine
