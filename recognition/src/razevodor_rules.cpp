/*
 * Cuts a scanned page into twelve fixed zones, reads their text and picks the one definition whose
 * search rules fit it best. ss_zones writes the zone files, ss_ocrzones turns them into panels of
 * plain text and letter/digit patterns, and ss_score tests the definitions built by
 * load_definitions against those panels. The stages hand images over as zone1.tif to zone12.tif in
 * the work folder, so ss_zones has to run before ss_ocrzones and ss_getbarcode. Zone numbers run
 * from 1 to 12, while the arrays behind them start at 0.
 */
#include "recognition/razevodor_rules.h"

#include <algorithm>
#include <map>

#include "records/field_values.h"
#include "imaging/compression.h"
#include "platform/barcode/barcode.h"
#include "platform/fs/file_ops.h"
#include "platform/image/tiff.h"

namespace recognition {

namespace fs = std::filesystem;
namespace img = platform::image;
using records::trim;
using records::upper;

namespace {

// A line longer than this is wrapped at this width when lines are counted.
constexpr size_t kLineWidth = 1000;

// An empty panel yields one empty line, and text ending in a newline yields a last empty one.
std::vector<std::string> panel_lines(const std::string& panel) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= panel.size()) {
    size_t end = panel.find('\n', start);
    if (end == std::string::npos) end = panel.size();
    std::string line = panel.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A lone CR ends a line too.
    size_t cr;
    while ((cr = line.find('\r')) != std::string::npos) {
      lines.push_back(line.substr(0, cr));
      line.erase(0, cr + 1);
    }
    // The body runs at least once so that an empty line still counts. A line of 2500 characters
    // gives pieces of 1000, 1000 and 500.
    do {
      lines.push_back(line.substr(0, kLineWidth));
      line.erase(0, std::min(line.size(), kLineWidth));
    } while (!line.empty());
    start = end + 1;
  }
  return lines;
}

// 1-based number of the first line holding `what`; 0 when no line does.
int line_of(const std::string& panel, const std::string& what) {
  const std::vector<std::string> lines = panel_lines(panel);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(what) != std::string::npos) return static_cast<int>(i + 1);
  return 0;
}

// Panel 1 is the text that was read and panel 2 its pattern. Any other number, or a zone outside 1
// to 12, gives null, which rule_hits takes as a miss.
const std::string* panel_of(const Panels& panels, int zone, int panel) {
  if (zone < 1 || zone > 12) return nullptr;
  if (panel == 1) return &panels.text[zone - 1];
  if (panel == 2) return &panels.pattern[zone - 1];
  return nullptr;
}

// Both ends count: x = 6, from = 4, n = 2 holds, x = 7 does not. A negative n never holds.
bool within(int64_t x, int64_t from, int64_t n) { return x >= from && x <= from + n; }

}  // namespace

// A page less than 3 pixels wide or high leaves every rectangle zero; ss_zones recognises this by
// the right edge of zone 1 being 0.
std::array<img::Rect, 12> razevodor_zones(int width, int height) {
  std::array<img::Rect, 12> z{};
  const int h = width - 2, v = height - 2;
  if (h <= 0 || v <= 0) return z;
  // Halves and thirds round down, and neighbouring zones share their border coordinate. A page of
  // 1002 by 902 gives h2 = 500, v2 = 450 and v3 = 300, so zone 11, the middle third, is {1, 300,
  // 1000, 600}.
  const int h2 = h / 2, v2 = v / 2, v3 = v / 3;
  // Rect is left, top, right, bottom.
  z[0] = {0, 0, width - 1, height - 1};
  z[1] = {1, 1, h2, v};
  z[2] = {h2, 1, h, v};
  z[3] = {1, 1, h, v2};
  z[4] = {1, v2, h, v};
  z[5] = {1, 1, h2, v2};
  z[6] = {h2, 1, h, v2};
  z[7] = {1, v2, h2, v};
  z[8] = {h2, v2, h, v};
  z[9] = {1, 1, h, v3};
  z[10] = {1, v3, h, 2 * v3};
  z[11] = {1, 2 * v3, h, v};
  return z;
}

fs::path zone_file(const records::MainProps& props, int n) {
  return props.work_dir / ("zone" + std::to_string(n) + ".tif");
}

fs::path ss_page_file(const records::MainProps& props) { return props.work_dir / "ss_page.tif"; }

