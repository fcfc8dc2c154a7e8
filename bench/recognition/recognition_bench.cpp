// Prints, in one run on the same inputs:
//  - scoring 200 RazevOdor definitions of 10 rules each over twelve 5 KB
//    panels (milliseconds a page);
//  - the OCR of a first page's twelve zones (the RazevOdor halves, quarters
//    and thirds, and a zone template's twelve rectangles) per document, by
//    one engine and by the pool of engine instances;
//  - a searchable PDF of a 20-page scan by make_srch_pdf (one engine and the
//    pool) against `ocrmypdf --jobs <cores> --output-type pdf --optimize 0`,
//    each PDF's text layer read back with pdftotext;
//  - the filing road of that scan as a filed PDF ("ALL PAGES", engine 2):
//    its text and its searchable raw copy over its own pages from one
//    reading of each page, against the same ocrmypdf run, with the word
//    recall of each.
// Arguments: "score", "zones", "pdf" (all when none); QAN_OCR_INSTANCES
// lowers the pool.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/event_log.h"
#include "records/document_archive.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "fixtures/pages/pages.h"
#include "imaging/compression.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "imaging/searchable_pdf.h"
#include "platform/image/tiff.h"
#include "platform/process/process.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "recognition/razevodor_rules.h"
#include "recognition/zone_reader.h"

namespace fs = std::filesystem;
namespace img = platform::image;

