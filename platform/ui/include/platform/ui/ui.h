#pragma once
// Every message box, transient notice and picker of the program goes through
// Ui, so that an unattended run never blocks on a window and tests can see
// and answer what the program asks.
//
// Conventions of the texts handed in: a new line inside a message is a
// carriage return ('\r'); captions may hold "\<" before the character that is
// the control's access key (shown without the mark).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Icon { None, Information, Question, Warning, Error };

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

// TimedOut: a box with a time-out closed by itself. An unanswered question
// counts as No, so callers test for the answer they want (is_yes, is_ok).
enum class Answer { Ok, Cancel, Yes, No, Retry, Abort, Ignore, TimedOut };

// The answer a box falls back to when none is named: OK for an information
// box; No for a question; Cancel where Cancel is offered.
Answer default_for(Buttons buttons);

struct Message {
  Icon icon = Icon::Information;
  std::string title;
  std::string text;  // lines separated by '\r'
  Buttons buttons = Buttons::Ok;
  std::optional<Answer> default_answer;            // default_for(buttons) when empty
  std::optional<std::chrono::milliseconds> timeout;  // closes by itself after it

  Answer effective_default() const { return default_answer.value_or(default_for(buttons)); }
};

// A transient notice. With a time-out the caller waits while it shows (the
// notice closes after it); without one it stays until replaced or cleared and
// the caller goes on at once.
struct Notice {
  std::string text;  // lines separated by '\r'
  std::optional<std::chrono::milliseconds> timeout;
};

struct FolderPick {
  std::string start_folder;
  std::string prompt;
  std::string caption;
  bool allow_typed_path = true;  // an edit box whose typed path the picker validates
};

struct FilePick {
  std::string start_folder;
  std::string caption;
  std::vector<std::string> patterns;  // "*.csv"; empty = every file
};

class Ui {
 public:
  virtual ~Ui() = default;
  virtual Answer message_box(const Message& box) = 0;
  virtual void show_notice(const Notice& notice) = 0;
  virtual void clear_notice() = 0;
  // The chosen folder as the operator gave it; nullopt when cancelled.
  virtual std::optional<std::string> pick_folder(const FolderPick& pick) = 0;
  virtual std::optional<std::string> pick_file(const FilePick& pick) = 0;
  // Whether someone can answer: false when boxes take their defaults and
  // pickers answer cancel by themselves (no display).
  virtual bool interactive() const { return true; }
};

// A Ui for work that has nobody to ask: every box takes its default answer,
// notices go nowhere, pickers answer cancel.
Ui& quiet_ui();

inline bool is_yes(Answer a) { return a == Answer::Yes; }
inline bool is_ok(Answer a) { return a == Answer::Ok; }

// Joins lines with the carriage return that separates lines in messages.
std::string message_lines(const std::vector<std::string>& lines);
// '\r' (and "\r\n") as '\n', for writing a message to a terminal or a log.
std::string as_terminal_text(std::string_view text);
// A caption as shown: every "\<" mark removed.
std::string caption_shown(std::string_view caption);
// The access key of a caption ('\0' when none): the character after "\<".
char access_key(std::string_view caption);

std::string_view answer_name(Answer a);
std::string_view icon_name(Icon i);

// True when the program runs without a display: no X or Wayland display, or
// QT_QPA_PLATFORM names the offscreen platform. The headless Ui is then used.
bool headless_environment();

}  // namespace platform
