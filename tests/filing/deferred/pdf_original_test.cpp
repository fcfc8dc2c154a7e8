// Filed PDFs and their searchable copies, on real PDFs made here (a text
// page from LibreOffice, scanned pages written as images) through the real
// converter, engine and queue pass: the original's own pages, images and
// fonts stay, the recognised text is laid over the pages that show none,
// and what cannot be written back as it came stays as it came.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "../filing_harness.h"
#include "fixtures/pages/pages.h"
#include "filing/process_later.h"
#include "imaging/doc_print.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_text.h"
#include "imaging/searchable_pdf.h"
#include "imaging/view_conversion.h"
#include "platform/process/process.h"
#include "records/document_archive.h"
#include "records/later_queue.h"

namespace {

namespace fs = std::filesystem;
using filing_test::FilingHarness;

std::string run_out(const std::vector<std::string>& argv) {
  platform::process::Options opt;
  opt.timeout = std::chrono::minutes(2);
  const auto r = platform::process::run(argv, opt);
  EXPECT_TRUE(r.ok()) << argv[0] << ": " << r.error << r.err;
  return r.out;
}

// `pdfimages -list` without the object numbers, which a rewritten file
// may give its images anew.
std::string images_of(const fs::path& pdf) {
  std::istringstream lines(run_out({"pdfimages", "-list", pdf.string()}));
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    if (w.size() > 11 && w[0] != "page") w.erase(w.begin() + 10, w.begin() + 12);
    for (const std::string& x : w) out += x + " ";
    out += "\n";
  }
  return out;
}

