#pragma once
// What the record, archive and provisioning operations work with: the
// current file room (`qan_props.fileroom`) with its open tables, the main
// window's shared properties, the clock, the Ui and the logs.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "records/file_room.h"
#include "records/main_props.h"
#include "platform/system/clock.h"
#include "platform/ui/ui.h"

namespace records {

// `log_qan_event(file room, code, text, count)`.
using EventLogFn = std::function<void(const std::string& fileroom, std::string_view code, const std::string& text,
                                      int count)>;
// `log_mainlog(text)` for the current file room; "" or the error text.
using MainLogFn = std::function<std::string(const std::string& text)>;

struct RoomContext {
  FileRoom& room;
  MainProps& props;
  platform::Clock& clock;
  platform::Ui* ui = nullptr;  // notices; none shown when null
  EventLogFn log_qan_event;
  MainLogFn log_mainlog;
  // `qan_props.fileroom`, which the special-use check points at each room
  // it visits; may be null.
  std::string* current_fileroom = nullptr;
  // The program directory, where `drwgrps` is made.
  std::filesystem::path prog_dir() const { return props.prog_dir; }

  // The current file room as events name it: in proper case, or as it is
  // held in `qan_props.fileroom` (the room's path when that is not known).
  std::string fileroom_proper() const;
  std::string fileroom_as_held() const;

  void event(const std::string& fileroom, std::string_view code, const std::string& text, int count) const {
    if (log_qan_event) log_qan_event(fileroom, code, text, count);
  }
  void mainlog(const std::string& text) const {
    if (log_mainlog) log_mainlog(text);
  }
  void notice(const std::string& text) const {
    if (ui) ui->show_notice(platform::Notice{text, std::nullopt});
  }
  void clear_notice() const {
    if (ui) ui->clear_notice();
  }
};

}  // namespace records
