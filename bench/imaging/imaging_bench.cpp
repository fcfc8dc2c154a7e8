// Prints how fast views are made, pages are read and views are brought to
// 300 dpi on this machine, beside the outside programs run by hand:
//  - a 50-page PDF to a 1-bit 300-dpi view through convert_image, against
//    Ghostscript's own G4 device alone on the same file, side by side in one
//    run (target: within 1.3 of it), with the black pixels of both views
//    (a black-on-white page must come out as Ghostscript makes it);
//  - pages a second through get_ocrtext on sparse and dense pages, against
//    the tesseract command run once per page (target: 1.5 times its rate);
//  - check_resolution pages a second on 1-bit and colour views.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "records/main_props.h"
#include "records/room_context.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/ocr_engines.h"
#include "imaging/resolution.h"
#include "imaging/view_conversion.h"
#include "platform/image/tiff.h"
#include "platform/process/process.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"

namespace fs = std::filesystem;
namespace img = platform::image;

namespace {

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

fixtures::pages::PageSpec page_of_lines(int lines, int seed) {
  std::vector<std::string> text;
  for (int i = 0; i < lines; ++i)
    text.push_back("Line " + std::to_string(i + 1) + " of page " + std::to_string(seed) +
                   ": invoice 4711-" + std::to_string(seed * 100 + i) + " paid in full");
  return fixtures::pages::text_page(text, 11);
}

}  // namespace

int main(int argc, char** argv) {
  // Parts to run ("pdf", "ocr", "res"); all when none is named.
  auto wanted = [&](const char* part) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == part) return true;
    return false;
  };
  std::string tmpl = (fs::temp_directory_path() / "qan-imaging-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  fs::create_directories(dir / "QAN_WORKS");
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  std::printf("OMP_THREAD_LIMIT=%s\n", limit ? limit : "(not set)");

  platform::ScriptedUi ui;
  records::FileRoom room;
  records::MainProps props;
  props.prog_dir = dir / "";
  props.work_dir = dir / "QAN_WORKS/";
  props.temp_file = props.work_dir / "temp_image.tif";
  props.ocr_file = props.work_dir / "ocr_file.tif";
  records::RoomContext ctx{room, props, platform::system_clock(), &ui};

  // 1. A 50-page PDF to a view; each road run three times, the best kept.
  if (wanted("pdf")) {
    for (bool grey_paper : {false, true}) {
      std::vector<img::Bitmap> pages;
      for (int p = 0; p < 50; ++p) {
        fixtures::pages::PageSpec spec = page_of_lines(30, p);
        if (grey_paper) spec.paper = 0xB0B0B0;
        pages.push_back(fixtures::pages::render_page(spec, grey_paper ? 8 : 1));
      }
      const fs::path pdf = dir / "fifty.pdf";
      fixtures::pages::write_pdf(pdf, pages);
      imaging::DocPrint printer(ui);
      props.load_file = pdf;
      bool made = false;
      double ours = 1e9, gs = 1e9;
      for (int run = 0; run < 3; ++run) {
        gs = std::min(gs, seconds_of([&] {
          platform::process::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg4", "-r300",
                                  "-sOutputFile=" + (dir / "gs.tif").string(), "-f", pdf.string()},
                                 {std::chrono::seconds(600)});
        }));
        ours = std::min(ours, seconds_of([&] { made = imaging::convert_image(ctx, printer); }));
      }
      const int count = img::tiff_page_count(props.temp_file);
      long ours_black = 0, gs_black = 0;
      for (int p = 0; p < count; ++p) {
        for (auto [file, total] : {std::pair{props.temp_file, &ours_black}, std::pair{dir / "gs.tif", &gs_black}}) {
          const img::Bitmap page = img::read_tiff_page(file, p);
          for (uint8_t b : page.data()) *total += __builtin_popcount(b);
        }
      }
      std::printf("50-page %s PDF to view: convert_image %.2f s (%s, %d pages), Ghostscript tiffg4 alone %.2f s, "
                  "ratio %.2f (target <= 1.3); black pixels %ld, Ghostscript's %ld\n",
                  grey_paper ? "grey-paper" : "black-on-white", ours, made ? "made" : "NOT MADE", count, gs, ours / gs,
                  ours_black, gs_black);
    }
  }

  // 2. One-page OCR.
  if (wanted("ocr")) {
    imaging::OcrEngines engines(platform::system_clock(), dir);
    const double start = seconds_of([&] { engines.set_ocr_engine(nullptr); });
    std::printf("OCR engine %d chosen in %.2f s\n", engines.ocr_engine(), start);
    for (auto [name, lines] : {std::pair<const char*, int>{"sparse", 5}, {"dense", 60}}) {
      const int n = 4;
      std::vector<fs::path> files;
      img::PageFormat g4;
      g4.compression = img::Compression::CcittG4;
      for (int p = 0; p < n; ++p) {
        files.push_back(dir / (std::string(name) + std::to_string(p) + ".tif"));
        fixtures::pages::write_tiff(files.back(), {fixtures::pages::render_page(page_of_lines(lines, p), 1)}, g4);
      }
      size_t chars = 0;
      const double ours = seconds_of([&] {
        for (const auto& f : files) chars += engines.get_ocrtext(f).size();
      });
      // The command as installed (with its OpenMP threads), and on one
      // thread as the engine here reads pages.
      auto run_cli = [&](bool one_thread) {
        platform::process::Options o{std::chrono::seconds(300)};
        if (one_thread) o.env = {{"OMP_THREAD_LIMIT", "1"}};
        return seconds_of([&] {
          for (const auto& f : files) platform::process::run({"tesseract", f.string(), (dir / "cli").string()}, o);
        });
      };
      const double cli = run_cli(false), cli1 = run_cli(true);
      std::printf("OCR %-6s pages: get_ocrtext %.2f pages/s (%zu chars), tesseract command %.2f pages/s "
                  "(one thread: %.2f), ratio %.2f (one thread: %.2f; target >= 1.5)\n",
                  name, n / ours, chars, n / cli, n / cli1, cli / ours, cli1 / ours);
    }
  }

  // 3. The resolution check.
  for (int bpp : {1, 24}) {
    if (!wanted("res")) break;
    const int n = 10;
    std::vector<img::Bitmap> pages;
    for (int p = 0; p < n; ++p) {
      fixtures::pages::PageSpec spec = page_of_lines(30, p);
      spec.dpi = 200;
      pages.push_back(fixtures::pages::render_page(spec, bpp));
    }
    img::PageFormat f;
    f.compression = bpp == 1 ? img::Compression::CcittG4 : img::Compression::Lzw;
    fixtures::pages::write_tiff(props.temp_file, pages, f);
    int count = 0;
    const double t = seconds_of([&] { count = imaging::check_resolution(ctx); });
    std::printf("check_resolution on %2d-bit pages: %.1f pages/s (%d pages)\n", bpp, count / t, count);
  }

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
