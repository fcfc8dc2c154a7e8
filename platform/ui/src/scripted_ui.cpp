/*
 * Plays the user from queued answers and records what was shown. Calls append to m_shown first;
 * boxes and pickers then take the front of their own queue, so answers need to be in order only
 * within their kind. The record can later be filtered by type, in the order shown.
 */
#include "platform/ui/scripted_ui.h"

namespace platform {

Answer ScriptedUi::message_box(const Message& box) {
  m_shown.emplace_back(box);
  // Nobody answers a dry script: as in an unattended run, a timed box closes
  // by itself and any other takes its default.
  if (m_box_answers.empty()) return box.timeout ? Answer::TimedOut : box.effective_default();
  // The queued answer is returned as it stands, with no check that the box offers that button.
  Answer a = m_box_answers.front();
  m_box_answers.pop_front();
  return a;
}

void ScriptedUi::show_notice(const Notice& notice) { m_shown.emplace_back(notice); }

void ScriptedUi::clear_notice() { m_shown.emplace_back(ClearedNotice{}); }

std::optional<std::string> ScriptedUi::pick_folder(const FolderPick& pick) {
  m_shown.emplace_back(pick);
  if (m_folder_answers.empty()) return std::nullopt;
  // Moved out before the pop, which destroys the queue's front element.
  auto a = std::move(m_folder_answers.front());
  m_folder_answers.pop_front();
  return a;
}

std::optional<std::string> ScriptedUi::pick_file(const FilePick& pick) {
  m_shown.emplace_back(pick);
  if (m_file_answers.empty()) return std::nullopt;
  auto a = std::move(m_file_answers.front());
  m_file_answers.pop_front();
  return a;
}

std::vector<Message> ScriptedUi::boxes() const {
  std::vector<Message> out;
  for (const auto& s : m_shown)
    if (auto* b = std::get_if<Message>(&s)) out.push_back(*b);
  return out;
}

std::vector<Notice> ScriptedUi::notices() const {
  std::vector<Notice> out;
  for (const auto& s : m_shown)
    if (auto* n = std::get_if<Notice>(&s)) out.push_back(*n);
  return out;
}

}  // namespace platform
