// LibreOffice and Ghostscript, run for real.
#include "platform/convert/converter.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include "fixtures/pages/pages.h"
#include "platform/image/tiff.h"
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
