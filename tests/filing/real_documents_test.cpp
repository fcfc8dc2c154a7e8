// Real documents made at test time, filed through the whole road with the
// real converter and OCR: each with its view, text, row and events; and the
// entries a sweep passes over, each named once a run.

#include <gtest/gtest.h>

#include <algorithm>

#include "records/archive_format.h"
#include "records/text.h"
#include "filing_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"
#include "platform/image/loader.h"
#include "platform/image/tiff.h"
#include "platform/ocr/tesseract_engine.h"
#include "platform/process/process.h"
#include "platform/zip/archive.h"

namespace filing_test {
namespace {

namespace img = platform::image;
using xbase::Value;

platform::ocr::TesseractEngine& tesseract() {
  static platform::ocr::TesseractEngine* e = [] {
    auto* t = new platform::ocr::TesseractEngine;
    EXPECT_EQ(t->init(), "");
    return t;
  }();
  return *e;
}

// A harness whose documents get real views and real OCR of their first page.
struct RealRoad {
  FilingHarness h;
  imaging::DocPrint doc_print{h.ui};
  fs::path in;

  explicit RealRoad(const std::string& side_ext = "") {
    h.services.convert_image = [this](records::RoomContext& c) { return imaging::convert_image(c, doc_print); };
    h.services.get_ocrtext = [](const fs::path& page) { return tesseract().recognise(img::read_tiff_page(page, 0)); };
    xbase::FieldValues fields = {{"ocr_desc", Value{std::string("FIRST PAGE ONLY")}}};
    if (!side_ext.empty()) fields.push_back({"ocr_ext", Value{side_ext}});
    in = h.add_sweep_dir("in", fields);
  }
  const FilingHarness::Row* row_titled(const std::vector<FilingHarness::Row>& rows, const std::string& title) {
    for (const auto& r : rows)
      if (FilingHarness::text(r, "title") == title) return &r;
    return nullptr;
  }
  size_t events_naming(std::string_view code, std::string_view text) const {
    return static_cast<size_t>(std::count_if(h.events.begin(), h.events.end(), [&](const Event& e) {
      return e.code == code && e.text.find(text) != std::string::npos;
    }));
  }
};

fixtures::pages::PageSpec words(const std::string& line, uint32_t paper, uint32_t ink) {
  fixtures::pages::PageSpec spec = fixtures::pages::text_page({line}, 14);
  spec.paper = paper;
  spec.lines[0].colour = ink;
  return spec;
}

// An EMF with a line of text, as LibreOffice exports a drawing.
std::string office_emf(const fs::path& dir, const std::string& text) {
  test_support::write_file(dir / "drawing.svg",
                           "<svg xmlns='http://www.w3.org/2000/svg' width='120mm' height='30mm' viewBox='0 0 1200 300'>"
                           "<rect x='0' y='0' width='1200' height='300' fill='white'/><text x='100' y='180' "
                           "font-family='DejaVu Sans' font-size='60'>" +
                               text + "</text></svg>");
  platform::process::Options o;
  o.timeout = std::chrono::seconds(120);
  o.env = {{"HOME", dir.string()}};
  platform::process::run({"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + (dir / "p").string(),
                          "--convert-to", "emf", "--outdir", dir.string(), (dir / "drawing.svg").string()},
                         o);
  return test_support::read_file(dir / "drawing.emf");
}

TEST(RealDocuments, EachGetsItsViewTextRowAndEvents) {
  struct Case {
    std::string name;     // as dropped into the sweep directory
    std::string title;    // of its row
    std::string drawer, folder;
    std::string text;     // read from its view by OCR
    std::string event;    // part of an "E" event it brings, if any
  };
  RealRoad road;
  const fs::path scratch = road.h.scratch.path();
  fs::create_directories(scratch / "make");
  // A scan on grey paper and a tinted colour scan, as PDFs.
  ASSERT_EQ(fixtures::pages::write_pdf(road.in / "ACME+BILLS+grey scan.pdf",
                                       {fixtures::pages::render_page(words("Grey paper invoice", 0xA8A8A8, 0x202020), 8)}),
            "");
  // A colour photo named .jpeg goes to the converter; one named .jpg takes
  // the image road.
  const img::Bitmap photo = fixtures::pages::render_page(words("Tinted delivery note", 0xF0D8A0, 0x203080), 24);
  ASSERT_EQ(img::write_image(road.in / "ACME+PHOTOS+note.jpeg", {photo}, "JPEG"), "");
  ASSERT_EQ(img::write_image(road.in / "ACME+PHOTOS+receipt.jpg", {photo}, "JPEG"), "");
  test_support::write_file(road.in / "ACME+DRAWINGS+plan.emf", office_emf(scratch / "make", "Drawing 4711"));
  // A name in Cyrillic: drawer and folder the tables cannot hold.
  ASSERT_EQ(fixtures::pages::write_pdf(road.in / "\xD0\x98\xD0\x92\xD0\x90\xD0\x9D\xD0\x9E\xD0\x92+\xD0\xA1\xD0\xA7"
                                                 "\xD0\x95\xD0\xA2\xD0\x90+plan.pdf",
                                       {fixtures::pages::render_page(words("Moscow account", 0xFFFFFF, 0), 1)}),
            "");
  const Case cases[] = {
      {"ACME+BILLS+grey scan.pdf", "grey scan.pdf", "ACME", "BILLS", "Grey paper invoice", ""},
      {"ACME+PHOTOS+note.jpeg", "note.jpeg", "ACME", "PHOTOS", "Tinted delivery note", ""},
      {"ACME+PHOTOS+receipt.jpg", "receipt.jpg", "ACME", "PHOTOS", "Tinted delivery note", ""},
      {"ACME+DRAWINGS+plan.emf", "plan.emf", "ACME", "DRAWINGS", "Drawing 4711", ""},
      {"\xD0\x98\xD0\x92\xD0\x90\xD0\x9D\xD0\x9E\xD0\x92+\xD0\xA1\xD0\xA7\xD0\x95\xD0\xA2\xD0\x90+plan.pdf", "plan.pdf",
       "UNKNOWN", "UNKNOWN", "Moscow account", "has letters the file room's tables cannot hold"},
  };

  road.h.sweep();

  const auto docs = road.h.rows("imagedata");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fs::exists(road.in / c.name));
    const auto* r = road.row_titled(docs, c.title);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FilingHarness::text(*r, "folderid"), c.drawer);
    EXPECT_EQ(FilingHarness::text(*r, "account"), c.folder);
    EXPECT_NE(FilingHarness::text(*r, "ocrtext").find(c.text), std::string::npos) << FilingHarness::text(*r, "ocrtext");
    const int64_t id = FilingHarness::number(*r, "id");
    const fs::path archive = road.h.builder.archive_path(static_cast<int>(id));
    platform::zip::Archive a;
    ASSERT_EQ(a.open(archive, false), "");
    bool has_view = false;
    for (const auto& e : a.entries()) has_view = has_view || e.name == std::to_string(id) + ".kvv";
    a.discard();
    EXPECT_TRUE(has_view);
    if (!c.event.empty()) {
      EXPECT_EQ(road.events_naming("E", c.event), 1u);
      EXPECT_EQ(road.events_naming("E", c.name), 1u);
    }
  }
  // The photo's view is stored losslessly compressed, not raw (a raw page
  // of this photo is 25 MB).
  const auto* receipt = road.row_titled(docs, "receipt.jpg");
  ASSERT_NE(receipt, nullptr);
  EXPECT_LT(fs::file_size(road.h.builder.archive_path(static_cast<int>(FilingHarness::number(*receipt, "id")))),
            size_t{5} << 20);
  // No drawer or folder with a name the tables could not hold.
  for (const auto& f : road.h.rows("folders"))
    EXPECT_EQ(FilingHarness::text(f, "folderid").find('?'), std::string::npos) << FilingHarness::text(f, "folderid");
  for (const auto& f : road.h.rows("accounts"))
    EXPECT_EQ(FilingHarness::text(f, "accountid").find('?'), std::string::npos);
}

