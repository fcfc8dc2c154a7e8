// One cycle of the filing sweep over several directories of 25 small TIFFs
// each, on a fake clock and a Ui whose notices cost nothing, so that what is
// measured is the road's own work. Then each phase alone over the same
// number of documents. Usage: filing_bench [directories] (default 4).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/event_log.h"
#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/document_row.h"
#include "records/event_log.h"
#include "filing/filing.h"
#include "records/program_tables.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"
#include "platform/fs/listing.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Lays out directories of copied TIFFs with a newdirlist row for each, runs import_docs over them
// once, and then repeats the work in separate phases. Bench holds the file room, the fake clock
// and the workstation that all the timings share. The phases depend on each other: the archive
// phase leaves the ids that the row phase needs, both passing them through props.next_scontrol_id.
// Files and rows are prepared before each timer starts, and the totals are divided by the number
// of documents laid out.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr const char* kVisitTables[] = {"scontrol", "folders", "accounts", "imagedata", "fairies", "wands",
                                        "dflags",   "mainloag", "mainwkf", "ddfmaster", "templates"};

struct Bench {
  explicit Bench(const fs::path& root) : builder(root / "Room"), ws(root / "prog", clock, ui) {
    builder.create();
    fs::create_directories(root / "prog" / "QAN_WORKS");
    props.prog_dir = records::with_trailing_separator(root / "prog");
    props.work_dir = props.prog_dir / "QAN_WORKS/";
    props.temp_file = props.work_dir / "temp_image.tif";
    props.new_file = props.work_dir / "batch.tif";
    ws.qan_props.fileroom = records::fileroom_text(builder.dir().string());
    ws.room().set_path(builder.dir());
    // A table that the built room does not have is passed over.
    for (const char* t : kVisitTables)
      if (ws.room().has_table(t)) ws.room().open(t, xbase::OpenMode::Shared);
    const auto& log = records::qan_event_log_layout();
    ws.tables().set_path(props.prog_dir);
    ws.tables().create(log.name, log.fields);
    // Created empty here; main appends the sweep rows before the cycle runs.
    xbase::Table::create(builder.dir() / "newdirlist.dbf", records::newdirlist_layout().fields);
  }
  fixture_room::FileRoomBuilder builder;
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws;
  records::MainProps props;
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that, like a negative count, to one
  // directory, so the divisions by docs below never meet zero.
  const int dirs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const int per_dir = 25;
  char tmpl[] = "/tmp/qan-filing-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;

  // A small one-page TIFF, as a scanner leaves it.
  auto page = fixtures::pages::render_page(fixtures::pages::text_page({"INVOICE 42", "ACME CORP"}, 12), 1);
  const fs::path sample = root / "sample.tif";
  fixtures::pages::write_tiff(sample, {page}, {platform::image::Compression::CcittG4});

  Bench b(root);
  imaging::DocPrint doc_print(b.ui);
  filing::FilingServices services;
  services.convert_image = [&](records::RoomContext& c) { return imaging::convert_image(c, doc_print); };
  {
    // Opened exclusively to append the rows; the enclosing block closes the table again before
    // import_docs runs.
    auto list = xbase::Table::open(b.builder.dir() / "newdirlist.dbf", xbase::OpenMode::Exclusive);
    for (int d = 0; d < dirs; ++d) {
      fs::path dir = root / ("in" + std::to_string(d));
      fs::create_directories(dir);
      // The name joins three parts with plus signs, the same drawer, folder and title values that
      // the row phase further down sets by hand.
      for (int i = 0; i < per_dir; ++i)
        fs::copy_file(sample, dir / ("ACME+INVOICES+scan" + std::to_string(i) + ".tif"));
      xbase::FieldValues row = records::blank_row(records::newdirlist_layout());
      // Starts from a blank row of the full layout, so fields not named here stay blank.
      for (auto& [n, v] : row) {
        if (n == "sweep_dir") v = xbase::Value{dir.string()};
        if (n == "templ_desc") v = xbase::Value{std::string("NONE")};
        if (n == "from_name") v = xbase::Value{int64_t{1}};
        if (n == "ocr_desc") v = xbase::Value{std::string("NO")};
        if (n == "crt_mis") v = xbase::Value{std::string("C")};
      }
      list->append(row);
    }
  }
  records::RoomContext ctx = engine::room_context(b.ws, b.props);
  auto t0 = Clock::now();
  filing::import_docs(ctx, services);
  const double cycle = seconds_since(t0);
  const int docs = dirs * per_dir;
  std::printf("filing cycle: %d documents from %d directories in %.3f s: %.1f documents/s\n", docs, dirs, cycle,
              docs / cycle);
  // The pauses are counted in milliseconds and divided as whole numbers, so 1999 ms prints as 1 s;
  // the paced figure below keeps the fraction.
  std::printf("  fake-clock pauses the cycle asked for: %lld s (notices, readiness)\n",
              static_cast<long long>(b.clock.slept().count() / 1000));
  // With real pauses: the readiness test's as asked for, and each
  // document's "Processing document" notice standing for its 2 seconds.
  const double paced = cycle + b.clock.slept().count() / 1000.0 + 2.0 * docs;
  // With 100 documents, a 5 s cycle and 20 s of pauses, paced is 5 + 20 + 200 = 225 s: 2.25 s
  // between documents and 26.7 documents a minute.
  std::printf("  at the pace of its pauses: %.2f s between two documents, %.1f documents a minute\n", paced / docs,
              60.0 * docs / paced);

