/*
 * Supplies the fallback answers, text conversions and display check that the Ui implementations
 * and their callers share, plus a Ui that answers by itself. The text helpers are pure functions
 * of their arguments. The quiet Ui gets its box answers from the message's effective default,
 * which comes back to the button table here when the message names none.
 */
#include "platform/ui/ui.h"

#include <cstdlib>
#include <cstring>

namespace platform {

Answer default_for(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::OkCancel: return Answer::Cancel;
    case Buttons::YesNo: return Answer::No;
    case Buttons::YesNoCancel: return Answer::No;
    case Buttons::RetryCancel: return Answer::Cancel;
    case Buttons::AbortRetryIgnore: return Answer::Abort;
  }
  return Answer::Ok;
}

std::string message_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\r';
    out += lines[i];
  }
  return out;
}

std::string as_terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // A "\r\n" pair gives one new line, so "a\r\nb" becomes "a\nb", while "\r\r" keeps its blank
      // line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string caption_shown(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    // A backslash that ends the caption or precedes another character is kept as text.
    if (caption[i] == '\\' && i + 1 < caption.size() && caption[i + 1] == '<') {
      ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}

char access_key(std::string_view caption) {
  auto at = caption.find("\\<");
  // Only the first mark counts, and one that ends the caption has no key. In "E\<xit" the mark is
  // at 1, so the key is caption[3], 'x'.
  if (at == std::string_view::npos || at + 2 >= caption.size()) return '\0';
  return caption[at + 2];
}

std::string_view answer_name(Answer a) {
  switch (a) {
    case Answer::Ok: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Retry: return "Retry";
    case Answer::Abort: return "Abort";
    case Answer::Ignore: return "Ignore";
    case Answer::TimedOut: return "(timed out)";
  }
  return "?";
}

std::string_view icon_name(Icon i) {
  switch (i) {
    case Icon::None: return "";
    case Icon::Information: return "information";
    case Icon::Question: return "question";
    case Icon::Warning: return "warning";
    case Icon::Error: return "error";
  }
  return "";
}

bool headless_environment() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  // Compares the prefix only, so options after the platform name still match; this wins even when
  // a display is set.
  if (qpa && std::strncmp(qpa, "offscreen", 9) == 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as no display.
  return !(x && *x) && !(w && *w);
}

namespace {

class QuietUi final : public Ui {
 public:
  // Returns at once, even for a box with a time-out, and so never gives TimedOut unless the
  // message names it as its default.
  Answer message_box(const Message& box) override { return box.effective_default(); }
  void show_notice(const Notice&) override {}
  void clear_notice() override {}
  std::optional<std::string> pick_folder(const FolderPick&) override { return std::nullopt; }
  std::optional<std::string> pick_file(const FilePick&) override { return std::nullopt; }
  bool interactive() const override { return false; }
};

}  // namespace

Ui& quiet_ui() {
  // Built on the first call and shared by all callers, which is harmless as it holds no state.
  static QuietUi ui;
  return ui;
}

}  // namespace platform
