/*
 * Gives the program its message boxes, timed notices and folder and file pickers through Qt.
 * Requests come in as platform types, are translated to Qt's own buttons, icons and texts, and the
 * result is translated back. m_parent serves as the parent of the dialogs and as the window a
 * notice is centred on. The notice label is made once, kept between calls and hidden instead of
 * destroyed.
 */
#include "forms/qt_ui.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

namespace forms {
namespace {

using platform::Answer;
using platform::Buttons;

// TimedOut has no button of its own, so as a default it marks none.
QMessageBox::StandardButton standard(Answer a) {
  switch (a) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Retry: return QMessageBox::Retry;
    case Answer::Abort: return QMessageBox::Abort;
    case Answer::Ignore: return QMessageBox::Ignore;
    case Answer::TimedOut: return QMessageBox::NoButton;
  }
  return QMessageBox::NoButton;
}

// Cancel also stands for results not listed here.
Answer answer(int button) {
  switch (button) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Ignore: return Answer::Ignore;
    default: return Answer::Cancel;
  }
}

QMessageBox::StandardButtons standard_set(Buttons b) {
  switch (b) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case Buttons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon icon(platform::Icon i) {
  switch (i) {
    case platform::Icon::None: return QMessageBox::NoIcon;
    case platform::Icon::Information: return QMessageBox::Information;
    case platform::Icon::Question: return QMessageBox::Question;
    case platform::Icon::Warning: return QMessageBox::Warning;
    case platform::Icon::Error: return QMessageBox::Critical;
  }
  return QMessageBox::Information;
}

}  // namespace

QString qt_text(std::string_view text) { return QString::fromStdString(platform::as_terminal_text(text)); }

// Changes a caption's "\\<" mark into Qt's "&". Real ampersands are doubled first; in the other
// order the new marks would be doubled too and show as text. "\\<Save" becomes "&Save", while "A &
// B" becomes "A && B" and shows one ampersand.
QString qt_caption(std::string_view caption) {
  QString s = QString::fromUtf8(caption.data(), static_cast<int>(caption.size()));
  s.replace("&", "&&");
  s.replace("\\<", "&");
  return s;
}

QtUi::QtUi(platform::Clock& clock) : m_clock(clock) {}

QtUi::~QtUi() {
  // The label has no parent widget, so it has to be deleted here.
  if (m_notice) delete m_notice.data();
}

Answer QtUi::message_box(const platform::Message& box) {
  QMessageBox mb(icon(box.icon), QString::fromStdString(box.title), qt_text(box.text),
                 standard_set(box.buttons), m_parent);
  mb.setDefaultButton(standard(box.effective_default()));
  // Needed because the timer closes the box with NoButton, a result that alone would be read as
  // the default answer below. The timer and the flag are locals, which is enough as exec() returns
  // only when the box is closed.
  bool timed_out = false;
  QTimer timer;
  if (box.timeout) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &mb, [&] {
      timed_out = true;
      mb.done(QMessageBox::NoButton);
    });
    timer.start(static_cast<int>(box.timeout->count()));
  }
  const int result = mb.exec();
  if (timed_out) return Answer::TimedOut;
  if (result == QMessageBox::NoButton) return box.effective_default();
  return answer(result);
}

void QtUi::show_notice(const platform::Notice& notice) {
  if (!m_notice) {
    m_notice = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_notice->setObjectName("qan_notice");
    m_notice->setMargin(12);
    m_notice->setStyleSheet("QLabel { background: #ffffe0; border: 1px solid #808080; font-size: 11pt; }");
  }
  m_notice->setText(qt_text(notice.text));
  // The size must be settled before the move, which uses half the width and height to centre the
  // label on the parent.
  m_notice->adjustSize();
  if (m_parent) {
    QRect r = m_parent->geometry();
    m_notice->move(r.center() - QPoint(m_notice->width() / 2, m_notice->height() / 2));
  }
  m_notice->show();
  // Draws at once, since the caller may be busy for a while before events are handled again.
  m_notice->repaint();
  if (notice.timeout) {
    // The caller waits while the notice shows; the window keeps drawing.
    const auto end = m_clock.now_monotonic() + *notice.timeout;
    while (m_clock.now_monotonic() < end) {
      // User input is held back, so a click during the wait cannot start another action inside
      // this call. The deadline uses the monotonic clock, which a change of the system time does
      // not move.
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
      m_clock.sleep_for(std::chrono::milliseconds(20));
    }
    // Tested again because events handled in the loop could have destroyed the label.
    if (m_notice) m_notice->hide();
  }
}

void QtUi::clear_notice() {
  if (m_notice) m_notice->hide();
}

std::optional<std::string> QtUi::pick_folder(const platform::FolderPick& pick) {
  QFileDialog dlg(m_parent, QString::fromStdString(pick.caption), QString::fromStdString(pick.start_folder));
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  dlg.setLabelText(QFileDialog::LookIn, QString::fromStdString(pick.prompt));
  // A cancelled dialog and an empty selection both come back as no value, so the caller has one
  // case to test.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().front().toStdString();
}

std::optional<std::string> QtUi::pick_file(const platform::FilePick& pick) {
  QStringList filters;
  for (const auto& p : pick.patterns) filters << QString::fromStdString(p);
  QFileDialog dlg(m_parent, QString::fromStdString(pick.caption), QString::fromStdString(pick.start_folder));
  dlg.setFileMode(QFileDialog::ExistingFile);
  // Without patterns the dialog keeps its default filter.
  if (!filters.isEmpty()) dlg.setNameFilters(filters);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().front().toStdString();
}

}  // namespace forms