// A poster too large for a view and an image its loader refuses: besides
// the event that the document got no view, one says why, naming the
// document and never the program's work copy of it.
TEST(RealDocuments, DocumentsWithoutAViewSayWhy) {
  RealRoad road;
  const fs::path make = road.h.scratch.path() / "make";
  fs::create_directories(make);
  // A 2 x 2 m poster (5669 points a side), made by Ghostscript.
  test_support::write_file(make / "poster.ps",
                           "%!PS\n<< /PageSize [5669 5669] >> setpagedevice\n"
                           "/Helvetica findfont 200 scalefont setfont 500 2800 moveto (Summer fair) show\nshowpage\n");
  platform::process::Options o;
  o.timeout = std::chrono::seconds(60);
  const auto gs = platform::process::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                          "-sOutputFile=" + (road.in / "poster.pdf").string(),
                                          (make / "poster.ps").string()},
                                         o);
  ASSERT_TRUE(gs.ok()) << gs.error;
  // A PNG cut off halfway, as a broken transfer leaves it.
  ASSERT_EQ(img::write_image(make / "whole.png", {fixtures::pages::render_page(words("Cut off", 0xFFFFFF, 0), 8)}, "PNG"),
            "");
  const std::string png = test_support::read_file(make / "whole.png");
  test_support::write_file(road.in / "cut.png", png.substr(0, png.size() / 2));
  // Unchanged for two hours: no longer a transfer under way, filed as it is.
  fs::last_write_time(road.in / "cut.png", fs::file_time_type::clock::now() - std::chrono::hours(2));

  road.h.sweep();

  const std::string dir = records::proper_case(records::with_trailing_separator(road.in).string());
  auto exact = [&](const std::string& text) {
    return std::count_if(road.h.events.begin(), road.h.events.end(),
                         [&](const Event& e) { return e.code == "E" && e.text == text; });
  };
  for (const char* name : {"poster.pdf", "cut.png"}) {
    SCOPED_TRACE(name);
    // The event every document without a view gets stays as it is.
    EXPECT_EQ(exact("\"" + dir + name + "\" not converted to TIFF by " + road.h.services.converter_name + ". "), 1);
    EXPECT_EQ(road.events_naming("E", std::string("\"") + name + "\" has no view: "), 1u);
  }
  EXPECT_EQ(exact("\"poster.pdf\" has no view: page 1 of \"poster.pdf\" is 2000 x 2000 mm: 23621 x 23621 pixels "
                  "at 300 dpi, more than the 150000000 pixels a view page may have. "),
            1);
  EXPECT_EQ(road.events_naming("E", "\"cut.png\" has no view: cannot load \"cut.png\""), 1u);
  EXPECT_EQ(road.events_naming("E", "qan_convert_temp"), 0u);
}

