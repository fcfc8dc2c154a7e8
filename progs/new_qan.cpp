// The main program: start-up in the order the system needs it, then the
// event loop until the main window is gone (without a console: until SIGTERM
// or SIGINT), then shut-down.

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>

#include "engine/error_handler.h"
#include "engine/main_props.h"
#include "engine/start_up.h"
#include "engine/workstation.h"
#include "platform/system/clock.h"
#include "platform/ui/headless_ui.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void on_signal(int) { g_stop = true; }

}  // namespace

int main() {
  // The program directory is the directory we were started in; we never
  // change it.
  std::error_code ec;
  const auto prog_dir = std::filesystem::current_path(ec);
  if (ec) return 2;

  platform::SystemClock clock;
  platform::HeadlessUi ui(clock);
  engine::Workstation ws(prog_dir, clock, ui);
  engine::StartUp start(ws);
  ws.errors().on_quit([] { g_stop = true; });

  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);

  bool started = false;
  engine::route_errors(ws.errors(), "new_qan", [&] { started = start.main_program(); });
  if (!started) {
    start.finish();
    return 1;
  }

  engine::MainProps props;
  bool loaded = false;
  engine::drop_errors([&] { loaded = start.load(props); });
  if (!loaded) {
    start.finish();
    return 1;
  }
  engine::drop_errors([&] { start.init(props); });

  while (!g_stop) clock.sleep_for(std::chrono::milliseconds(100));

  engine::route_errors(ws.errors(), "cmd_exit.click", [&] { start.exit_button(props); });
  start.finish();
  return 0;
}
