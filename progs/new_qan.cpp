// The main program: start-up in the order the system needs it (the main
// program's own steps, the window's Load, Init, Show and Activate), the Qt
// event loop until the exit road releases the main window, then shut-down.
//
// Without a display, or with one that does not answer, the console runs on
// Qt's offscreen platform with the headless Ui: the window and its timers
// work as on a screen, and every box and notice goes to stderr, so an
// unattended run never waits on a click.
// SIGTERM and SIGINT take the exit button's road; a cycle under way finishes
// the document in hand and leaves the rest for the next run.

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/console_model.h"
#include "engine/cycle.h"
#include "engine/error_handler.h"
#include "records/main_props.h"
#include "engine/start_up.h"
#include "console/automation_page.h"
#include "console/event_log_page.h"
#include "console/filing_page.h"
#include "console/qb_page.h"
#include "console/lookup_lists.h"
#include "console/system_page.h"
#include "platform/system/stop_request.h"
#include "engine/workstation.h"
#include "engine/workstation_console_host.h"
#include "forms/brova_qan.h"
#include "forms/qt_ui.h"
#include "imaging/ocr_engines.h"
#include "platform/system/clock.h"
#include "platform/ui/headless_ui.h"

namespace {

extern "C" void on_signal(int) { platform::request_stop(); }

constexpr const char* kUsage =
    "usage: new_qan [--help | --version]\n"
    "\n"
    "Runs the QAN console: it watches the sweep directories of the monitored file\n"
    "rooms and files what arrives there. Start it from the workstation's program\n"
    "directory (the directory of the filing product that holds control.dbf): the\n"
    "current directory is its program directory for the whole run. There it reads\n"
    "  control.dbf                     the workstation's control table (required)\n"
    "  save_last_new_qan_fileroom.txt  the file room to open at start-up\n"
    "  BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.txt  the layout of import files\n"
    "and it keeps there, made when missing,\n"
    "  qan_is_running.dbf              the run lock: one instance per directory\n"
    "  save_qan_settings.dbf, qan_drum.dbf, QAN_event_log.dbf  settings, the\n"
    "                                  monitored file rooms, the event log\n"
    "  New_QAN_error_log.txt           the error log\n"
    "  QAN_WORKS/                      the work directory\n"
    "\n"
    "Without a display (or with one that does not answer) the console runs\n"
    "offscreen and every box and notice is written to stderr.\n"
    "SIGTERM or SIGINT ends it like the exit button; a cycle under way finishes\n"
    "the document in hand first.\n";

// The window platform to ask Qt for. With a display named, its platform
// first and the offscreen one behind it, so that a display that does not
// answer falls back instead of aborting; without one, offscreen.
void choose_platform() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  const std::string asked = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  if (asked.find("offscreen") != std::string::npos) return;
  std::string list = asked;
  if (list.empty()) {
    if (w && *w) list = "wayland;";
    if (x && *x) list += "xcb;";
  } else {
    list += ';';
  }
  list += "offscreen";
  setenv("QT_QPA_PLATFORM", list.c_str(), 1);
}

// Set while Qt tries the platforms: its complaints about a display that does
// not answer give way to our one line.
bool g_choosing_platform = false;

// The offscreen platform warns about size hints on every relayout; in an
// unattended run's log that would bury the boxes and notices.
QtMessageHandler g_qt_messages = nullptr;

void filter_qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
  if (g_choosing_platform && context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0) return;
  if (g_qt_messages)
    g_qt_messages(type, context, text);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

