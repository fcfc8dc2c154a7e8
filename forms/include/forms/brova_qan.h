#pragma once
// The main window `brova_qan`: the five-page frame `pgf_qan`, the two timers
// and the console's life cycle. It has no close box: the SYSTEM page's exit
// button (or SIGTERM/SIGINT, which take the same road) closes it.

#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>

#include "engine/console_model.h"
#include "engine/cycle.h"
#include "records/main_props.h"
#include "engine/qan_properties.h"
#include "console/system_page.h"
#include "forms/automation_page_widget.h"
#include "forms/event_log_page_widget.h"
#include "forms/filing_page_widget.h"
#include "forms/qb_page_widget.h"
#include "forms/system_page_widget.h"
#include "console/automation_page.h"
#include "console/event_log_page.h"
#include "console/filing_page.h"
#include "console/qb_page.h"
#include "platform/ui/ui.h"

namespace forms {

struct ConsoleParts {
  engine::ConsoleModel& model;
  engine::QanProperties& props;
  records::MainProps& main;
  engine::ConsoleHost& host;
  console::SystemPage& page;
  engine::Cycle& cycle;
  // Start-up's transient notices; none shown when null.
  platform::Ui* ui = nullptr;
  // The pages' handlers; a page without them says it is not there.
  console::FilingPage* filing = nullptr;
  console::AutomationPage* automation = nullptr;
  console::EventLogPage* event_log = nullptr;
  // The workstation the help windows read (with `automation`).
  const engine::Workstation* workstation = nullptr;
  console::QbPage* quickbooks = nullptr;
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
  AutomationPageWidget* automation_page() const { return m_automation; }
  EventLogPageWidget* event_log_page() const { return m_event_log; }
  QbPageWidget* qb_page() const { return m_qb; }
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
  AutomationPageWidget* m_automation = nullptr;
  EventLogPageWidget* m_event_log = nullptr;
  QbPageWidget* m_qb = nullptr;
  QTimer m_countdown;
  QTimer m_active;
  bool m_may_close = false;
};

}  // namespace forms