  // Each phase alone, over as many documents.
  fs::path dir = root / "phase";
  fs::create_directories(dir);
  for (int i = 0; i < docs; ++i) fs::copy_file(sample, dir / ("scan" + std::to_string(i) + ".tif"));
  t0 = Clock::now();
  // Unlike the cycle's directories of 25, this one holds all the documents, so by default it is 4
  // listings of 100 files each.
  for (int d = 0; d < dirs; ++d) platform::fs::list_files(dir);
  const double listing = seconds_since(t0);
  std::vector<int64_t> ids;
  t0 = Clock::now();
  for (int i = 0; i < docs; ++i) {
    records::create_kvz(ctx, records::with_trailing_separator(dir).string(), "scan" + std::to_string(i) + ".tif",
                       b.props.temp_file);
    ids.push_back(b.props.next_scontrol_id);
    // The id has been saved in ids; zeroing the field keeps it from being carried into the next
    // create_kvz call.
    b.props.next_scontrol_id = 0;
  }
  const double archive = seconds_since(t0);
  records::SweepDirRow dir_row;
  dir_row.crt_mis = "C";
  t0 = Clock::now();
  auto no_log = ctx;
  // Only the copy loses its main log, so the row figure leaves out that writing, which the logs
  // phase times by itself.
  no_log.log_mainlog = nullptr;
  for (int i = 0; i < docs; ++i) {
    // Set again on each round so that row i goes with the archive made for scan i.
    b.props.next_scontrol_id = ids[static_cast<size_t>(i)];
    b.props.drawer_from_name = "ACME";
    b.props.folder_from_name = "INVOICES";
    b.props.title_from_name = "scan" + std::to_string(i) + ".tif";
    records::add_document_to_tables(no_log, ctx.fileroom_as_held(), dir.string(), dir_row, xbase::Date{2026, 1, 2});
  }
  const double row = seconds_since(t0);
  t0 = Clock::now();
  for (int i = 0; i < docs; ++i) {
    engine::log_qan_event(b.ws, ctx.fileroom_proper(), "W", "Sweep dir=\"x\", Added \"scan.tif\"", 1);
    engine::log_mainlog(b.ws, "QAN4 Added \"scan.tif\"");
  }
  const double logs = seconds_since(t0);
  // Turns a phase's total seconds into milliseconds per document: 0.5 s over 100 documents is 5
  // ms.
  auto per = [&](double s) { return 1000.0 * s / docs; };
  std::printf("phases per document: listing %.3f ms, archive %.3f ms, row %.3f ms, logs %.3f ms\n",
              per(listing), per(archive), per(row), per(logs));
  std::error_code ec;
  // Removes the tree only if its path begins with the prefix given to mkdtemp, so the two strings
  // have to change together. With ec, a failed removal does not throw after the figures are
  // printed.
  if (root.string().rfind("/tmp/qan-filing-bench-", 0) == 0) fs::remove_all(root, ec);
  return 0;
}
