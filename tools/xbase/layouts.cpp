/*
 * Looks up a table's tags by layout and table name, both compared without regard to case, and
 * gives them as one type, whether they come from the fixture's file room tables or from QAN's own
 * layouts.
 */
#include "layouts.h"

#include <strings.h>

#include <stdexcept>

#include "records/program_tables.h"
#include "fixture_room/korvane_tables.h"

namespace {

bool same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

std::optional<std::vector<xbase::TagSpec>> layout_tags(const std::string& layout, const std::string& table) {
  if (same(layout, "fileroom")) {
    for (const auto& t : fixture_room::korvane_tables(true)) {
      if (!same(t.name, table)) continue;
      std::vector<xbase::TagSpec> tags;
      // The fixture gives a name and a key per tag; the third member stays empty.
      for (const auto& tag : t.tags) tags.push_back({tag.name, tag.key, ""});
      return tags;
    }
    return std::nullopt;
  }
  if (same(layout, "program")) {
    // A program table is found only if its layout is listed here.
    for (const records::TableLayout* t :
         {&records::qan_is_running_layout(), &records::save_qan_settings_layout(), &records::qan_drum_layout(),
          &records::qan_event_log_layout(), &records::newdirlist_layout(), &records::qan_auto_drawers_layout(),
          &records::qan_auto_index_layout(), &records::qan_qb_list_layout()})
      if (same(t->name, table)) return t->tags;
    return std::nullopt;
  }
  throw std::invalid_argument("unknown layout " + layout + " (fileroom or program)");
}
