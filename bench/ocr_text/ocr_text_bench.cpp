// Time per `save_ocrtext` against an imagedata memo file of a few kilobytes,
// of 1 GB and of 1,749,999,000 bytes (sparse), storing 2,000-byte texts:
// into imagedata itself, and, at the limit, into the overflow table. The
// figures must stay flat as the memo file grows.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/event_log.h"
#include "records/main_props.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "imaging/ocr_text.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

// Makes the memo file look already filled up to `size` bytes. The header's first four bytes hold
// the next free block, counted in 64-byte blocks, rounded up and stored high byte first: 1 GB
// gives 16,777,216, written as 1, 0, 0, 0.
void inflate_memo(const fs::path& fpt, uint64_t size) {
  const uint32_t next = static_cast<uint32_t>((size + 63) / 64);
  // Opening for both reading and writing keeps the existing memo contents; out alone would
  // truncate the file.
  std::fstream f(fpt, std::ios::in | std::ios::out | std::ios::binary);
  const char be[4] = {char(next >> 24), char(next >> 16), char(next >> 8), char(next)};
  f.write(be, 4);
  f.close();
  // The added range reads as zeros and takes no disk space where the file system supports holes.
  fs::resize_file(fpt, size);
}

struct Figure {
  double per_store_us = 0;
  std::string where;
};

// `docs` and `stores` must be at least 1, because the code takes a remainder by the number of
// documents, reads the first record and divides by `stores`.
Figure run(const fs::path& base, uint64_t memo_size, int docs, int stores) {
  const fs::path dir = base / ("room_" + std::to_string(memo_size));
  fixture_room::FileRoomBuilder builder(dir / "Room");
  builder.create();
  std::vector<int> ids;
  for (int k = 0; k < docs; ++k) {
    fixture_room::DocumentSpec d;
    d.drawer = "D1";
    d.folder = "F1";
    d.title = "Doc";
    d.archive = false;
    ids.push_back(builder.add_document(d));
  }
  // Grown before the workstation opens imagedata, so the table never sees the size change under
  // it.
  if (memo_size > 0) inflate_memo(dir / "Room" / "imagedata.fpt", memo_size);

  platform::FakeClock clock;
  platform::ScriptedUi ui;
  fs::create_directories(dir / "prog");
  engine::Workstation ws(dir / "prog", clock, ui);
  records::MainProps props;
  ws.room().set_path(dir / "Room");
  records::RoomContext ctx = engine::room_context(ws, props);
  ctx.log_qan_event = nullptr;
  xbase::Table* img = ws.room().open("imagedata");
  const fs::path text_file = dir / "text.txt";
  std::ofstream(text_file, std::ios::binary) << std::string(2000, 'w');

  std::vector<uint32_t> recnos;
  // The result is dereferenced unchecked, relying on each id having just been added above.
  for (int id : ids) recnos.push_back(*img->seek("id", xbase::Value(static_cast<int64_t>(id))));
  // The first store of each document may make the overflow table; time the
  // steady state after it.
  for (uint32_t r : recnos) imaging::save_ocrtext(ctx, r, text_file, true);
  const auto start = std::chrono::steady_clock::now();
  // Documents take turns: 400 stores over 20 documents give each 20. With an even document count
  // the last flag stays fixed per document, true at even positions and false at odd ones.
  for (int k = 0; k < stores; ++k) imaging::save_ocrtext(ctx, recnos[k % recnos.size()], text_file, k % 2 == 0);
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / stores;
  // Where the text landed is read back from the first document: a value that parses as a pointer
  // means the overflow table.
  const std::string ptr = std::get<std::string>(img->get(recnos[0], "ocrtext"));
  Figure f{us, imaging::parse_ocr_pointer(ptr) ? "overflow table" : "imagedata"};
  ws.room().close_all();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return f;
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "qan-ocrtext-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `base` is taken only afterwards.
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path base = tmpl;
  const int docs = 20, stores = 400;
  std::printf("save_ocrtext, 2,000-byte texts, %d documents, %d stores (replace and append alternating)\n", docs,
              stores);
  std::printf("%-28s %-16s %14s\n", "imagedata memo file", "text lives in", "us per store");
  for (uint64_t size : {uint64_t(0), uint64_t(1) << 30, uint64_t(1'749'999'000)}) {
    const Figure f = run(base, size, docs, stores);
    std::printf("%-28s %-16s %14.1f\n", size == 0 ? "fresh (a few KB)" : std::to_string(size).c_str(),
                f.where.c_str(), f.per_store_us);
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
