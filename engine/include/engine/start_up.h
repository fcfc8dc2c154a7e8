#pragma once
// Start-up and shut-down of the program, in the order the console calls the
// steps: the main program's own steps (`main_program`), then the main
// window's Load and Init, and at the end the exit button's work and the
// final close. The console adds its own parts of Load and Init (timers,
// grids, captions, the look-up lists' rebuild, the activation step) around
// these calls; without a console `new_qan` runs them alone.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace records {
struct MainProps;
}  // namespace records

namespace imaging {
class OcrEngines;
}

namespace engine {

class Workstation;

// Folders under the program directory searched for pictures and libraries
// named without a folder.
const std::vector<std::string>& main_prog_path();

class StartUp {
 public:
  explicit StartUp(Workstation& ws);

  // `new_qan` up to the start of the main window: error handler on, run lock
  // taken (made when missing), install-place guard, initial file room (saved,
  // or chosen in the folder picker), settings object, control table,
  // placeholder lists. False when start-up is refused; the handler is then
  // off and every table closed.
  //
  // A directory without `control.dbf` is no workstation: that is said before
  // anything is made or written there. Without anyone to answer the picker
  // (no display), a missing or vanished remembered file room is said with
  // what to do, and the remembered path is left as it is.
  bool main_program();

  // The program's exit status after a refusal: 2 when the workstation is
  // not set up (no control table, no file room that can be chosen without a
  // display), 1 for the other refusals.
  int refusal_status() const { return m_refusal_status == 2 ? 2 : 1; }

  // The main window's Load: event log, work directory, run lock confirmed,
  // table loader in start-up mode. False when the program is to end (no run
  // lock: `load_fail`; no current file room: the saved path emptied).
  bool load(records::MainProps& props);

  // Init's work: work files, settings into `qan_props`, the monitored file
  // rooms (`props.ar_qan_drum`), the table loader for the file room shown,
  // the OCR engine choice. Returns the file room shown.
  std::string init(records::MainProps& props);

  // The exit button's work: the work directory emptied, the current file
  // room remembered when the filing product's program stands in the program
  // directory, the settings saved, the OCR engine released.
  void exit_button(records::MainProps& props);

  // Release, Destroy and the main program's end: the handler off, every
  // table closed, the run lock released.
  void finish();

  // Subsystem 2 plugs in here: choosing and releasing the OCR engine.
  std::function<int()> set_ocr_engine = [] { return 0; };
  std::function<void()> release_ocr_engine = [] {};

 private:
  bool refuse(int status = 1);
  bool initial_fileroom();
  Workstation& m_ws;
  int m_refusal_status = 0;
};

// Init's call: the choice made once for the run, kept where the program
// reads it (the workstation's and the main window's `ocr_engine`).
int set_ocr_engine(imaging::OcrEngines& engines, Workstation& ws, records::MainProps& props);

}  // namespace engine
