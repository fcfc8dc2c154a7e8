// Word recall of the stored text of grey and colour pages beside what
// ocrmypdf recognises on the same pages, in the same run: colour and grey
// pages over photo-like backdrops, coloured text on tinted paper, light
// text on a dark sign, faint small print (each filed as an image, so its
// view keeps its colour) and a palette PDF (whose 1-bit view the converter
// makes). For each it
// prints the recall of the page as read today, as read brought to one bit
// first (the old preparation), and ocrmypdf's, and today's share of
// ocrmypdf's (target: at least 0.95).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "fixtures/pages/pages.h"
#include "imaging/compression.h"
#include "imaging/doc_print.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_text.h"
#include "platform/fs/file_ops.h"
#include "platform/image/loader.h"
#include "platform/image/tiff.h"
#include "platform/image/transform.h"
#include "platform/process/process.h"
#include "platform/system/clock.h"

namespace fs = std::filesystem;
namespace img = platform::image;
namespace pages = fixtures::pages;

namespace {

std::string ocrmypdf_text(const fs::path& input, const fs::path& dir) {
  const fs::path sidecar = dir / "sidecar.txt";
  fs::remove(sidecar);
  platform::process::Options o{std::chrono::seconds(600)};
  std::vector<std::string> args = {"ocrmypdf", "-q", "--sidecar", sidecar.string()};
  if (input.extension() != ".pdf") args.insert(args.end(), {"--image-dpi", "300"});
  args.push_back(input.string());
  args.push_back((dir / "ocrmypdf.pdf").string());
  const auto r = platform::process::run(args, o);
  if (!r.ok()) std::printf("  ocrmypdf failed: %s\n", r.error.c_str());
  std::string text;
  platform::fs::read_file(sidecar, text);
  return text;
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "qan-page-recall-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  imaging::OcrEngines engines(platform::system_clock(), dir);
  if (engines.set_ocr_engine(nullptr) == 0) {
    std::printf("no OCR engine\n");
    return 1;
  }
  std::string truth;
  for (const auto& l : pages::notice_lines()) truth += l + "\n";

  struct Case {
    std::string name;
    std::function<img::Bitmap()> page;
    bool palette_pdf = false;
  };
  std::vector<Case> cases;
  for (const pages::NamedPage& p : pages::colour_and_grey_pages()) cases.push_back({p.name, p.make});
  cases.push_back({"palette PDF (16 colours)",
                   [] { return pages::over_photo(pages::render_page(pages::coloured_lines(0xFFFFFF), 24), 3, 0.5); },
                   true});
  double worst = 1e9;
  for (const Case& c : cases) {
    const img::Bitmap page = c.page();
    const fs::path view = dir / "view.tif";
    fs::remove(view);
    fs::path source;
    if (c.palette_pdf) {
      source = dir / "palette.pdf";
      pages::write_palette_pdf(source, page, 16);
      // The view the converter makes of it, as filing asks for it.
      if (!imaging::run_converter(source, view, "-b 1 -r 300x300")) std::printf("  no view made\n");
    } else {
      source = dir / "page.png";
      img::write_image(source, {page}, "PNG");
      imaging::save_page(view, 0, page, imaging::TCOMP_LZW_DIFF, imaging::REV_BIT_ORDER);
    }
    const fs::path ocr_page = dir / "ocr_page.tif";
    imaging::make_ocr_page(view, 0, ocr_page);
    const double ours = pages::word_recall(truth, engines.get_ocrtext(ocr_page));
    // The old preparation: the page brought to one bit before it is read.
    const img::Bitmap loaded = img::read_tiff_page(view, 0);
    const fs::path one_bit = dir / "one_bit.tif";
    fs::remove(one_bit);
    imaging::save_page(one_bit, 0, imaging::halftone(loaded), imaging::TCOMP_CCITTG4, imaging::REV_BIT_ORDER);
    const double before = pages::word_recall(truth, engines.get_ocrtext(one_bit));
    const double theirs = pages::word_recall(truth, ocrmypdf_text(source, dir));
    const double share = theirs > 0 ? ours / theirs : 0;
    worst = std::min(worst, share);
    std::printf("%-38s view %2d bits: stored text recall %.2f (one bit first %.2f), ocrmypdf %.2f, share %.2f\n",
                c.name.c_str(), loaded.bits_per_pixel(), ours, before, theirs, share);
  }
  std::printf("lowest share of ocrmypdf's recall: %.2f (target >= 0.95)\n", worst);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
