// The power cut at every moment of one document's filing: for each sync,
// rename and erase the filing makes, the disk is laid down as a cut just
// before it would have left it (nothing written since a file's last sync),
// then the next run settles and sweeps. Every moment must end with the
// document filed exactly once, its side text and reading kept, no archive
// or filing record left over, and every table passing the check.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>


#include "filing/filing_intent.h"
#include "filing/process_later.h"
#include "filing_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"
#include "platform/fs/file_ops.h"
#include "platform/process/process.h"
#include "power_cut.h"
#include "records/archive_format.h"

namespace filing_test {
namespace {

using xbase::Value;

const char* const kSideWords = "side words of the invoice";

// One document's road through filing.
struct Case {
  const char* what;
  const char* source;
  const char* ocr_desc;
  const char* side;  // its side file, or nullptr
};

void start_run(FilingHarness& h, imaging::DocPrint& doc_print) {
  h.services = filing::FilingServices{};
  h.services.convert_image = [&](records::RoomContext& c) { return imaging::convert_image(c, doc_print); };
  h.services.get_ocrtext = [](const fs::path&) { return std::string("READ TEXT"); };
}

// What is wrong after the next run, one line a fault; "" when all is well.
std::string faults_after_next_run(FilingHarness& h, const fs::path& in, const Case& c) {
  std::string out;
  auto fault = [&](const std::string& line) { out += line + "\n"; };
  if (fs::exists(in / c.source)) fault("the source still waits");
  if (c.side && fs::exists(in / c.side)) fault("the side file still waits");
  const auto docs = h.rows("imagedata");
  if (docs.size() != 1) fault("filed " + std::to_string(docs.size()) + " times");
  int archives = 0;
  for (const auto& e : fs::directory_iterator(h.builder.dir() / "data")) archives += e.is_regular_file();
  if (archives != static_cast<int>(docs.size()))
    fault(std::to_string(archives) + " files in data for " + std::to_string(docs.size()) + " rows");
  std::map<std::string, int> queued;  // document and kind -> rows
  const fs::path later = h.builder.dir() / "process_later.dbf";
  if (fs::exists(later)) {
    auto t = xbase::Table::open(later, xbase::OpenMode::ReadOnly);
    for (uint32_t r : t->record_numbers())
      if (!t->deleted(r)) {
        const records::LaterRow row = records::read_later_row(*t, r);
        ++queued[row.docid + " " + row.kind];
      }
  }
  for (const auto& [work, n] : queued)
    if (n > 1) fault(work + " queued " + std::to_string(n) + " times");
  const bool pdf = std::string_view(c.source).ends_with(".pdf");
  for (const auto& r : docs) {
    const std::string disp = FilingHarness::text(r, "dispname");
    if (!fs::exists(h.builder.archive_path(static_cast<int>(FilingHarness::number(r, "id")))))
      fault(disp + ": no archive");
    const std::string text = FilingHarness::text(r, "ocrtext");
    if (c.side) {
      const size_t side = text.find(kSideWords);
      if (side == std::string::npos) fault(disp + ": side text lost");
      else if (text.find(kSideWords, side + 1) != std::string::npos) fault(disp + ": side text stored twice");
    }
    if (pdf && !queued.count(disp + " P")) fault(disp + ": its searchable copy is not queued");
    if (!pdf && text.find("READ TEXT") == std::string::npos && !queued.count(disp + " O"))
      fault(disp + ": reading neither stored nor queued");
  }
  if (!filing::read_intents(h.props.prog_dir).empty()) fault("a filing record is left");
  h.ws.room().close_all();
  for (const char* t : {"imagedata", "accounts", "folders", "scontrol", "process_later"})
    if (fs::exists(h.builder.table_path(t)))
      if (std::string p = h.problems(t); !p.empty()) fault(std::string(t) + ": " + p);
  return out;
}

// Runs `work` in a child of its own: what it said, or why it said nothing.
std::string in_child(const std::function<std::string()>& work) {
  platform::process::ChildOptions options;
  options.timeout = std::chrono::minutes(5);
  const platform::process::ChildResult r = platform::process::run_in_child(
      [&] {
        try {
          return work();
        } catch (const std::exception& e) {
          return std::string("the run threw: ") + e.what() + "\n";
        }
      },
      options);
  return r.ok() ? r.answer : "the run ended: " + r.why() + "\n";
}

TEST(PowerCut, AtEachMomentOfAFilingTheNextRunFilesTheDocumentExactlyOnce) {
  const Case cases[] = {
      {"a scanned page read at once, with a side file", "ACME+INV+a.tif", "ALL PAGES", "ACME+INV+a.TXT"},
      {"a PDF whose reading is queued", "ACME+INV+b.pdf", "ALL PAGES LATER", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilingHarness h;
    imaging::DocPrint doc_print(h.ui);
    const fs::path in = h.add_sweep_dir("in", {{"ocr_desc", Value{std::string(c.ocr_desc)}},
                                               {"ocr_ext", Value{std::string("txt")}}});
    if (std::string_view(c.source).ends_with(".pdf")) {
      write_file(in / c.source, whole_pdf("an invoice"));
    } else {
      fixtures::pages::PageSpec spec;
      spec.width = 240;
      spec.height = 160;
      ASSERT_EQ(fixtures::pages::write_tiff(in / c.source, {fixtures::pages::render_page(spec, 1)}, {}), "");
    }
    if (c.side) write_file(in / c.side, kSideWords);
    h.ws.room().close_all();

    // The source and its side file are only read and erased: each cut gets
    // them back as the same files, as a later run would find them.
    test_support::TempDir aside("qan-power-cut");
    std::map<std::string, fs::path> kept;
    for (const char* name : {c.source, c.side}) {
      if (!name) continue;
      fs::create_hard_link(in / name, aside.path() / name);
      kept["in/" + std::string(name)] = aside.path() / name;
    }

    // The filing runs in a child, which lays down every cut's disk; each
    // next run is a child of its own, as a fresh program would be.
    const fs::path root = h.scratch.path();
    const fs::path cuts = aside.path() / "cuts";
    const std::string names = in_child([&] {
      start_run(h, doc_print);
      h.open_room();
      power_cut::Recording recording(root);
      h.sweep();
      recording.stop();
      if (h.rows("imagedata").size() != 1) return std::string("the filing itself did not file the document\n");
      std::string out;
      for (size_t m = 0; m < recording.moments(); ++m) {
        for (auto disk : {power_cut::Disk::Ordered, power_cut::Disk::Strict})
          recording.lay_down(
              m, disk, cuts / ((disk == power_cut::Disk::Ordered ? "ordered-" : "strict-") + std::to_string(m)), kept);
        out += recording.moment_name(m) + "\n";
      }
      return out;
    });
    std::vector<std::string> moments;
    std::istringstream lines(names);
    for (std::string line; std::getline(lines, line);) moments.push_back(line);
    ASSERT_GE(moments.size(), 8u) << names;
    ASSERT_EQ(moments[0].rfind("before call 1 ", 0), 0u) << names;

    for (size_t m = 0; m < moments.size(); ++m) {
      for (const char* disk : {"ordered-", "strict-"}) {
        SCOPED_TRACE(std::string(disk) + "disk, cut " + moments[m]);
        for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
        const fs::path cut = cuts / (disk + std::to_string(m));
        for (const auto& e : fs::directory_iterator(cut)) fs::rename(e.path(), root / e.path().filename());
        const std::string faults = in_child([&] {
          // What the program's start-up clears away.
          h.events.clear();
          platform::fs::empty_directory(h.props.work_dir);
          records::remove_dead_archive_staging(h.builder.dir());
          start_run(h, doc_print);
          h.open_room();
          h.sweep();
          return faults_after_next_run(h, in, c);
        });
        EXPECT_EQ(faults, "");
      }
    }
  }
}

}  // namespace
}  // namespace filing_test
