// Prints the figures of leader-page batch splitting, in one run:
//  - batches of 10, 100 and 500 pages (a leader page every 10 pages) read by
//    a scripted engine of four instances: time per page and peak memory
//    (target: 500 pages at most 1.2 x the peak of 10);
//  - a 20-page batch of rendered pages read by real Tesseract: pages a
//    second through the pool of engines against one engine.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "engine/event_log.h"
#include "../peak_memory.h"
#include "records/file_room.h"
#include "records/main_props.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_pool.h"
#include "platform/image/tiff.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "recognition/batch.h"

namespace fs = std::filesystem;
namespace img = platform::image;

namespace {


// Times batch_proc on batches laid out in throw-away file rooms under a temporary directory. Room
// holds one such file room and its workstation; add_batch stores a document whose pages repeat a
// short cycle of one-page files, and split runs batch_proc on that document's locked imagedata
// row. main first feeds it page texts from a scripted pool, to compare time and peak memory across
// batch sizes, then from real engines, to compare rates. Batches are added before the timing
// starts, so the figures cover the splitting with its page reading, not the making of the input.
struct Room {
  explicit Room(const fs::path& root) : builder(root / "Room"), ws(root / "prog", clock, ui) {
    builder.create();
    fs::create_directories(root / "prog" / "QAN_WORKS");
    props.prog_dir = root / "prog/";
    props.work_dir = props.prog_dir / "QAN_WORKS/";
    props.temp_file = props.work_dir / "temp_image.tif";
    props.new_file = props.work_dir / "batch.tif";
    ws.qan_props.fileroom = (builder.dir().string() + "/");
    ws.room().set_path(builder.dir());
    // split fetches imagedata with get and dereferences the result at once, so that table has to
    // be open before the first batch is split.
    for (const char* t : {"imagedata", "scontrol", "accounts", "folders", "ddfmaster"}) ws.room().open(t);
  }
  // A batch document whose view is `pages` pages built one by one from
  // `kinds` (page k of the batch is kinds[k % kinds.size()]).
  int add_batch(const fs::path& scratch, const std::vector<fs::path>& kinds, int pages) {
    const fs::path view = scratch / "view.tif";
    // copy_tiff_page adds to the file it is given and every call with the same scratch directory
    // uses this same path, so pages of an earlier batch would otherwise stand in front of the new
    // ones.
    fs::remove(view);
    for (int p = 0; p < pages; ++p) img::copy_tiff_page(kinds[p % kinds.size()], 0, view);
    fixture_room::DocumentSpec d;
    d.drawer = d.folder = "BATCH";
    d.title = "scan.tif";
    d.raw = "raw";
    d.view_file = view;
    return builder.add_document(d);
  }
  // Finds the record number through the id index; if several rows carry the id, the last one
  // returned is used. The row stays locked for the whole of batch_proc. The answer is passed back
  // as it came, and main prints it only when it is not empty.
  std::string split(int id, const recognition::BatchServices& s) {
    records::RoomContext ctx = engine::room_context(ws, props);
    xbase::Table& img = *ws.room().get("imagedata");
    uint32_t recno = 0;
    for (uint32_t r : img.seek_all("id", xbase::Value(int64_t{id}))) recno = r;
    img.lock_record(recno);
    std::string answer = recognition::batch_proc(ctx, s, recno, id);
    img.unlock_record(recno);
    return answer;
  }
  // ws is handed clock and ui in its constructor and members are built in declaration order, so
  // both have to stay declared above it.
  fixture_room::FileRoomBuilder builder;
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws;
  records::MainProps props;
};

double seconds_of(const std::function<void()>& f) {
  auto t = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/qan-batch-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  img::PageFormat g4;
  g4.compression = img::Compression::CcittG4;

  {
    // Scripted engine: a leader page is told by its width.
    const fs::path leader = root / "leader.tif", plain = root / "plain.tif";
    fixtures::pages::write_tiff(leader, {fixtures::pages::render_page(fixtures::pages::text_page({"XXXYYZZ"}), 1)},
                                g4);
    // One pixel narrower than the 2550 the scripted reader takes for a leader page. Changing the
    // size of either page means changing that test too, or the batch is read with the wrong
    // leaders.
    fixtures::pages::write_tiff(plain, {img::Bitmap(2549, 3300, 1)}, g4);
    std::vector<fs::path> kinds{leader};
    // One leader and nine plain pages make a cycle of ten, so pages 0, 10, 20 and so on are
    // leaders: 1 in the 10-page batch, 50 in the 500-page one.
    for (int k = 0; k < 9; ++k) kinds.push_back(plain);
    std::vector<imaging::PageReader> lanes;
    for (int lane = 0; lane < 4; ++lane)
      lanes.push_back([](const fs::path& page) {
        // Tag 256 is the TIFF ImageWidth. A page whose width cannot be had counts as a plain page.
        const auto width = img::read_tiff_tag(page, 0, 256);
        return imaging::PageRead{width && *width == 2550 ? "XXXYYZZ DRAWER=*D* FOLDER=*F*" : "page text", false};
      });
    auto pool = std::make_shared<imaging::OcrPool>(lanes);
    recognition::BatchServices s;
    s.ocr_pool = [pool] { return pool; };
    s.settings = [] { return recognition::BatchSettings{"", false, 1}; };
    // Filled by the first round and divided by in each later one, so 10 has to stay first in the
    // list of sizes.
    double peak10 = 0;
    for (int pages : {10, 100, 500}) {
      Room room(root / ("fake" + std::to_string(pages)));
      const int id = room.add_batch(root, kinds, pages);
      // Comes after add_batch, so that memory used to build the batch does not count towards the
      // peak of splitting it.
      bench::reset_peak();
      std::string answer;
      const double t = seconds_of([&] { answer = room.split(id, s); });
      const double peak = bench::peak_mb();
      if (pages == 10) peak10 = peak;
      std::printf("%3d-page batch, scripted engine (4 instances): %.2f s, %.1f ms a page, peak memory %.1f MB "
                  "(%.2f x the 10-page peak; target <= 1.2)%s\n",
                  pages, t, 1000 * t / pages, peak, peak / peak10, answer.empty() ? "" : (" " + answer).c_str());
    }
  }

  {
    // Real OCR: 20 rendered pages, a leader page every 5.
    std::vector<fs::path> kinds;
    for (int k = 0; k < 5; ++k) {
      std::vector<std::string> lines;
      if (k == 0) lines = {"XXXYYZZ", "DRAWER=*SMITH*", "FOLDER=*TAXES*"};
      // The leader page holds only its three lines and the other four kinds 25 lines each. Twenty
      // pages over five kinds put leaders at pages 0, 5, 10 and 15.
      for (int l = 0; l < (k == 0 ? 0 : 25); ++l)
        lines.push_back("Line " + std::to_string(l) + " of page " + std::to_string(k) + ": invoice 4711 paid in full");
      kinds.push_back(root / ("real" + std::to_string(k) + ".tif"));
      fixtures::pages::write_tiff(kinds.back(), {fixtures::pages::render_page(fixtures::pages::text_page(lines, 11), 1)},
                                  g4);
    }
    double rates[2] = {0, 0};
    int sizes[2] = {1, 0};
    for (int run = 0; run < 2; ++run) {
      Room room(root / ("real-run" + std::to_string(run)));
      imaging::OcrEngines engines(platform::system_clock(), room.props.prog_dir);
      if (engines.set_ocr_engine(nullptr) == 0) {
        std::printf("no OCR engine\n");
        return 1;
      }
      // Run 0 is the single-engine rate that the ratio at the end divides by; run 1 leaves the
      // pool at its own size.
      if (run == 0) engines.set_pool_size(1);
      auto pool = engines.pool();
      sizes[run] = pool->size();
      // The instances start before the clock runs (they are kept for the run).
      {
        // One page for each instance, and at least one page in all. This batch is split before the
        // next add_batch rewrites the shared view.tif.
        const int warm = room.add_batch(root, kinds, std::max(1, pool->size()));
        room.split(warm, {[pool] { return pool; }, nullptr, [] { return recognition::BatchSettings{"", false, 1}; }});
      }
      const int id = room.add_batch(root, kinds, 20);
      recognition::BatchServices s{[pool] { return pool; }, nullptr,
                                   [] { return recognition::BatchSettings{"", false, 1}; }};
      const double t = seconds_of([&] { room.split(id, s); });
      rates[run] = 20 / t;
    }
    std::printf("20-page batch, real OCR: one engine %.2f pages/s, pool of %d %.2f pages/s (%.2fx)\n", rates[0],
                sizes[1], rates[1], rates[1] / rates[0]);
  }
  fs::remove_all(root);
  return 0;
}