TEST(RealDocuments, FilesPassedOverAreNamedOnceARun) {
  RealRoad road("TXT");
  test_support::write_file(road.in / "empty.pdf", "");
  test_support::write_file(road.in / ".hidden.pdf", whole_pdf("hidden"));
  test_support::write_file(road.in / "NEWADM1.TXT", "Jane Doe\nDOE01\n555-0100\njane@example.com\n");
  test_support::write_file(road.in / "scan.pdf", whole_pdf("scan"));
  test_support::write_file(road.in / "scan.TXT", "words of the scan");
  road.h.sweep();
  road.h.sweep();
  for (const char* name : {"empty.pdf", ".hidden.pdf", "NEWADM1.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(road.in / name));
    EXPECT_EQ(road.events_naming("E", std::string("\"") + name + "\" is not filed: "), 1u);
  }
  EXPECT_EQ(road.events_naming("E", "(0 bytes)"), 1u);
  EXPECT_EQ(road.events_naming("E", "begins with \".\""), 1u);
  EXPECT_EQ(road.events_naming("E", "a new-patient file is read only where"), 1u);
  // The side file went with its document, and was never counted as one nor
  // announced as a bad name.
  EXPECT_FALSE(fs::exists(road.in / "scan.pdf"));
  EXPECT_FALSE(fs::exists(road.in / "scan.TXT"));
  bool counted = false;
  for (const platform::Notice& n : road.h.ui.notices()) {
    EXPECT_EQ(n.text.find("problem with the file name"), std::string::npos) << n.text;
    counted = counted || n.text.find("Processing document 1 of 1") != std::string::npos;
  }
  EXPECT_TRUE(counted);
}

TEST(RealDocuments, RoomWithoutItsDataFolderTakesNoIdAndSaysSoOnceACycle) {
  RealRoad road;
  fs::remove_all(records::data_folder(road.h.builder.dir()));
  test_support::write_file(road.in / "one.pdf", whole_pdf("one"));
  test_support::write_file(road.in / "two.pdf", whole_pdf("two"));
  const auto counter = [&] { return road.h.rows("scontrol"); };
  const auto before = counter();
  road.h.sweep();
  EXPECT_EQ(road.events_naming("E", "data folder"), 1u);
  road.h.sweep();
  EXPECT_EQ(road.events_naming("E", "data folder"), 2u);
  // Nothing else went wrong, no id was used up, and both documents wait.
  EXPECT_EQ(std::count_if(road.h.events.begin(), road.h.events.end(), [](const Event& e) { return e.code == "E"; }), 2);
  EXPECT_EQ(counter(), before);
  EXPECT_TRUE(fs::exists(road.in / "one.pdf"));
  EXPECT_TRUE(fs::exists(road.in / "two.pdf"));
  EXPECT_TRUE(road.h.rows("imagedata").empty());
}

}  // namespace
}  // namespace filing_test