void erase_zone_files(const records::MainProps& props) {
  for (int n = 1; n <= 12; ++n) platform::fs::erase_file(zone_file(props, n));
}

bool ss_zones(records::RoomContext& ctx) {
  const records::MainProps& props = ctx.props;
  ctx.notice("Checking RazevOdor zones...");
  // Zones left from an earlier page must go first, or ss_ocrzones could read them as part of this
  // one.
  for (int n = 2; n <= 12; ++n) platform::fs::erase_file(zone_file(props, n));
  bool ok = true;
  {
    const img::Bitmap page = img::read_tiff_page(ss_page_file(props), 0);
    const std::array<img::Rect, 12> zones = razevodor_zones(page.width(), page.height());
    if (page.empty() || zones[0].right == 0) ok = false;
    for (int n = 2; ok && n <= 12; ++n) {
      const img::Bitmap crop = img::crop(page, zones[n - 1]);
      // save_page answers with an error text, so an empty answer means success. The tests run in
      // this order so that an empty crop is never saved.
      if (crop.empty() ||
          !imaging::save_page(zone_file(props, n), 0, crop,
                              imaging::fitting_code(imaging::TCOMP_CCITTG4, crop.bits_per_pixel()),
                              imaging::NORM_BIT_ORDER)
               .empty() ||
          !fs::exists(zone_file(props, n))) {
        ok = false;
      }
    }
    // Zone 1 is the whole page, so the page file is copied instead of cropped, and this happens
    // after the other eleven have succeeded.
    if (ok && !platform::fs::copy_file(ss_page_file(props), zone_file(props, 1), true).empty()) ok = false;
    if (ok && !fs::exists(zone_file(props, 1))) ok = false;
  }
  // ss_ocrzones reads whatever zone files exist, so a partial set of cuts is removed here.
  if (!ok) {
    for (int n = 2; n <= 12; ++n) platform::fs::erase_file(zone_file(props, n));
  }
  return ok;
}

// Each character is replaced in place, so an offset in the pattern is the same offset in the text:
// "AB-12" becomes "AA-99". Small letters stay as they are, which is why ss_ocrzones converts to
// capitals first.
std::string pattern_of(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = 'A';
    else if (c >= '0' && c <= '9') c = '9';
  }
  return out;
}

// Line breaks inside the text are kept because line_of needs them to measure distances in lines.
std::string ss_clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') continue;
    out.push_back(c == '\x0F' ? ' ' : c);
  }
  return trim(out);
}

Panels ss_ocrzones(records::RoomContext& ctx, const ZoneReader& read_zones) {
  ctx.notice("OCRing RazevOdor zones...");
  Panels panels;
  std::vector<int> zones;
  std::vector<fs::path> files;
  for (int n = 1; n <= 12; ++n) {
    if (!fs::exists(zone_file(ctx.props, n))) continue;
    zones.push_back(n);
    files.push_back(zone_file(ctx.props, n));
  }
  if (!files.empty() && read_zones) {
    const std::vector<std::string> texts = read_zones(files);
    // The reader was given just the files that exist, so its answers are matched back through
    // `zones`. If zones 1 and 3 exist, texts[1] belongs to zone 3. Zones without an answer keep
    // empty panels.
    for (size_t i = 0; i < zones.size() && i < texts.size(); ++i) {
      panels.text[zones[i] - 1] = upper(ss_clean_text(texts[i]));
    }
  }
  for (int n = 0; n < 12; ++n) panels.pattern[n] = pattern_of(panels.text[n]);
  return panels;
}

std::string prepared_search(std::string_view text) {
  std::string s = upper(trim(text));
  for (const char* from : {" = *", " =*", "= *"}) {
    const std::string f(from);
    // Every replacement shortens the string, so the loop ends. "total = *9" becomes "TOTAL=*9".
    for (size_t at; (at = s.find(f)) != std::string::npos;) s.replace(at, f.size(), "=*");
  }
  return s;
}

