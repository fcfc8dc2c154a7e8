#pragma once
// Unattended runs: every box and notice goes to a stream (stderr by default).
// A box with a time-out waits it out on the clock and counts as unanswered; a
// box without one takes its default answer at once. Pickers answer cancel.

#include <iosfwd>

#include "platform/system/clock.h"
#include "platform/ui/ui.h"

namespace platform {

class HeadlessUi final : public Ui {
 public:
  explicit HeadlessUi(Clock& clock);
  HeadlessUi(Clock& clock, std::ostream& out);

  Answer message_box(const Message& box) override;
  void show_notice(const Notice& notice) override;
  void clear_notice() override;
  std::optional<std::string> pick_folder(const FolderPick& pick) override;
  std::optional<std::string> pick_file(const FilePick& pick) override;
  bool interactive() const override { return false; }

 private:
  Clock& m_clock;
  std::ostream& m_out;
};

}  // namespace platform
