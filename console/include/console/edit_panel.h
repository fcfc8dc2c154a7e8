#pragma once
// What an edit panel's controls show, without a window toolkit, and
// `toggle_visible`, which opens and closes the three panels: the list shrinks
// like a window shade and cannot be entered, the list's buttons give way to
// Save and Cancel, and closing unlocks every page of the console.

#include <string>
#include <string_view>
#include <vector>

#include "engine/console_model.h"
#include "records/lookup_list.h"

namespace console {

// A drop-down list: its rows (the columns shown), the value each row binds,
// the row shown (-1: nothing), and whether it is shown and may be changed.
struct ChoiceBox {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> values;
  int index = -1;
  bool visible = false;
  bool locked = false;

  // The rows of a look-up list: the columns named shown, `value` bound.
  void fill(const records::LookupList& list, const std::vector<std::string_view>& shown, std::string_view value);
  // Rows whose value is their only column shown.
  void fill(const std::vector<std::string>& texts);
  // Rows of (value, text shown, further columns...).
  void fill_pairs(const std::vector<std::vector<std::string>>& rows_with_value);

  // The first column of the row shown, "" when none is.
  std::string text() const;
  std::string value() const;
  // Shows the row whose value (text) equals `v`, trailing blanks aside;
  // nothing when none does. True when one did.
  bool show_value(std::string_view v);
  bool show_text(std::string_view t);
  int size() const { return static_cast<int>(rows.size()); }
};

// A list with its buttons and the panel that edits its entries.
struct PanelFrame {
  bool open = false;
  int list_height = 0;
  bool buttons_shown = true;  // New, Modify, Delete and "Back to System Tab"
  bool save_cancel_shown = false;
  bool list_enterable() const;  // at least the panel's enter height
  int enterable_height = 0;
};

struct PanelSizes {
  std::string_view mode;
  int closed_height;
  int open_height;
  int enterable_height;
};
inline constexpr PanelSizes kPanelSizes[] = {
    {"DRAWERS", 192, 127, 180}, {"INDEX", 197, 148, 180}, {"DIRLIST", 459, 271, 400}};

// The frame of a closed panel of `mode`.
PanelFrame closed_panel(std::string_view mode);

// `toggle_visible(tcWhich, tlVisible)` for the frame: the list height, the
// buttons; closing also enables every page of the console (`toggle_tabs(0)`),
// for a mode not known too. The page lays its panel's own controls out.
void toggle_visible(engine::ConsoleModel& model, PanelFrame& frame, std::string_view mode, bool visible);

// The page-range rule: the page boxes are shown for an "X THRU Y" choice.
bool shows_page_range(bool ocr_shown, std::string_view ocr_text);
// The template-later rule: a shown template list with a choice but "NONE".
bool shows_template_later(bool template_shown, std::string_view template_text);

// The OCR choice's preset pages (first, last).
std::pair<int, int> ocr_preset_pages(std::string_view ocr_text);

// Texts compared exactly, trailing blanks aside.
bool same_text(std::string_view a, std::string_view b);

// A field value as the lists and boxes show it: text trimmed, numbers in
// decimal, a logical as "Yes" or "No".
std::string shown_value(const xbase::Value& v);
// The number a box's text holds, 0 when none.
int64_t number_in(std::string_view text);
// A page box's text as a page number: its first three digits, 0 to 999.
std::string page_number(const std::string& text);

}  // namespace console
