/*
 * Serves boxes, notices and pickers where no user is present. Requests are written as bracketed
 * text to one output stream, and a box is then answered by its timeout or its default while a
 * picker reports a cancel. Timed boxes and notices still take their full time on the given clock.
 */
#include "platform/ui/headless_ui.h"

#include <iostream>

namespace platform {

HeadlessUi::HeadlessUi(Clock& clock) : HeadlessUi(clock, std::cerr) {}

HeadlessUi::HeadlessUi(Clock& clock, std::ostream& out) : m_clock(clock), m_out(out) {}

Answer HeadlessUi::message_box(const Message& box) {
  m_out << "[box";
  if (box.icon != Icon::None) m_out << ' ' << icon_name(box.icon);
  m_out << "] " << box.title << '\n' << as_terminal_text(box.text) << '\n';
  Answer a;
  if (box.timeout) {
    // Nobody is there to answer: the box closes when its time runs out.
    m_clock.sleep_for(*box.timeout);
    a = Answer::TimedOut;
  } else {
    a = box.effective_default();
  }
  m_out << "[answer] " << answer_name(a) << std::endl;
  return a;
}

void HeadlessUi::show_notice(const Notice& notice) {
  m_out << "[notice] " << as_terminal_text(notice.text) << std::endl;
  // The call blocks for the notice's whole time, so the caller's next step runs only after it.
  if (notice.timeout) m_clock.sleep_for(*notice.timeout);
}

void HeadlessUi::clear_notice() {}

std::optional<std::string> HeadlessUi::pick_folder(const FolderPick& pick) {
  m_out << "[folder picker] " << pick.caption << ": " << pick.prompt << " (cancelled)" << std::endl;
  return std::nullopt;
}

std::optional<std::string> HeadlessUi::pick_file(const FilePick& pick) {
  m_out << "[file picker] " << pick.caption << " (cancelled)" << std::endl;
  return std::nullopt;
}

}  // namespace platform