namespace {

// Three separate benchmarks share one temporary folder, and main picks them by argument. Scoring
// works on generated text alone, while the zone and PDF runs draw their pages with office_page.
// The zone run cuts a page into files and gives the same list to a serial and a pooled reader, so
// their times and texts can be compared. The PDF run writes one set of pages as a TIFF and as a
// PDF, one for each tool, and counts the words in each result. Every timing goes through this
// wall-clock helper, which runs its closure once.
double seconds_of(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool wanted(int argc, char** argv, const char* what) {
  // Without arguments argc is 1 and each benchmark runs. Otherwise the match is exact, so an
  // unknown word selects nothing and main only makes and removes its folder.
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == what) return true;
  return false;
}

// A first page as offices get them: a letterhead, an address block, a table.
fixtures::pages::PageSpec office_spec(int seed) {
  fixtures::pages::PageSpec spec;
  spec.lines.push_back({"ACME SUPPLY COMPANY", 150, 150, 20});
  spec.lines.push_back({"INVOICE NUMBER 47" + std::to_string(seed), 1500, 150, 14});
  for (int i = 0; i < 30; ++i) {
    spec.lines.push_back({"Item " + std::to_string(i + 1) + " parcel to Dover, paid in full " +
                              std::to_string(seed * 31 + i),
                          150, 600 + i * 80, 11});
  }
  spec.lines.push_back({"TOTAL DUE 125.50", 1500, 3100, 14});
  return spec;
}
img::Bitmap office_page(int seed) { return fixtures::pages::render_page(office_spec(seed), 1); }

// The words of a text, letters and digits only.
std::vector<std::string> word_list(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      w += c;
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  return words;
}

// The share of the words printed on the pages that `found` holds, each
// word counted as often as it is printed.
double word_recall(const std::vector<std::string>& printed, const std::string& found) {
  std::map<std::string, int> have;
  for (const std::string& w : word_list(found)) ++have[w];
  int hit = 0;
  for (const std::string& w : printed)
    if (have[w]-- > 0) ++hit;
  return printed.empty() ? 0 : static_cast<double>(hit) / static_cast<double>(printed.size());
}

void score_bench() {
  // A fixed seed gives the same panels, and so the same work, in each run of the program.
  std::mt19937 rng(7);
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -/";
  recognition::Panels panels;
  for (int z = 0; z < 12; ++z) {
    std::string text;
    // The text ends at 5000 to 5002 characters, because the last letter may still bring a line
    // break with it.
    while (text.size() < 5000) {
      text += letters[rng() % letters.size()];
      if (rng() % 60 == 0) text += "\r\n";
    }
    panels.text[z] = text;
    panels.pattern[z] = recognition::pattern_of(text);
  }
  std::vector<recognition::Definition> defs;
  for (int d = 0; d < 200; ++d) {
    recognition::Definition def{d + 1, {}};
    for (int r = 0; r < 10; ++r) {
      recognition::Rule rule;
      // Zones count from 1 and wrap after 12: d = 11 with r = 1 gives zone 1 again. The panel
      // arrays count from 0, hence the `zone - 1` below.
      rule.zone = 1 + (d + r) % 12;
      rule.panel = 1 + r % 2;
      // Most rules hit (taken from the panel itself), so that most rules of
      // most definitions are tried.
      const std::string& src = rule.panel == 1 ? panels.text[rule.zone - 1] : panels.pattern[rule.zone - 1];
      // The offset stays below 4000, so the farthest piece cut from a text panel ends by 3999 + 10
      // + 4 = 4013, inside its 5000 characters. Example: d = 199, r = 9 gives 8272 % 4000 = 272.
      const size_t at = (d * 37 + r * 101) % 4000;
      // The condition groups as (r == 9 && d % 2), so the tenth rule of the 100 odd definitions
      // gets the fixed phrase in place of a piece of the panel.
      rule.search = r == 9 && d % 2 ? "NOT THERE AT ALL" : src.substr(at, 6);
      // Rules 0, 3, 6 and 9 also carry a proximity search. Its text starts 10 characters after the
      // start of the 6-character search text, which leaves a gap of 4, well within the distance of
      // 20.
      if (r % 3 == 0) {
        rule.proximity = 1;
        rule.proximity_panel = rule.panel;
        rule.proximity_search = src.substr(at + 10, 4);
        rule.distance = 20;
        rule.distance_type = r % 2 ? 2 : 1;
      }
      def.rules.push_back(rule);
    }
    defs.push_back(def);
  }
  int64_t winner = 0;
  const int rounds = 50;
  const double s = seconds_of([&] {
    // The winner is kept outside the closure and printed, so the scoring result is used; each
    // round scores the same input.
    for (int i = 0; i < rounds; ++i) winner = recognition::ss_score(defs, panels);
  });
  std::printf("scoring: 200 definitions x 10 rules over 12 panels of 5 KB: %.2f ms a page (winner %lld)\n",
              s * 1000 / rounds, static_cast<long long>(winner));
}

// Writes the zones of `page` as one-page 1-bit files and answers them.
std::vector<fs::path> zone_files(const img::Bitmap& page, const std::vector<img::Rect>& rects, const fs::path& dir,
                                 const std::string& stem) {
  std::vector<fs::path> files;
  for (size_t n = 0; n < rects.size(); ++n) {
    // File n + 1 holds rectangle n, so the order of the answered list is the zone order. A second
    // call with the same stem and folder uses the same names again, so a set has to be read before
    // the next one is written.
    files.push_back(dir / (stem + std::to_string(n + 1) + ".tif"));
    imaging::save_page(files.back(), 0, img::crop(page, rects[n]), imaging::TCOMP_CCITTG4, imaging::NORM_BIT_ORDER);
  }
  return files;
}

void zones_bench(const fs::path& root) {
  platform::FakeClock clock;
  imaging::OcrEngines engines(clock, root);
  if (engines.set_ocr_engine(nullptr) == 0) {
    std::printf("zones: no OCR engine\n");
    return;
  }
  const img::Bitmap page = office_page(1);
  const auto rz = recognition::razevodor_zones(page.width(), page.height());
  std::vector<img::Rect> razev(rz.begin(), rz.end());
  std::vector<img::Rect> templ;
  // Corners are inclusive and the cells go row by row: the first is 0,0 to 849,824 and the last
  // 1700,2475 to 2549,3299. Together they tile 2550 by 3300 without gap or overlap.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) templ.push_back({col * 850, row * 825, col * 850 + 849, row * 825 + 824});
  const auto serial = recognition::serial_zone_reader([&](const fs::path& f) { return engines.get_ocrtext(f); });
  const auto pooled = recognition::pool_zone_reader([&] { return engines.pool(); });
  for (auto [name, rects] : {std::pair{"RazevOdor zones", razev}, std::pair{"template zones", templ}}) {
    const auto files = zone_files(page, rects, root, "zone");
    serial(files);  // engines started before timing
    pooled(files);
    const int docs = 3;
    std::vector<std::string> a, b;
    // Both totals cover the same three documents, so the speed-up can be taken from the totals,
    // while the printed seconds are divided by `docs`. `a` and `b` keep the texts of the last
    // document and are compared position by position.
    const double one = seconds_of([&] {
      for (int i = 0; i < docs; ++i) a = serial(files);
    });
    const double pool = seconds_of([&] {
      for (int i = 0; i < docs; ++i) b = pooled(files);
    });
    std::printf("%s: twelve zones a document: one engine %.2f s, pool of %d %.2f s (%.1fx); same texts: %s\n", name,
                one / docs, engines.pool()->size(), pool / docs, one / pool, a == b ? "yes" : "NO");
  }
}

size_t words_of(const fs::path& pdf) {
  const auto r = platform::process::run({"pdftotext", pdf.string(), "-"});
  size_t words = 0;
  bool in_word = false;
  for (char c : r.out) {
    // isalnum is undefined for negative values, hence the cast. A word is a run of letters and
    // digits, so "TOTAL DUE 125.50" counts as four.
    const bool letter = std::isalnum(static_cast<unsigned char>(c));
    if (letter && !in_word) ++words;
    in_word = letter;
  }
  return words;
}

void pdf_bench(const fs::path& root) {
  const int count = 20;
  std::vector<img::Bitmap> pages;
  for (int i = 0; i < count; ++i) pages.push_back(office_page(i + 1));
  const fs::path view = root / "scan.tif";
  fixtures::pages::write_tiff(view, pages, {img::Compression::CcittG4});
  const fs::path input_pdf = root / "scan.pdf";
  fixtures::pages::write_pdf(input_pdf, pages);
  pages.clear();

  fixture_room::FileRoomBuilder builder(root / "Room");
  builder.create();
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws(root / "prog", clock, ui);
  records::MainProps props;
  fs::create_directories(root / "prog" / "QAN_WORKS");
  props.prog_dir = records::with_trailing_separator(root / "prog");
  props.work_dir = props.prog_dir / "QAN_WORKS/";
  props.temp_file = props.work_dir / "temp_image.tif";
  ws.room().set_path(builder.dir());
  ws.room().open("imagedata");
  ws.room().open("scontrol");
  records::RoomContext ctx = engine::room_context(ws, props);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (int lanes : {1, imaging::default_pool_size()}) {
    imaging::OcrEngines engines(clock, props.prog_dir);
    if (engines.set_ocr_engine(nullptr) != 2) {
      std::printf("pdf: engine 2 is not installed\n");
      return;
    }
    engines.set_pool_size(lanes);
    fixture_room::DocumentSpec d;
    d.title = "scan.tif";
    d.raw = "raw";
    d.view_file = view;
    const int id = builder.add_document(d);
    const double s = seconds_of([&] { imaging::make_srch_pdf(ctx, engines, id); });
    props.load_file = root / "out.pdf";
    records::unzip_kvr(ctx, id);
    std::printf("make_srch_pdf, %d pages, %d engine instance(s): %.2f s, %zu words in its text layer\n", count, lanes,
                s, words_of(props.load_file));
  }
  std::vector<std::string> printed;
  for (int i = 0; i < count; ++i)
    for (const auto& line : office_spec(i + 1).lines)
      for (const std::string& w : word_list(line.text)) printed.push_back(w);
  auto pdf_words = [](const fs::path& pdf) { return platform::process::run({"pdftotext", pdf.string(), "-"}).out; };
  {
    // The filing road for a scanned PDF from an "ALL PAGES" directory: its
    // pages read once through the pool for the stored text, their text
    // layers kept, then the searchable raw copy made over the PDF's own
    // pages from those layers.
    imaging::OcrEngines engines(clock, props.prog_dir);
    if (engines.set_ocr_engine(nullptr) == 2) {
      fixture_room::DocumentSpec d;
      d.title = "scan.pdf";
      d.docname = "scan.pdf";
      std::ifstream in(input_pdf, std::ios::binary);
      d.raw.assign(std::istreambuf_iterator<char>(in), {});
      d.view_file = view;
      const int id = builder.add_document(d);
      std::string text;
      const double s = seconds_of([&] {
        records::unzip_kvv(ctx, id);
        imaging::ocr_pages(ctx, *engines.pool(), {0, count - 1}, imaging::kept_layers_dir(ctx, id));
        std::ifstream t(imaging::ocr_text_file(ctx), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(t), {});
        imaging::make_srch_pdf(ctx, engines, id);
      });
      props.load_file = root / "filed.pdf";
      records::unzip_kvr(ctx, id);
      std::printf(
          "filed scanned PDF, %d pages, pool of %d, each page read once: %.2f s for text and searchable raw copy; "
          "word recall: text %.3f, text layer %.3f\n",
          count, engines.pool()->size(), s, word_recall(printed, text),
          word_recall(printed, pdf_words(props.load_file)));
    }
  }
  if (platform::process::find_program("ocrmypdf").empty()) {
    std::printf("ocrmypdf: not installed\n");
    return;
  }
  const fs::path out = root / "ocrmypdf.pdf";
  platform::process::Options opt;
  opt.timeout = std::chrono::minutes(10);
  platform::process::Result r;
  const double s = seconds_of([&] {
    r = platform::process::run({"ocrmypdf", "--jobs", std::to_string(cores), "--output-type", "pdf", "--optimize",
                                "0", input_pdf.string(), out.string()},
                               opt);
  });
  if (!r.ok()) {
    std::printf("ocrmypdf failed: %s%s\n", r.error.c_str(), r.err.c_str());
    return;
  }
  std::printf("ocrmypdf --jobs %u, %d pages: %.2f s, %zu words in its text layer, word recall %.3f\n", cores, count,
              s, words_of(out), word_recall(printed, pdf_words(out)));
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qan-recognition-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  if (wanted(argc, argv, "score")) score_bench();
  if (wanted(argc, argv, "zones")) zones_bench(root);
  if (wanted(argc, argv, "pdf")) pdf_bench(root);
  // A benchmark that can't run returns early instead of exiting, so control still gets here and
  // the folder is removed.
  fs::remove_all(root);
  return 0;
}
