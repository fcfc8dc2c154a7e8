// Prints how long the page work of the platform layers takes on this
// machine: engine start, OCR of a page, thresholding, G4 pages, barcodes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <cstdlib>

#include <stdlib.h>

#include "fixtures/pages/pages.h"
#include "platform/barcode/barcode.h"
#include "platform/image/tiff.h"
#include "platform/image/transform.h"
#include "platform/ocr/ocrad_engine.h"
#include "platform/ocr/tesseract_engine.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Each measurement is a closure handed to ms_of, which runs it `runs` times on the steady clock
// and returns the mean, and report prints that mean as one row. The inputs come first: one 40-line
// letter page rendered at 1 and at 24 bits. The steps then run in a fixed order, because Tesseract
// is started before it reads and the G4 read opens a file that the G4 save has written.
double ms_of(const std::function<void()>& f, int runs = 1) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
}

void report(const char* what, double ms) { std::printf("%-44s %9.1f ms\n", what, ms); }

}  // namespace

int main() {
  // Tesseract's OpenMP threads cost more than they give on a many-core
  // machine (measured: 5.7 s against 2.1 s a page); run with
  // OMP_THREAD_LIMIT=1 to see the single-thread figure.
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  std::printf("OMP_THREAD_LIMIT=%s\n", limit ? limit : "(not set)");
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i)
    lines.push_back("Line " + std::to_string(i + 1) + " of a typical letter page with account 4711-" + std::to_string(i));
  fixtures::pages::PageSpec spec = fixtures::pages::text_page(lines, 11);
  image::Bitmap page1 = fixtures::pages::render_page(spec, 1);
  image::Bitmap page24 = fixtures::pages::render_page(spec, 24);

  ocr::TesseractEngine tess;
  // Start-up has its own row, so the mean of the three recognitions below does not include it.
  report("Tesseract start", ms_of([&] { tess.init(); }));
  report("Tesseract text of a 1-bit page", ms_of([&] { tess.recognise(page1); }, 3));
  ocr::OcradEngine ocrad;
  report("Ocrad text of a 1-bit page", ms_of([&] { ocrad.recognise(page1); }, 3));
  report("Otsu threshold of a 24-bit page", ms_of([&] { image::to_bilevel(page24); }, 5));
  report("adaptive threshold of a 24-bit page", ms_of([&] { image::to_bilevel(page24, image::Threshold::Adaptive); }, 5));

  std::string tmpl = (fs::temp_directory_path() / "qan-bench-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and `dir` is taken from it afterwards.
  if (!mkdtemp(tmpl.data())) return 1;
  fs::path dir = tmpl;
  int n = 0;
  // The counter gives the ten runs the names p0.tif to p9.tif, so no run writes over another's
  // file.
  report("save a G4 page (fill order 2)", ms_of([&] {
           image::save_tiff_page(dir / ("p" + std::to_string(n++) + ".tif"), 0, page1,
                                 {image::Compression::CcittG4, image::FillOrder::LsbFirst});
         }, 10));
  report("read a G4 page", ms_of([&] { image::read_tiff_page(dir / "p0.tif", 0); }, 10));
  image::Bitmap code = fixtures::pages::barcode_page("DOC600-4711", barcode::Format::Code128);
  report("find a Code 128 on a page", ms_of([&] { barcode::read_barcodes(code); }, 3));
  report("look for barcodes on a page without any", ms_of([&] { barcode::read_barcodes(page1); }, 3));
  fs::remove_all(dir);
  return 0;
}