// The first occurrence of each search string is the one whose position counts. A blank search or
// an unknown panel number is a miss.
bool rule_hits(const Rule& rule, const Panels& panels) {
  const std::string main = prepared_search(rule.search);
  const std::string* main_panel = panel_of(panels, rule.zone, rule.panel);
  if (main.empty() || !main_panel) return false;
  const size_t m_at = main_panel->find(main);
  if (m_at == std::string::npos) return false;
  if (rule.proximity <= 0) return true;

  const std::string prox = prepared_search(rule.proximity_search);
  const std::string* prox_panel = panel_of(panels, rule.zone, rule.proximity_panel);
  if (prox.empty() || !prox_panel) return false;
  const size_t p_at = prox_panel->find(prox);
  if (p_at == std::string::npos) return false;
  const int64_t n = rule.distance;
  if (rule.distance_type == 2) {
    // The distance is the number of characters between the end of one string and the start of the
    // other, in either order. With "INV" at offset 0 and "99" at offset 5, the test is 6 within 4
    // to 4 + n, so n must be at least 2. Overlapping strings miss.
    const int64_t m = static_cast<int64_t>(m_at) + 1, p = static_cast<int64_t>(p_at) + 1;
    return within(m, p + static_cast<int64_t>(prox.size()), n) || within(p, m + static_cast<int64_t>(main.size()), n);
  }
  // Any other distance type counts lines: 0 asks for the same line, 1 also allows the line above
  // or below.
  const int m = line_of(*main_panel, main), p = line_of(*prox_panel, prox);
  return within(m, p, n) || within(p, m, n);
}

// Returns the id of the winning definition, or 0 when none fits or the best score is shared. One
// missed rule rules a definition out, and so does having no rules.
int64_t ss_score(const std::vector<Definition>& definitions, const Panels& panels) {
  // Definitions still in the running, with their hits, in the order met.
  std::vector<std::pair<int64_t, int>> scores;
  for (const Definition& d : definitions) {
    int hits = 0;
    bool all = !d.rules.empty();
    for (const Rule& r : d.rules) {
      if (!rule_hits(r, panels)) {
        all = false;
        break;
      }
      ++hits;
    }
    if (!all) continue;
    // Definitions that share an id pool their hits, so two entries with 2 and 1 rules score 3
    // together.
    auto it = std::find_if(scores.begin(), scores.end(), [&](const auto& s) { return s.first == d.id; });
    if (it == scores.end()) {
      scores.emplace_back(d.id, hits);
    } else {
      it->second += hits;
    }
  }
  if (scores.empty()) return 0;
  std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Hits of 3 and 2 give a winner, 3 and 3 do not.
  if (scores.size() > 1 && scores[0].second <= scores[1].second) return 0;
  return scores[0].first;
}

std::vector<Definition> load_definitions(xbase::Table& razevodor, xbase::Table& smartrules) {
  std::multimap<int64_t, Rule> rules;
  smartrules.scan([&](const xbase::Record& r) {
    Rule rule;
    rule.zone = static_cast<int>(records::field_int(r, "sr_zone"));
    rule.panel = static_cast<int>(records::field_int(r, "sr_type"));
    rule.search = records::value_text(r.get("sr_mainsrch"));
    rule.proximity = static_cast<int>(records::field_int(r, "sr_proximity"));
    rule.proximity_panel = static_cast<int>(records::field_int(r, "sr_proxtyp"));
    rule.proximity_search = records::value_text(r.get("sr_proxsrch"));
    rule.distance = static_cast<int>(records::field_int(r, "sr_numspac"));
    rule.distance_type = static_cast<int>(records::field_int(r, "sr_spactype"));
    rules.emplace(records::field_int(r, "sr_defid"), rule);
    return true;
  });
  std::vector<Definition> out;
  razevodor.scan([&](const xbase::Record& r) {
    Definition d;
    d.id = records::field_int(r, "ss_defid");
    // A multimap keeps equal keys in insertion order, so rules stay in table order. A definition
    // without rules is still returned, and ss_score passes over it.
    auto [from, to] = rules.equal_range(d.id);
    for (auto it = from; it != to; ++it) d.rules.push_back(it->second);
    out.push_back(std::move(d));
    return true;
  });
  return out;
}

// A zero `bcfield` switches the search off. Otherwise the first barcode found on the whole page is
// returned, or "" when there is none.
std::string ss_getbarcode(records::RoomContext& ctx, int64_t bcfield) {
  if (bcfield == 0) return {};
  const img::Bitmap page = img::read_tiff_page(zone_file(ctx.props, 1), 0);
  if (page.empty()) return {};
  const std::vector<platform::barcode::Found> found = platform::barcode::read_barcodes(page, 1);
  return found.empty() ? std::string() : found.front().text;
}

}  // namespace recognition
