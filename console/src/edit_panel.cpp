/*
 * Supplies what the editing panels share: table values turned into text and back, choice boxes
 * with a selection, panel sizes, and the rules for which fields show. A ChoiceBox keeps shown rows
 * and stored values in parallel vectors under one index, where -1 means nothing is selected. Panel
 * heights come from kPanelSizes, looked up by an upper case mode name.
 */
#include "console/edit_panel.h"

#include <algorithm>

#include "records/field_values.h"

using engine::ConsoleModel;
using records::LookupList;
using records::key_text;
using records::trim;
using records::upper;

namespace console {
namespace {

// An unknown column or a row past the end gives an empty text, so callers need not check either.
std::string cell(const LookupList& list, size_t row, std::string_view column) {
  int c = list.column(column);
  if (c < 0 || row >= list.rows.size()) return "";
  return shown_value(list.rows[row][static_cast<size_t>(c)]);
}

std::string_view right_trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// Trailing blanks are ignored because table fields are padded to their width: "NO" equals "NO"
// with blanks after it. Leading blanks and case still count.
bool same_text(std::string_view a, std::string_view b) { return right_trimmed(a) == right_trimmed(b); }

std::string shown_value(const xbase::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return trim(*s);
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  // The fraction is cut off, not rounded: 2.9 shows as "2".
  if (auto* d = std::get_if<double>(&v)) return std::to_string(static_cast<long long>(*d));
  if (auto* b = std::get_if<bool>(&v)) return *b ? "Yes" : "No";
  // Null and the types not handled above, such as DateTime, show as nothing.
  return "";
}

// Reads a leading number, so "12ab" gives 12. Text without one, or a number too large for the
// type, makes stoll throw and gives 0.
int64_t number_in(std::string_view text) {
  try {
    return std::stoll(std::string(text));
  } catch (...) {
    return 0;
  }
}

std::string page_number(const std::string& text) {
  // Only the first three characters count, so "1200" becomes "120", while "-5" is raised to "0".
  return std::to_string(std::clamp<int64_t>(number_in(text.substr(0, 3)), 0, 999));
}

void ChoiceBox::fill(const LookupList& list, const std::vector<std::string_view>& shown, std::string_view value) {
  rows.clear();
  values.clear();
  for (size_t r = 0; r < list.rows.size(); ++r) {
    std::vector<std::string> cols;
    for (auto c : shown) cols.push_back(cell(list, r, c));
    rows.push_back(std::move(cols));
    values.push_back(cell(list, r, value));
  }
  // The selection is kept by position, not by content. Callers that need the same entry after a
  // refill must select it again.
  if (index >= size()) index = -1;
}

void ChoiceBox::fill(const std::vector<std::string>& texts) {
  rows.clear();
  values.clear();
  for (const auto& t : texts) {
    rows.push_back({t});
    values.push_back(t);
  }
  if (index >= size()) index = -1;
}

void ChoiceBox::fill_pairs(const std::vector<std::vector<std::string>>& rows_with_value) {
  rows.clear();
  values.clear();
  for (const auto& r : rows_with_value) {
    // at() throws on an empty row, which also keeps `begin() + 1` below valid.
    values.push_back(r.at(0));
    rows.emplace_back(r.begin() + 1, r.end());
  }
  if (index >= size()) index = -1;
}

std::string ChoiceBox::text() const {
  if (index < 0 || index >= size() || rows[static_cast<size_t>(index)].empty()) return "";
  return rows[static_cast<size_t>(index)][0];
}

std::string ChoiceBox::value() const {
  if (index < 0 || index >= size()) return "";
  return values[static_cast<size_t>(index)];
}

// The first match is selected. Without one the old selection is dropped, not kept.
bool ChoiceBox::show_value(std::string_view v) {
  for (int i = 0; i < size(); ++i)
    if (same_text(values[static_cast<size_t>(i)], v)) {
      index = i;
      return true;
    }
  index = -1;
  return false;
}

bool ChoiceBox::show_text(std::string_view t) {
  // Compares the first shown column only, the same one text() returns.
  for (int i = 0; i < size(); ++i)
    if (!rows[static_cast<size_t>(i)].empty() && same_text(rows[static_cast<size_t>(i)][0], t)) {
      index = i;
      return true;
    }
  index = -1;
  return false;
}

bool PanelFrame::list_enterable() const { return list_height >= enterable_height; }

PanelFrame closed_panel(std::string_view mode) {
  PanelFrame f;
  for (const auto& s : kPanelSizes)
    if (s.mode == upper(mode)) {
      f.list_height = s.closed_height;
      f.enterable_height = s.enterable_height;
    }
  return f;
}

// An unknown mode leaves the frame as it was, but the model is still told of a change.
void toggle_visible(ConsoleModel& model, PanelFrame& frame, std::string_view mode, bool visible) {
  const std::string m = upper(mode);
  for (const auto& s : kPanelSizes) {
    if (s.mode != m) continue;
    frame.open = visible;
    frame.list_height = visible ? s.open_height : s.closed_height;
    frame.enterable_height = s.enterable_height;
    frame.buttons_shown = !visible;
    frame.save_cancel_shown = visible;
  }
  if (!visible) model.toggle_tabs(0);
  model.changed();
}

// The match is on exact capitals, and a hidden box never shows the range.
bool shows_page_range(bool ocr_shown, std::string_view ocr_text) {
  return ocr_shown && ocr_text.find("X THRU Y") != std::string_view::npos;
}

bool shows_template_later(bool template_shown, std::string_view template_text) {
  return template_shown && key_text(template_text) != "NONE" && !trim(template_text).empty();
}

// "NO" gives 0 and 0, "FIRST PAGE ONLY" 1 and 1, "ALL PAGES" 1 and 999, "PAGES X THRU Y" 1 and 2.
// Other text gives 1 and 0.
std::pair<int, int> ocr_preset_pages(std::string_view ocr) {
  if (same_text(ocr, "NO")) return {0, 0};
  int last = 0;
  if (ocr.find("FIRST PAGE ONLY") != std::string_view::npos) last = 1;
  else if (ocr.find("ALL PAGES") != std::string_view::npos) last = 999;
  else if (ocr.find("PAGES X THRU Y") != std::string_view::npos) last = 2;
  return {1, last};
}

}  // namespace console
