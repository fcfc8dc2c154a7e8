// LibreOffice and Ghostscript, run for real.
#include "platform/convert/converter.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include "fixtures/pages/pages.h"
#include "platform/image/tiff.h"
#include "platform/image/transform.h"
#include "platform/ocr/tesseract_engine.h"
#include "platform/process/process.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform;
using test_support::TempDir;
using test_support::write_file;

TEST(Ghostscript, PdfBecomesOneBit300DpiMultiPageTiff) {
  ASSERT_TRUE(convert::ghostscript_available());
  TempDir dir;
  fs::path pdf = dir / "two pages; $(x) 100%.pdf";  // outside names are plain arguments
  std::vector<image::Bitmap> pages = {
      fixtures::pages::render_page(fixtures::pages::text_page({"Page one"}), 1),
      fixtures::pages::render_page(fixtures::pages::text_page({"Page two"}), 24)};
  ASSERT_EQ(fixtures::pages::write_pdf(pdf, pages), "");
  fs::path tif = dir / "temp_image%d.tif";  // no page-number pattern either
  ASSERT_EQ(convert::pdf_to_tiff(pdf, tif), "");
  ASSERT_EQ(image::tiff_page_count(tif), 2);
  for (int p : {0, 1}) {
    EXPECT_EQ(image::read_tiff_tag(tif, p, TIFFTAG_BITSPERSAMPLE), 1);
    EXPECT_EQ(image::read_tiff_tag(tif, p, TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
    EXPECT_EQ(image::read_tiff_tag(tif, p, TIFFTAG_XRESOLUTION), 300);
    EXPECT_EQ(image::read_tiff_tag(tif, p, TIFFTAG_YRESOLUTION), 300);
    image::Bitmap b = image::read_tiff_page(tif, p);
    EXPECT_EQ(b.width(), 2550);
    EXPECT_EQ(b.height(), 3300);
  }
  // A grey rendering, and a file that is no PDF: an error and no output.
  ASSERT_EQ(convert::pdf_to_tiff(pdf, dir / "grey.tif", {8, 100}), "");
  EXPECT_EQ(image::read_tiff_tag(dir / "grey.tif", 0, TIFFTAG_BITSPERSAMPLE), 8);
  write_file(dir / "bad.pdf", "%PDF-1.4 this is not really a PDF");
  EXPECT_NE(convert::pdf_to_tiff(dir / "bad.pdf", dir / "bad.tif"), "");
  EXPECT_FALSE(fs::exists(dir / "bad.tif"));
  EXPECT_NE(convert::pdf_to_tiff(dir / "missing.pdf", dir / "m.tif"), "");
}

TEST(Ghostscript, EndlessPostScriptIsStoppedByATimeThatFitsItsSize) {
  TempDir dir;
  write_file(dir / "loop.pdf", "%!PS\n{ showpage } loop\n");
  const auto start = std::chrono::steady_clock::now();
  const std::string err = convert::pdf_to_tiff(dir / "loop.pdf", dir / "loop.tif");
  EXPECT_NE(err.find("timed out"), std::string::npos) << err;
  // A few bytes get seconds, not the minutes a large document may take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
  EXPECT_FALSE(fs::exists(dir / "loop.tif"));
}

namespace {

long black_pixels(const image::Bitmap& b) {
  long n = 0;
  for (size_t i = 0; i < b.data().size(); ++i) n += __builtin_popcount(b.data()[i]);
  return n;
}

}  // namespace

TEST(Ghostscript, GreyAndTintedPagesAreThresholdedNotDithered) {
  // A scan on grey paper, a tinted colour page with grey table heads: the
  // 1-bit view keeps their text readable and their background white.
  TempDir dir;
  fixtures::pages::PageSpec grey = fixtures::pages::text_page({"Grey paper invoice 4711"}, 14);
  grey.paper = 0xA8A8A8;
  grey.lines[0].colour = 0x202020;
  fixtures::pages::PageSpec tinted = fixtures::pages::text_page({"Tinted account statement"}, 14);
  tinted.paper = 0xF0D8A0;
  tinted.lines[0].colour = 0x203080;
  const fs::path pdf = dir / "scans.pdf";
  ASSERT_EQ(fixtures::pages::write_pdf(pdf, {fixtures::pages::render_page(grey, 8),
                                             fixtures::pages::render_page(tinted, 24)}),
            "");
  ASSERT_EQ(convert::pdf_to_tiff(pdf, dir / "view.tif"), "");
  ASSERT_EQ(image::tiff_page_count(dir / "view.tif"), 2);
  ocr::TesseractEngine tesseract;
  ASSERT_EQ(tesseract.init(), "");
  const char* expected[] = {"Grey paper invoice 4711", "Tinted account statement"};
  for (int p : {0, 1}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(image::read_tiff_tag(dir / "view.tif", p, TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
    const image::Bitmap page = image::read_tiff_page(dir / "view.tif", p);
    ASSERT_EQ(page.bits_per_pixel(), 1);
    EXPECT_EQ(page.x_resolution(), 300);
    // The lower half of the page holds only paper: not one dot of a dither.
    image::Bitmap paper = image::crop(page, {0, 1800, 2549, 3299});
    EXPECT_EQ(black_pixels(paper), 0);
    const std::string text = tesseract.recognise(page);
    EXPECT_NE(text.find(expected[p]), std::string::npos) << text;
  }
}

TEST(Ghostscript, PageBeyondAnA0SheetIsRefusedWithoutAViewAndItsSizeNamed) {
  // 80 by 80 inches: 576 Mpixel at 300 dpi, more than is held in memory.
  // The poster is the second page, after one of letter size.
  TempDir dir;
  const std::string ps =
      "%!PS\n<< /PageSize [612 792] >> setpagedevice showpage\n"
      "<< /PageSize [5760 5760] >> setpagedevice showpage\n";
  // PostScript (named as a PDF) is only measured as Ghostscript renders it;
  // a PDF, made by Ghostscript's own converter, is measured first.
  write_file(dir / "poster.pdf", ps);
  write_file(dir / "poster.ps", ps);
  auto made = process::run({"ps2pdf", (dir / "poster.ps").string(), (dir / "real.pdf").string()});
  ASSERT_TRUE(made.ok()) << made.err;
  struct Case {
    const char* file;
    int bits;
    const char* says;
  } cases[] = {
      {"poster.pdf", 1, "rendered page 2 of"},
      {"real.pdf", 1, "page 2 of"},
      {"real.pdf", 8, "page 2 of"},
      {"real.pdf", 24, "page 2 of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.bits));
    convert::TiffOptions o;
    o.bits = c.bits;
    const std::string err = convert::pdf_to_tiff(dir / c.file, dir / "poster.tif", o);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("24000 x 24000 pixels"), std::string::npos) << err;
    EXPECT_NE(err.find("more than the 150000000 pixels"), std::string::npos) << err;
    if (std::string(c.file) == "real.pdf") {
      EXPECT_NE(err.find("2032 x 2032 mm"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(dir / "poster.tif"));
  }
}

TEST(Ghostscript, BlackOnWhitePagesKeepTheirPixels) {
  // The view of a black-on-white document is what Ghostscript's own G4
  // device makes of it, page for page.
  TempDir dir;
  std::vector<image::Bitmap> pages;
  for (int p = 0; p < 9; ++p)
    pages.push_back(fixtures::pages::render_page(
        fixtures::pages::text_page({"Page " + std::to_string(p + 1), "Black on white, filed as it was"}), 1));
  const fs::path pdf = dir / "plain.pdf";
  ASSERT_EQ(fixtures::pages::write_pdf(pdf, pages), "");
  ASSERT_EQ(convert::pdf_to_tiff(pdf, dir / "view.tif"), "");
  auto gs = process::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg4", "-r300",
                          "-sOutputFile=" + (dir / "gs.tif").string(), "-f", pdf.string()});
  ASSERT_TRUE(gs.ok()) << gs.err;
  ASSERT_EQ(image::tiff_page_count(dir / "view.tif"), 9);
  for (int p = 0; p < 9; ++p) {
    SCOPED_TRACE(p);
    const image::Bitmap ours = image::read_tiff_page(dir / "view.tif", p);
    const image::Bitmap theirs = image::read_tiff_page(dir / "gs.tif", p);
    EXPECT_GT(black_pixels(theirs), 1000);
    EXPECT_EQ(black_pixels(ours), black_pixels(theirs));
    EXPECT_EQ(ours.width(), theirs.width());
    EXPECT_EQ(ours.height(), theirs.height());
  }
}

TEST(LibreOffice, DocumentBecomesPdfJudgedByTheOutput) {
  ASSERT_TRUE(convert::office_available());
  TempDir dir;
  // One conversion only: each costs seconds.
  fs::path doc = dir / "-letter $(x).html";
  write_file(doc, "<html><body><h1>Quarterly report</h1><p>Filed by the intake service.</p></body></html>");
  fs::path pdf = dir / "letter.pdf";
  ASSERT_EQ(convert::office_to_pdf(doc, pdf), "");
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(test_support::read_file(pdf).substr(0, 5), "%PDF-");
  // No profile or work folder is left behind beside the output.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(LibreOffice, MissingDocumentFailsWithoutRunning) {
  TempDir dir;
  EXPECT_NE(convert::office_to_pdf(dir / "none.docx", dir / "none.pdf"), "");
  EXPECT_NE(convert::document_to_tiff(dir / "none.docx", dir / "none.tif"), "");
  EXPECT_FALSE(fs::exists(dir / "none.pdf"));
}
