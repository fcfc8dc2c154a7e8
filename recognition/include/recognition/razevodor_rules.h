#pragma once
// Recognising the first page of a RazevOdor document: the page is cut into
// twelve fixed zones (the whole page, its halves, quarters and thirds), each
// zone is read into a text panel and a pattern panel, and the file room's
// definitions are scored by their rules against the panels.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/room_context.h"
#include "platform/image/transform.h"
#include "recognition/zone_reader.h"

namespace recognition {

// Zone n (1-12) of a page of `width` x `height` pixels; zone 1 is the whole
// page. Every rectangle is empty (all 0) when the page is 2 pixels or less
// across or down.
std::array<platform::image::Rect, 12> razevodor_zones(int width, int height);

// `work_dir` + "zone" + n + ".tif".
std::filesystem::path zone_file(const records::MainProps& props, int n);
// The page being handled, `work_dir` + "ss_page.tif".
std::filesystem::path ss_page_file(const records::MainProps& props);
// Erases the twelve zone files.
void erase_zone_files(const records::MainProps& props);

// `ss_zones`: cuts "ss_page.tif" into the zone files (zones 2-12 as 1-bit G4
// pages, zone 1 a copy of the page). False when any zone could not be
// written; the zone files 2-12 are then erased.
bool ss_zones(records::RoomContext& ctx);

// The two panels of a zone: its text in capitals, and the same with every
// letter A-Z made "A" and every digit "9".
struct Panels {
  std::array<std::string, 12> text;
  std::array<std::string, 12> pattern;
};
std::string pattern_of(std::string_view text);

// An engine's page text the way RazevOdor keeps it: character 15 a blank,
// NULs removed, trimmed.
std::string ss_clean_text(std::string_view text);

// `ss_ocrzones`: the panels of the twelve zone files (a missing file or one
// that reads nothing gives empty panels).
Panels ss_ocrzones(records::RoomContext& ctx, const ZoneReader& read_zones);

struct Rule {
  int zone = 0;             // 1-12
  int panel = 1;            // 1 text, 2 pattern
  std::string search;
  int proximity = 0;        // above 0: a proximity test follows a hit
  int proximity_panel = 1;
  std::string proximity_search;
  int distance = 0;
  int distance_type = 0;    // 2 characters, else lines
};

struct Definition {
  int64_t id = 0;
  std::vector<Rule> rules;
};

// A search text as rules compare it: trimmed, in capitals, with " = *",
// " =*" and "= *" folded into "=*" as the engine folds its page text.
std::string prepared_search(std::string_view text);
// Whether one rule hits the panels.
bool rule_hits(const Rule& rule, const Panels& panels);
// `ss_score`: the definition all of whose rules hit, with more rules than
// any other such definition; 0 when none or when the best ones tie.
int64_t ss_score(const std::vector<Definition>& definitions, const Panels& panels);

// The room's definitions (`razevodor`) with their rules (`smartrules`), both
// in stored order.
std::vector<Definition> load_definitions(xbase::Table& razevodor, xbase::Table& smartrules);

// `ss_getbarcode`: the text of the first barcode on "zone1.tif" when the
// definition asks for one (`bcfield` not 0); "" otherwise or when none.
std::string ss_getbarcode(records::RoomContext& ctx, int64_t bcfield);

}  // namespace recognition
