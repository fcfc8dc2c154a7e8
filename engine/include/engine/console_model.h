#pragma once
// What the operator console shows, held without any window toolkit: the
// page frame's tabs, the SYSTEM page's displays and locks, the start/stop
// button (the run state) and the two timers' switches. The countdown, the
// cycle and the SYSTEM page's handlers change this model; the Qt console
// draws it and forwards the operator's actions.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_state.h"

namespace engine {

// Tab positions of the page frame `pgf_qan`, 1-based as the frame counts them.
enum class Page { system = 1, automation = 2, filing = 3, quickbooks = 4, event_log = 5 };
inline constexpr int kPageCount = 5;

struct PageTab {
  std::string_view name;
  std::string_view caption;
  std::string_view tip;
  bool enabled = true;
};

inline constexpr std::string_view kNoFileroomsPlaceholder = "(No filerooms selected yet)";

inline constexpr std::string_view kLabelImporting = "    IMPORTING DOCUMENTS...    ";
inline constexpr std::string_view kLabelWakeupDesign = "QAN IS AWAKE and checking tasks";
inline constexpr std::string_view kLabelCurrentTaskDesign = "Current Task";

inline constexpr std::string_view kStorageNoticeNew =
    "(In this fileroom, OCR text and Manual Index Entry are being stored the new way)";
inline constexpr std::string_view kStorageNoticeOld =
    "(In this fileroom, OCR text and Manual Index Entry are being stored the old way -- with the "
    "Document records)";

struct SystemPageDisplays {
  RunButton run;
  bool exit_enabled = true;

  // `lbl_countdown` shows MainProps::countdown.
  int countdown_font_size = 26;  // 26 awake, 10 asleep

  std::string animated_picture = "clock_3.gif";  // `img_animated_gif`
  bool animated_visible = false;
  bool importing_visible = false;  // `lbl_importing`
  std::string wakeup{kLabelWakeupDesign};
  bool wakeup_visible = false;
  std::string current_task{kLabelCurrentTaskDesign};
  bool current_task_visible = false;

  std::string storage_notice{kStorageNoticeOld};
  bool storage_notice_visible = true;

  // `toggle_importing`: true while the page is unlocked (stopped).
  bool unlocked = true;
  bool seconds_border = true;  // the interval box is drawn without a border while running
  bool remove_enabled = true;  // `cmd_delete_fr`
  bool create_from_template_bold = false;

  // `chk_autostart`'s tag: "loading" until the first activation uses it.
  std::string autostart_tag = "loading";
};

class ConsoleModel {
 public:
  ConsoleModel();

  std::array<PageTab, kPageCount> tabs;
  SystemPageDisplays system;

  // `ar_qan_drum`: the rows the file-room list offers, and the row it shows.
  std::vector<std::string> filerooms{std::string(kNoFileroomsPlaceholder)};
  std::size_t shown = 0;
  // The list follows `qan_props.fileroom` until the operator first switches.
  bool list_follows_current = true;

  bool countdown_timer_on() const { return m_countdown_on; }
  bool active_timer_on() const { return m_active_on; }
  void set_countdown_timer(bool on);
  void set_active_timer(bool on);

  PageTab& tab(Page p) { return tabs[static_cast<int>(p) - 1]; }
  const PageTab& tab(Page p) const { return tabs[static_cast<int>(p) - 1]; }

  // The room the list shows: trimmed, with a trailing separator, its case
  // kept; the placeholder as it stands.
  std::string room_shown() const;
  bool placeholder_listed() const;
  // Selects the row equal to `path` (trimmed, without regard to case); the
  // first row when none is.
  void show_room(std::string_view path);

  // `toggle_importing(tlOn)`: locks (false) or unlocks (true) the SYSTEM page
  // and disables or enables the four other pages.
  void toggle_importing(bool on);
  // `toggle_tabs(tnTab)`: 0 enables every page; another position disables
  // every page but that one, which keeps its state.
  void toggle_tabs(int position);
  // The page-enabling rule of the SYSTEM page's refresh.
  void apply_page_rule();
  // The main window's refresh: the three pages by whether a file room is set.
  void apply_window_rule(bool fileroom_set);

  // Called after any change the views should draw; timers call their own.
  std::function<void()> on_changed;
  std::function<void(bool)> on_countdown_timer;
  std::function<void(bool)> on_active_timer;
  void changed() const {
    if (on_changed) on_changed();
  }

 private:
  void set_page_enabled(Page p, bool on);
  bool m_countdown_on = false;
  bool m_active_on = false;
};

// Path form the console works in: trimmed, with a trailing separator. Paths
// keep their own case (the file system may tell case apart) and are compared
// without regard to it.
std::string room_path(std::string_view text);
// Same text compared without regard to case (ASCII).
bool same_text_nocase(std::string_view a, std::string_view b);

}  // namespace engine
