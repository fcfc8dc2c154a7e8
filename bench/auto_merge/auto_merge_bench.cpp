// Time per `mergedoc` of a 2-page file into TIFF targets of 10, 100 and 500
// letter-size 300-dpi pages, with OCR off and on. With OCR on every page of
// the merged document is read again; the reader here answers at once, so the
// figure is the merge's own cost of making each page ready for the engine
// and storing the text (the engine's time per page is bench/ocr_pool's).
// With OCR off the time must not grow with the target beyond copying its
// archive: no target page is decoded.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/event_log.h"
#include "records/main_props.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "fixtures/pages/pages.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "recognition/auto_merge.h"

namespace fs = std::filesystem;
namespace img = platform::image;

int main() {
  const fs::path root = fs::temp_directory_path() / ("qan-merge-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "prog" / "QAN_WORKS");
  const img::Bitmap page = fixtures::pages::render_page(
      fixtures::pages::text_page({"Invoice 4711", "A page of a stored document, read by the merge bench."}), 1);
  const fs::path two = root / "two.tif";
  fixtures::pages::write_tiff(two, {page, page}, {img::Compression::CcittG4});

  fixture_room::FileRoomBuilder builder(root / "room");
  builder.create();
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws(root / "prog", clock, ui);
  records::MainProps props;
  props.prog_dir = records::with_trailing_separator(root / "prog");
  props.work_dir = props.prog_dir / "QAN_WORKS/";
  props.temp_file = props.work_dir / "temp_image.tif";
  ws.qan_props.fileroom = records::fileroom_text(builder.dir().string());
  ws.room().set_path(builder.dir());
  ws.room().open("imagedata");
  ws.room().open("scontrol");
  records::RoomContext ctx = engine::room_context(ws, props);

  std::printf("%-8s %-4s %12s\n", "target", "OCR", "ms/merge");
  for (int size : {10, 100, 500}) {
    const fs::path view = root / ("target" + std::to_string(size) + ".tif");
    fixtures::pages::write_tiff(view, std::vector<img::Bitmap>(size, page), {img::Compression::CcittG4});
    for (bool ocr : {false, true}) {
      recognition::MergeServices services;
      services.reread_merged = [ocr] { return ocr; };
      services.get_ocrtext = [](const fs::path&) { return std::string("Invoice 4711"); };
      const int runs = size >= 500 ? 3 : 5;
      double total_ms = 0;
      for (int r = 0; r < runs; ++r) {
        fixture_room::DocumentSpec d;
        d.drawer = "D1";
        d.folder = "F1";
        d.title = "Target";
        d.docname = "target.tif";
        d.raw_file = d.view_file = view;
        d.num_pages = size;
        const int id = builder.add_document(d);
        const auto t0 = std::chrono::steady_clock::now();
        const std::string answer = recognition::mergedoc(ctx, services, fixture_room::FileRoomBuilder::display_id(id), two, false);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!answer.empty()) std::fprintf(stderr, "merge failed: %s\n", answer.c_str());
        for (const auto& e : fs::directory_iterator(props.work_dir)) fs::remove(e.path());
      }
      std::printf("%-8d %-4s %12.1f\n", size, ocr ? "on" : "off", total_ms / runs);
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
