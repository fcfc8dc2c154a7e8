/*
 * Keeps the console's state apart from its drawing: the listed file rooms and the one shown, which
 * pages are enabled, and whether the two timers run. Timer changes go out through optional
 * callbacks, and page rules end in `changed()`. Paths are brought to one form by `room_path`
 * before they are compared or handed out, while the placeholder row is left untouched.
 */
#include "engine/console_model.h"

#include <cctype>
#include <filesystem>

namespace engine {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// Blanks at both ends go and one separator is ensured: " /srv/a " gives "/srv/a/", and blank text
// gives just the separator.
std::string room_path(std::string_view text) {
  std::string p(trimmed(text));
  constexpr char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  if (p.empty() || p.back() != sep) p += sep;
  return p;
}

bool same_text_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

ConsoleModel::ConsoleModel()
    : tabs{{
          {"pg1_system", "SYSTEM     (Exit)", "Manage QAN Settings"},
          {"pg_automation", "AUTOMATION", "Manage Automatic Adding of Drawers, Folders, and Documents"},
          {"pg_filing", "FILING", "Manage Filing Settings (enabled when File Room is selected)"},
          {"pg_qb", "QUICKBOOKS", ""},
          {"pg_event_log", "EVENT LOG", "View Event Log (Enabled when File Room is selected)"},
      }} {}

// The flag is stored before the callback runs, so a handler that reads the model sees the new
// state.
void ConsoleModel::set_countdown_timer(bool on) {
  m_countdown_on = on;
  if (on_countdown_timer) on_countdown_timer(on);
}

void ConsoleModel::set_active_timer(bool on) {
  m_active_on = on;
  if (on_active_timer) on_active_timer(on);
}

std::string ConsoleModel::room_shown() const {
  if (filerooms.empty()) return std::string(kNoFileroomsPlaceholder);
  // An index left beyond the end of a shortened list falls back to the first row.
  const std::string& row = filerooms[shown < filerooms.size() ? shown : 0];
  if (row == kNoFileroomsPlaceholder) return row;
  return room_path(row);
}

bool ConsoleModel::placeholder_listed() const {
  for (const auto& r : filerooms)
    if (r == kNoFileroomsPlaceholder) return true;
  return filerooms.empty();
}

void ConsoleModel::show_room(std::string_view path) {
  std::string want = room_path(path);
  // Without a match the first row stays shown; with duplicates the first match wins.
  shown = 0;
  for (std::size_t i = 0; i < filerooms.size(); ++i) {
    if (filerooms[i] != kNoFileroomsPlaceholder && same_text_nocase(room_path(filerooms[i]), want)) {
      shown = i;
      break;
    }
  }
}

void ConsoleModel::set_page_enabled(Page p, bool on) { tab(p).enabled = on; }

void ConsoleModel::toggle_importing(bool on) {
  system.unlocked = on;
  system.storage_notice_visible = false;
  for (Page p : {Page::automation, Page::filing, Page::quickbooks, Page::event_log})
    set_page_enabled(p, on);
  changed();
}

// `position` counts from 1, and 0 enables every tab. Otherwise the others are disabled and the
// named tab keeps the state it had: 3 leaves `tabs[2]` alone.
void ConsoleModel::toggle_tabs(int position) {
  for (int i = 1; i <= kPageCount; ++i) {
    if (position == 0)
      tabs[i - 1].enabled = true;
    else if (i != position)
      tabs[i - 1].enabled = false;
  }
  changed();
}

void ConsoleModel::apply_page_rule() {
  // An empty list counts as the placeholder, so these pages open only with real rooms listed and
  // monitoring stopped.
  bool on = !placeholder_listed() && !system.run.refresh_sees_running();
  for (Page p : {Page::automation, Page::filing, Page::event_log}) set_page_enabled(p, on);
  changed();
}

void ConsoleModel::apply_window_rule(bool fileroom_set) {
  // The views draw an enabled tab's caption bold at size 10, a disabled one
  // plain at size 9.
  for (Page p : {Page::automation, Page::filing, Page::event_log}) tab(p).enabled = fileroom_set;
  changed();
}

}  // namespace engine
