/*
 * Assembles the console's main window from the engine parts it is handed and keeps the widgets in
 * step with them. The constructor creates one tab for each entry in the model's tab list, then
 * hangs callbacks on the engine objects, so that engine changes come back as timer starts and
 * stops or as a redraw through sync(). User tab changes travel the other way, to the engine's page
 * selection and that page's own loading. init() prepares the room list and activates the page,
 * after_show() loads the look-up and default lists, and release() is the way the window gets
 * closed.
 */
#include "forms/brova_qan.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/error_handler.h"
#include "forms/page_tabs.h"
#include "pictures.h"

namespace forms {

// CustomizeWindowHint turns off the default title bar buttons, so just the hints named here apply
// and no close button is drawn. The parts are copied into m_parts because the lambdas below
// outlive the parameter; they capture this and must go through m_parts.
BrovaQan::BrovaQan(ConsoleParts parts, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      m_parts(parts) {
  setObjectName("brova_qan");
  setWindowIcon(picture_icon("document_into.ico", 32));
  m_tabs = new PageTabs(this);
  m_tabs->setObjectName("pgf_qan");
  m_system = new SystemPageWidget(parts.model, parts.props, parts.main, parts.page, m_tabs);
  // Tab positions follow the order of model.tabs. sync() reads the entry at the same index and the
  // tab-change handler turns the index into a page number, so skipping or reordering an entry here
  // would enable or load the wrong page.
  for (const auto& tab : parts.model.tabs) {
    QWidget* page = nullptr;
    if (tab.name == "pg1_system") {
      page = m_system;
    } else if (tab.name == "pg_filing" && parts.filing) {
      page = m_filing = new FilingPageWidget(*parts.filing, m_tabs);
    } else if (tab.name == "pg_automation" && parts.automation && parts.workstation) {
      // This page needs both parts; if either is null the tab falls through to the placeholder
      // below.
      page = m_automation = new AutomationPageWidget(*parts.automation, *parts.workstation, m_tabs);
    } else if (tab.name == "pg_qb" && parts.quickbooks) {
      page = m_qb = new QbPageWidget(*parts.quickbooks, m_tabs);
    } else if (tab.name == "pg_event_log" && parts.event_log) {
      page = m_event_log = new EventLogPageWidget(*parts.event_log, m_tabs);
    } else {
      // A page this console does not hold yet says so, rather than look broken.
      page = new QWidget(m_tabs);
      page->setObjectName(QString::fromUtf8(tab.name.data(), static_cast<int>(tab.name.size())));
      auto* lay = new QVBoxLayout(page);
      auto* note = new QLabel(QString::fromUtf8(tab.caption.data(), static_cast<int>(tab.caption.size())) +
                                  QStringLiteral(": this page is not available in this version yet."),
                              page);
      note->setObjectName("lbl_not_built");
      note->setAlignment(Qt::AlignCenter);
      lay->addWidget(note);
    }
    int i = m_tabs->addTab(page, QString::fromUtf8(tab.caption.data(), static_cast<int>(tab.caption.size())));
    m_tabs->setTabToolTip(i, QString::fromUtf8(tab.tip.data(), static_cast<int>(tab.tip.size())));
  }
  setCentralWidget(m_tabs);

  // Intervals are in milliseconds: the countdown ticks each second, the active timer once a
  // minute.
  m_countdown.setInterval(1000);
  m_active.setInterval(60000);
  connect(&m_countdown, &QTimer::timeout, this, [this] { tick(); });
  connect(&m_active, &QTimer::timeout, this, [this] {
    m_parts.host.tmr_active_code();
    sync();
  });
  // The model decides when the timers run and the QTimer objects just follow. Starting a QTimer
  // that is already running begins its interval again.
  parts.model.on_countdown_timer = [this](bool on) {
    if (on)
      m_countdown.start();
    else
      m_countdown.stop();
  };
  parts.model.on_active_timer = [this](bool on) {
    if (on)
      m_active.start();
    else
      m_active.stop();
  };
  // A cycle holds the event loop; its labels are drawn as it goes.
  parts.cycle.on_progress = [this] {
    // The labels are brought up to date first, then painted by processEvents. User input is held
    // back so that a click cannot start something else in the middle of a cycle, but timer events
    // still get through.
    sync();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  parts.model.on_changed = [this] { sync(); };
  if (parts.filing) parts.filing->on_back = [this] { m_tabs->setCurrentIndex(0); };
  if (parts.automation) parts.automation->on_back = [this] { m_tabs->setCurrentIndex(0); };
  if (parts.quickbooks) parts.quickbooks->on_back = [this] { m_tabs->setCurrentIndex(0); };
  // Connected after the tabs are added, because adding the first tab moves the current index from
  // -1 to 0 and would run this handler during construction.
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
    // Tab indexes start at 0 and page numbers at 1, so index 0 selects page 1.
    m_parts.page.select_page(static_cast<engine::Page>(index + 1));
    // Each page's own refresh; a failure there leaves the page as it was.
    const auto page = static_cast<engine::Page>(index + 1);
    engine::drop_errors([&] {
      if (m_parts.filing && page == engine::Page::filing) m_parts.filing->refresh();
      if (m_parts.automation && page == engine::Page::automation) m_parts.automation->refresh();
      if (m_parts.event_log && page == engine::Page::event_log) m_parts.event_log->select();
    });
    // The QUICKBOOKS steps report their failures.
    if (m_parts.quickbooks && page == engine::Page::quickbooks) m_parts.quickbooks->open_page();
    sync();
  });
  sync();
}

void BrovaQan::tick() {
  // A running countdown implies a running active timer; it is switched on here, before the
  // countdown step, if the model has it off.
  if (m_parts.model.countdown_timer_on() && !m_parts.model.active_timer_on())
    m_parts.model.set_active_timer(true);
  m_parts.cycle.tmr_countdown_code();
  sync();
}

void BrovaQan::init(const std::string& caption) {
  // Both timers are stopped first, so no tick arrives while the countdown and the room list are
  // being reset.
  m_parts.model.set_countdown_timer(false);
  m_parts.model.set_active_timer(false);
  m_parts.main.init_fired = false;
  m_parts.main.countdown = m_parts.props.sweepsecs;
  // Start-up has listed the monitored rooms when it ran; else list them here.
  if (m_parts.main.ar_qan_drum.empty()) {
    m_parts.page.init_rooms();
  } else {
    // The list already gathered is reused, and the configured room is then shown from it.
    m_parts.model.filerooms = m_parts.main.ar_qan_drum;
    m_parts.model.show_room(m_parts.props.fileroom);
  }
  setWindowTitle(QString::fromStdString(caption));
  // Start-up has bound the room shown; its look-up lists follow.
  notice(" Updating Lists for: " + m_parts.model.room_shown() + ".... ");
  m_parts.host.update_cursors();
  // The flag is true just around activate(), which also receives it as its argument, and is
  // lowered again straight afterwards.
  m_parts.main.init_fired = true;
  m_parts.page.activate(m_parts.main.init_fired);
  m_parts.main.init_fired = false;
  sync();
}

void BrovaQan::after_show() {
  // With no file room configured there are no tables to bind, so this step is skipped and the
  // lists are still loaded.
  if (!m_parts.props.fileroom.empty()) m_parts.host.init_tables(m_parts.props.fileroom);
  notice(" Gathering data for Drop Down lists... ");
  m_parts.host.update_cursors();
  notice(" Gathering data for Default lists... ");
  // Set before get_qan_props() runs, so that anything that call puts into these fields is not
  // overwritten.
  m_parts.main.defdrawer = m_parts.main.deffolder = "UNKNOWN";
  m_parts.host.get_qan_props();
  if (m_parts.ui) m_parts.ui->clear_notice();
  m_parts.main.countdown = m_parts.props.sweepsecs;
  m_parts.model.apply_window_rule(!m_parts.props.fileroom.empty());
  m_parts.page.refresh();
  sync();
}

// Without a ui part the text is dropped, so callers need no check of their own.
void BrovaQan::notice(const std::string& text) {
  if (m_parts.ui) m_parts.ui->show_notice({text, std::nullopt});
}

void BrovaQan::sync() {
  // Bounded by both the page count and the tabs really present, so neither the model's list nor
  // the widget is indexed past its end. Apart from the tab states it redraws the system page
  // alone; the filing and event log widgets redraw through their own on_changed.
  for (int i = 0; i < engine::kPageCount && i < m_tabs->count(); ++i) {
    const auto& tab = m_parts.model.tabs[static_cast<std::size_t>(i)];
    m_tabs->setTabEnabled(i, tab.enabled);
  }
  m_system->sync();
}

void BrovaQan::release() {
  m_parts.model.set_countdown_timer(false);
  m_parts.model.set_active_timer(false);
  // Must be set before close(), since closeEvent() turns the request down otherwise. Listeners to
  // released() are told after the close has been asked for.
  m_may_close = true;
  close();
  emit released();
}

// Lacking a close button does not stop the system from sending a close request, for example from
// the keyboard, so such requests are refused here.
void BrovaQan::closeEvent(QCloseEvent* event) {
  // No close box: only the exit road closes the console.
  if (m_may_close)
    event->accept();
  else
    event->ignore();
}

}  // namespace forms