std::string bytes_of(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One page of text as an office program writes it (fonts, vector text).
fs::path office_pdf(const fs::path& dir, const std::string& text) {
  const fs::path txt = dir / "letter.txt";
  std::ofstream(txt) << text << "\n";
  run_out({"soffice", "-env:UserInstallation=file://" + (dir / "lo-profile").string(), "--headless",
           "--convert-to", "pdf", "--outdir", dir.string(), txt.string()});
  return dir / "letter.pdf";
}

// A scanned page: an image only, in colour when `bits` is 24.
fs::path scanned_pdf(const fs::path& dir, const std::string& name, const std::vector<std::string>& lines, int bits) {
  fixtures::pages::PageSpec spec = fixtures::pages::text_page(lines, 20);
  if (bits == 24) {
    spec.paper = 0xF4E9C8;
    for (auto& l : spec.lines) l.colour = 0x1A2A80;
  }
  const fs::path pdf = dir / name;
  EXPECT_EQ(fixtures::pages::write_pdf(pdf, {fixtures::pages::render_page(spec, bits)}), "");
  return pdf;
}

class PdfOriginal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engines.set_ocr_engine(nullptr), 2);
    engines.set_pool_size(2);
    h.services.convert_image = [&](records::RoomContext& c) { return imaging::convert_image(c, doc_print); };
    h.services.get_ocrtext = imaging::page_ocr(engines);
    h.services.ocr_pool = engines.pool();
    work.make_srch_pdf = imaging::srch_pdf_work(engines);
    work.srch_pdf_ready = [this] { return engines.ocr_engine() == 2; };
    fs::create_directories(made);
  }
  // Files `pdf` from a directory with this OCR choice, then runs the
  // queue's "NOW" pass. The id of the filed document.
  int64_t file_and_pass(const fs::path& pdf, const std::string& choice, const std::string& dir_name) {
    const fs::path in = h.add_sweep_dir(dir_name, {{"ocr_desc", xbase::Value{choice}},
                                                   {"page_x", xbase::Value{int64_t{1}}},
                                                   {"page_y", xbase::Value{int64_t{999}}},
                                                   {"over_write", xbase::Value{true}}});
    fs::copy_file(pdf, in / ("ACME+LETTERS+" + pdf.filename().string()));
    h.sweep();
    int64_t id = 0;
    for (const auto& r : h.rows("imagedata"))
      if (FilingHarness::text(r, "title") == pdf.filename().string()) id = FilingHarness::number(r, "id");
    EXPECT_NE(id, 0);
    if (between) between(id);
    records::RoomContext c = h.ctx();
    filing::process_later(c, work, "NOW");
    return id;
  }
  // The raw copy in the archive now, written to a file.
  fs::path raw_copy(int64_t id) {
    records::RoomContext c = h.ctx();
    c.props.load_file = made / ("raw" + std::to_string(id) + ".pdf");
    EXPECT_TRUE(records::unzip_kvr(c, id));
    return c.props.load_file;
  }
  std::string page_text(const fs::path& pdf, int page) {
    return run_out({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"});
  }
  size_t e_events() {
    size_t n = 0;
    for (const auto& e : h.events) n += e.code == "E";
    return n;
  }

  FilingHarness h;
  imaging::DocPrint doc_print{h.ui};
  imaging::OcrEngines engines{h.clock, h.props.prog_dir};
  filing::LaterWork work;
  fs::path made = h.scratch.path() / "made";
  std::function<void(int64_t)> between;
};

TEST_F(PdfOriginal, TextGoesOverTheOriginalsOwnPagesOnce) {
  // Page 1 an office letter, page 2 a colour scan of a page.
  const fs::path letter = office_pdf(made, "Dear customer, your parcel left Dover today.");
  const fs::path scan = scanned_pdf(made, "scan.pdf", {"QUARTERLY STATEMENT", "BALANCE FORWARD"}, 24);
  const fs::path mixed = made / "mixed.pdf";
  run_out({"qpdf", "--warning-exit-0", "--empty", "--pages", letter.string(), scan.string(), "--", mixed.string()});
  const std::string fonts_before = run_out({"pdffonts", mixed.string()});
  const std::string images_before = images_of(mixed);
  const std::string letter_text = page_text(mixed, 1);
  ASSERT_NE(letter_text.find("Dover"), std::string::npos);

  // The text layers that filing's reading kept are what the pass lays
  // over the pages: page 2's is swapped for one with other words here,
  // and those are the words the stored PDF gets.
  between = [&](int64_t id) {
    records::RoomContext c = h.ctx();
    const fs::path kept = imaging::kept_layers_dir(c, id);
    ASSERT_TRUE(fs::exists(imaging::text_layer_file(kept, 0)));
    ASSERT_TRUE(fs::exists(imaging::text_layer_file(kept, 1)));
    platform::ocr::TesseractEngine tess;
    ASSERT_EQ(tess.init(), "");
    auto marker = fixtures::pages::render_page(fixtures::pages::text_page({"MARKER WORDS KEPT"}, 20), 1);
    const auto r = tess.read(marker, {}, nullptr, imaging::text_layer_file(kept, 1));
    ASSERT_EQ(r.layer_error, "");
  };
  const int64_t id = file_and_pass(mixed, "ALL PAGES", "in");
  const fs::path raw = raw_copy(id);

  // The original's fonts and its colour image are all still there.
  const std::string fonts_after = run_out({"pdffonts", raw.string()});
  std::istringstream before_lines(fonts_before);
  for (std::string line; std::getline(before_lines, line);)
    if (line.find("Type") != std::string::npos || line.find("CID") != std::string::npos) {
      EXPECT_NE(fonts_after.find(line.substr(0, line.find(' '))), std::string::npos) << line << "\n" << fonts_after;
    }
  const std::string images_after = images_of(raw);
  EXPECT_EQ(images_after, images_before);
  EXPECT_NE(images_after.find("rgb"), std::string::npos) << images_after;
  // The letter's page shows text of its own and is left as it was; the
  // scan's page gets the kept layer's words.
  EXPECT_EQ(page_text(raw, 1), letter_text);
  EXPECT_NE(page_text(raw, 2).find("MARKER"), std::string::npos) << page_text(raw, 2);
  // The stored text is the page-by-page reading.
  std::string stored;
  auto t = xbase::Table::open(h.builder.table_path("imagedata"), xbase::OpenMode::ReadOnly);
  t->scan([&](const xbase::Record& r) {
    if (std::get<int64_t>(r.get("id")) == id) stored = std::get<std::string>(r.get("ocrtext"));
    return true;
  });
  EXPECT_NE(stored.find("QUARTERLY"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Dover"), std::string::npos) << stored;
  // Nothing left behind, nothing queued, no error.
  records::RoomContext c = h.ctx();
  EXPECT_FALSE(fs::exists(imaging::kept_layers_dir(c, id)));
  EXPECT_EQ(e_events(), 0u);
}

TEST_F(PdfOriginal, WithoutKeptLayersThePassRecognisesTheImagePages) {
  const fs::path scan = scanned_pdf(made, "grey.pdf", {"PURCHASE ORDER", "SHIP TO BRISTOL"}, 8);
  between = [&](int64_t id) {
    records::RoomContext c = h.ctx();
    fs::remove_all(imaging::kept_layers_dir(c, id));
  };
  const fs::path raw = raw_copy(file_and_pass(scan, "LATER ALL PAGES", "in"));
  // "LATER ALL PAGES" waits for the OCR window: nothing yet.
  EXPECT_EQ(bytes_of(raw), bytes_of(scan));
  records::RoomContext c = h.ctx();
  filing::process_later(c, work, "OCR");
  int64_t id = 0;
  for (const auto& r : h.rows("imagedata")) id = FilingHarness::number(r, "id");
  const fs::path after = raw_copy(id);
  EXPECT_NE(page_text(after, 1).find("PURCHASE"), std::string::npos) << page_text(after, 1);
  EXPECT_EQ(images_of(after), images_of(scan));
}

TEST_F(PdfOriginal, PdfsThatAreNotLaidOverStayAsTheyCame) {
  const fs::path scan = scanned_pdf(made, "plain.pdf", {"INVOICE NUMBER 4711"}, 1);
  const fs::path encrypted = made / "locked.pdf";
  run_out({"qpdf", "--warning-exit-0", "--encrypt", "", "owner-secret", "256", "--", scan.string(),
           encrypted.string()});
  // A damaged cross-reference: readers repair it, but it is not the file
  // as it came once written back.
  const fs::path damaged = made / "damaged.pdf";
  {
    std::string b = bytes_of(scan);
    const size_t at = b.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    b = b.substr(0, at) + "startxref\n17\n%%EOF\n";
    std::ofstream(damaged, std::ios::binary) << b;
  }
  struct Case {
    const char* name;
    fs::path pdf;
    const char* choice;
    bool event;
  } cases[] = {
      {"no reading", scan, "NO", false},
      {"first page only", scan, "FIRST PAGE ONLY", false},
      {"encrypted", encrypted, "ALL PAGES", true},
      {"damaged", damaged, "ALL PAGES", true},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t events = e_events();
    const fs::path copy = made / ("case" + std::to_string(++k) + ".pdf");
    fs::copy_file(c.pdf, copy);
    const fs::path raw = raw_copy(file_and_pass(copy, c.choice, "in" + std::to_string(k)));
    EXPECT_EQ(bytes_of(raw), bytes_of(c.pdf));
    bool named = false;
    for (const auto& e : h.events)
      named = named || (e.code == "E" && e.text.find("kept as it came") != std::string::npos);
    EXPECT_EQ(e_events() > events, c.event);
    if (c.event) {
      EXPECT_TRUE(named);
    }
  }
}

}  // namespace
