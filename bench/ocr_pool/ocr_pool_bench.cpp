// Prints how fast a document's pages are read through the pool of OCR
// engine instances against the reading one page after the other, in one
// run on the same views:
//  - 20 dense and 20 sparse 300-dpi pages, serial and through the pool
//    (target on dense pages: at least 0.6 x min(cores, pool size) times the
//    serial rate), with the two work files compared byte for byte;
//  - peak memory of the pool reading 20 and 500 pages (target: 500 pages at
//    most 1.3 x the peak of 20).
// Arguments: "speed", "memory" (both when none); QAN_OCR_INSTANCES lowers
// the pool.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "../peak_memory.h"
#include "records/file_room.h"
#include "records/main_props.h"
#include "records/room_context.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "platform/image/tiff.h"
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

img::Bitmap page(int lines, int seed) {
  std::vector<std::string> text;
  for (int i = 0; i < lines; ++i)
    text.push_back("Line " + std::to_string(i + 1) + " of page " + std::to_string(seed) + ": invoice 4711-" +
                   std::to_string(seed * 100 + i) + " paid in full, parcel to Dover");
  return fixtures::pages::render_page(fixtures::pages::text_page(text, 10, 150, 150), 1);
}

// A view of `count` pages built page by page (never all in memory).
void write_view(const fs::path& file, int count, int lines, const fs::path& scratch) {
  fs::remove(file);
  img::PageFormat g4;
  g4.compression = img::Compression::CcittG4;
  const int kinds = std::min(count, 20);
  for (int k = 0; k < kinds; ++k) {
    fixtures::pages::write_tiff(scratch / ("p" + std::to_string(k) + ".tif"), {page(lines, k)}, g4);
  }
  for (int p = 0; p < count; ++p) img::copy_tiff_page(scratch / ("p" + std::to_string(p % kinds) + ".tif"), 0, file);
}


std::string read_text(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  auto wanted = [&](const char* part) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == part) return true;
    return false;
  };
  std::string tmpl = (fs::temp_directory_path() / "qan-ocr-pool-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  fs::create_directories(dir / "QAN_WORKS");
  fs::create_directories(dir / "room");
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  platform::ScriptedUi ui;
  records::FileRoom room;
  room.set_path(dir / "room");
  records::MainProps props;
  props.prog_dir = dir / "";
  props.work_dir = dir / "QAN_WORKS/";
  props.temp_file = props.work_dir / "temp_image.tif";
  records::RoomContext ctx{room, props, platform::system_clock(), &ui};

  imaging::OcrEngines engines(platform::system_clock(), dir);
  if (engines.set_ocr_engine(nullptr) == 0) {
    std::printf("no OCR engine\n");
    return 1;
  }
  auto pool = engines.pool();
  std::printf("OMP_THREAD_LIMIT=%s, cores %d, pool size %d (engine %d)\n", limit ? limit : "(not set)", cores,
              pool->size(), engines.ocr_engine());
  const fs::path text_file = imaging::ocr_text_file(ctx);

  if (wanted("speed")) {
    for (auto [name, lines] : {std::pair{"dense", 60}, std::pair{"sparse", 6}}) {
      write_view(props.temp_file, 20, lines, dir);
      // The pool's instances start before the clock runs (kept for the run).
      imaging::ocr_pages(ctx, *pool, {0, pool->size() - 1});
      std::string serial_text, pool_text;
      const double serial = seconds_of([&] { imaging::ocr_pages(ctx, imaging::page_ocr(engines), {0, 19}); });
      serial_text = read_text(text_file);
      const double pooled = seconds_of([&] { imaging::ocr_pages(ctx, *pool, {0, 19}); });
      pool_text = read_text(text_file);
      const double speedup = serial / pooled;
      const double target = 0.6 * std::min(cores, pool->size());
      std::printf("20 %-6s pages: serial %.2f pages/s, pool %.2f pages/s, %.2fx (target on dense >= %.2fx), "
                  "text %s (%zu bytes)\n",
                  name, 20 / serial, 20 / pooled, speedup, target,
                  serial_text == pool_text ? "identical" : "DIFFERENT", pool_text.size());
    }
  }

  if (wanted("memory")) {
    double peaks[2] = {0, 0};
    int sizes[2] = {20, 500};
    for (int i = 0; i < 2; ++i) {
      write_view(props.temp_file, sizes[i], 6, dir);
      bench::reset_peak();
      const double s = seconds_of([&] { imaging::ocr_pages(ctx, *pool, {0, sizes[i] - 1}); });
      peaks[i] = bench::peak_mb();
      std::printf("%3d sparse pages through the pool: %.1f s, peak memory %.1f MB\n", sizes[i], s, peaks[i]);
    }
    std::printf("peak memory 500 pages / 20 pages: %.2f (target <= 1.3)\n", peaks[1] / peaks[0]);
  }
  fs::remove_all(dir);
  return 0;
}