// Errors that escape the event code of the window's controls (timers,
// buttons, boxes) reach the global error handler instead of ending the
// program inside Qt.
class QanApplication final : public QApplication {
 public:
  QanApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  engine::ErrorHandler* errors = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    bool handled = false;
    if (!errors) return QApplication::notify(receiver, event);
    engine::route_errors(*errors, "brova_qan", [&] { handled = QApplication::notify(receiver, event); });
    return handled;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Options first: nothing is opened or made before they are seen.
  if (argc > 1) {
    const std::string_view a = argv[1];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("new_qan (%.*s)\n", static_cast<int>(engine::kVersionCaption.size()),
                  engine::kVersionCaption.data());
      return 0;
    }
    // Qt's own options are single-dash (-platform, -style); a double-dash
    // word is a mistyped option of ours and must not start the program.
    if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "new_qan: unknown option %s\n%s", argv[1], kUsage);
      return 2;
    }
  }
  // A signal during start-up waits for the event loop, then takes the road.
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);

  // The program directory is the directory we were started in; we never
  // change it.
  std::error_code ec;
  const auto prog_dir = std::filesystem::current_path(ec);
  if (ec) return 2;

  choose_platform();
  const std::string wanted = std::getenv("QT_QPA_PLATFORM");
  g_qt_messages = qInstallMessageHandler(filter_qt_messages);
  g_choosing_platform = true;
  QanApplication app(argc, argv);
  g_choosing_platform = false;
  const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
  if (headless && wanted != "offscreen") {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr,
                 "new_qan: the display %s does not answer; running offscreen, boxes and notices on stderr\n",
                 x && *x ? x : w && *w ? w : "(none named)");
  }
  QApplication::setApplicationName(QString::fromUtf8(engine::kVersionCaption.data(),
                                                     static_cast<int>(engine::kVersionCaption.size())));

  platform::SystemClock clock;
  std::unique_ptr<platform::Ui> ui_owner;
  forms::QtUi* qt_ui = nullptr;
  if (headless) {
    ui_owner = std::make_unique<platform::HeadlessUi>(clock);
  } else {
    auto q = std::make_unique<forms::QtUi>(clock);
    qt_ui = q.get();
    ui_owner = std::move(q);
  }
  platform::Ui& ui = *ui_owner;

  engine::Workstation ws(prog_dir, clock, ui);
  engine::StartUp start(ws);
  imaging::OcrEngines ocr(clock, ws.prog_dir());
  start.set_ocr_engine = [&] { return ocr.set_ocr_engine(&ui); };
  start.release_ocr_engine = [&] { ocr.release(); };
  ws.errors().on_quit([] { platform::request_stop(); });
  app.errors = &ws.errors();

  bool started = false;
  engine::route_errors(ws.errors(), "new_qan", [&] { started = start.main_program(); });
  if (!started) {
    start.finish();
    return start.refusal_status();
  }

  // Load.
  records::MainProps props;
  bool loaded = false;
  engine::drop_errors([&] { loaded = start.load(props); });
  if (!loaded) {
    start.finish();
    return 1;
  }

  engine::ConsoleModel model;
  engine::WorkstationConsoleHost host(ws, props, model);
  engine::CycleOperations ops;
  host.connect_operations(ops, &ocr);
  host.release_ocr_engine_op = [&] { start.release_ocr_engine(); };
  console::SystemPage page(model, ws.qan_props, props, host, ui);
  // A failing step of a SYSTEM page handler is reported and the handler goes on.
  page.route_steps_to(&ws.errors());
  engine::Cycle cycle(model, ws.qan_props, props, host, ops, ui, clock);
  // The look-up lists follow the file room shown; the FILING panel's folder
  // list follows its drawer.
  console::FilingPage filing(ws, model);
  host.update_cursors_op = [&] {
    for (std::string_view mode : console::kCursorModes) filing.update_cursors(mode);
  };
  console::AutomationPage automation(ws, props, model);
  console::EventLogPage event_log(ws);
  console::QbPage quickbooks(ws, props, model);
  forms::BrovaQan window(
      {model, ws.qan_props, props, host, page, cycle, &ui, &filing, &automation, &event_log, &ws, &quickbooks});
  if (qt_ui) qt_ui->set_parent(&window);

  // The exit road (the exit button, a signal, a refused file room) ends
  // here: the window lets go and the event loop ends, or never starts.
  bool closed = false;
  host.close_window_op = [&] {
    if (closed) return;
    closed = true;
    window.release();
    QApplication::quit();
  };

  // Init: the start-up's part, then the console's, which ends with the
  // activation step (the auto-start, once per run).
  engine::drop_errors([&] { start.init(props); });
  if (!closed) engine::drop_errors([&] { window.init(std::string(engine::kVersionCaption)); });
  // Show.
  if (!closed) {
    // Without a window manager (Xvfb, a kiosk session) nobody maximizes it:
    // it takes the screen itself.
    if (QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    engine::drop_errors([&] { window.after_show(); });
  }

  // A signal clicks the exit button, though not while a cycle runs (the
  // button is disabled then): the cycle sees the stop between documents,
  // finishes the one in hand and ends; then the button is back.
  QTimer stop_poll;
  stop_poll.setInterval(200);
  QObject::connect(&stop_poll, &QTimer::timeout, [&] {
    if (!platform::stop_requested() || closed || !model.system.exit_enabled) return;
    engine::route_errors(ws.errors(), "cmd_exit.click", [&] { page.exit(); });
    // Should the road have stopped short, the program still ends.
    if (!closed) host.close_window();
  });
  stop_poll.start();

  if (!closed) app.exec();
  stop_poll.stop();

  // Release and Destroy, then the main program's end: the handler off,
  // every table closed, the run lock released.
  window.release();
  start.finish();
  return 0;
}
