#pragma once
// Tests: records everything shown and answers from a script, at no cost in
// time. When the script runs dry, answers are those of an unattended run: a
// box with a time-out times out, any other box takes its default answer, a
// picker answers cancel.

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/ui.h"

namespace platform {

class ScriptedUi final : public Ui {
 public:
  struct ClearedNotice {};
  using Shown = std::variant<Message, Notice, ClearedNotice, FolderPick, FilePick>;

  Answer message_box(const Message& box) override;
  void show_notice(const Notice& notice) override;
  void clear_notice() override;
  std::optional<std::string> pick_folder(const FolderPick& pick) override;
  std::optional<std::string> pick_file(const FilePick& pick) override;
  bool interactive() const override { return m_interactive; }

  // As a run without a display: nobody there to answer.
  void set_interactive(bool on) { m_interactive = on; }
  // Script: answers are taken in order by the kind they answer.
  void answer_box(Answer a) { m_box_answers.push_back(a); }
  void answer_folder(std::optional<std::string> folder) { m_folder_answers.push_back(std::move(folder)); }
  void answer_file(std::optional<std::string> file) { m_file_answers.push_back(std::move(file)); }

  const std::vector<Shown>& shown() const { return m_shown; }
  std::vector<Message> boxes() const;
  std::vector<Notice> notices() const;
  void forget() { m_shown.clear(); }

 private:
  std::vector<Shown> m_shown;
  bool m_interactive = true;
  std::deque<Answer> m_box_answers;
  std::deque<std::optional<std::string>> m_folder_answers;
  std::deque<std::optional<std::string>> m_file_answers;
};

}  // namespace platform
