#pragma once
// The Ui seam on Qt: message boxes (closing by themselves after their
// time-out), a transient notice window, and the folder and file pickers.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "platform/system/clock.h"
#include "platform/ui/ui.h"

namespace forms {

class QtUi final : public platform::Ui {
 public:
  explicit QtUi(platform::Clock& clock);
  ~QtUi() override;

  // Boxes and pickers open over this window (none: top level).
  void set_parent(QWidget* parent) { m_parent = parent; }

  platform::Answer message_box(const platform::Message& box) override;
  void show_notice(const platform::Notice& notice) override;
  void clear_notice() override;
  std::optional<std::string> pick_folder(const platform::FolderPick& pick) override;
  std::optional<std::string> pick_file(const platform::FilePick& pick) override;

 private:
  platform::Clock& m_clock;
  QPointer<QWidget> m_parent;
  QPointer<QLabel> m_notice;
};

// Texts of this system as Qt shows them: '\r' as a new line, and a caption's
// "\<" access-key mark as Qt's '&'.
QString qt_text(std::string_view text);
QString qt_caption(std::string_view caption);

}  // namespace forms
