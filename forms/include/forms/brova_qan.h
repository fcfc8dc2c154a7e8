#pragma once
// The main window `brova_qan`: the five-page frame `pgf_qan`, the two timers
// and the console's life cycle. It has no close box: the SYSTEM page's exit
// button (or SIGTERM/SIGINT, which take the same road) closes it.

#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>

#include "console/console_model.h"
#include "engine/cycle.h"
#include "engine/main_props.h"
#include "engine/qan_properties.h"
#include "console/system_page.h"
#include "forms/filing_page_widget.h"
#include "forms/system_page_widget.h"
#include "console/filing_page.h"
#include "platform/ui/ui.h"

namespace forms {

struct ConsoleParts {
  engine::ConsoleModel& model;
  engine::QanProperties& props;
  engine::MainProps& main;
  engine::ConsoleHost& host;
  engine::SystemPage& page;
  engine::Cycle& cycle;
  // Start-up's transient notices; none shown when null.
  platform::Ui* ui = nullptr;
  // The FILING page's handlers; without them the page says it is not there.
  engine::FilingPage* filing = nullptr;
};

class BrovaQan : public QMainWindow {
  Q_OBJECT
 public:
  explicit BrovaQan(ConsoleParts parts, QWidget* parent = nullptr);

  // Init's console part: timers off, the monitored file rooms into the list,
  // the caption, then the activation step (the auto-start, once per run).
  void init(const std::string& caption);
  // Show's console part: the default lists disabled, the window rule, the
  // SYSTEM page's refresh.
  void after_show();
  // Redraws every page from the model.
  void sync();
  // Release and Destroy: both timers off; the window may close now.
  void release();

  QTabWidget* pgf_qan() const { return m_tabs; }
  SystemPageWidget* system_page() const { return m_system; }
  FilingPageWidget* filing_page() const { return m_filing; }
  QTimer* tmr_countdown() { return &m_countdown; }
  QTimer* tmr_active() { return &m_active; }

 signals:
  void released();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void tick();
  void notice(const std::string& text);

  ConsoleParts m_parts;
  QTabWidget* m_tabs;
  SystemPageWidget* m_system;
  FilingPageWidget* m_filing = nullptr;
  QTimer m_countdown;
  QTimer m_active;
  bool m_may_close = false;
};

}  // namespace forms
