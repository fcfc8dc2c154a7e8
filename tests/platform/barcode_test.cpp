// ZXing writes barcodes and reads them back off pages.
#include "platform/barcode/barcode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/pages/pages.h"
#include "platform/image/transform.h"

using namespace platform;
using barcode::Format;

// Draws barcodes onto rendered pages and reads them back, so writer and reader are checked against
// each other rather than against stored images. Each symbology is tried at three pixel depths.
// Pages with several codes, pages with none and text a symbology can't hold follow. An empty
// result means nothing found or nothing made, and a message tells the second case apart.
TEST(Barcode, WrittenCodesReadBack) {
  struct Case {
    Format format;
    std::string text;
  };
  const Case cases[] = {{Format::Code128, "DOC600-4711"},
                        {Format::Code39, "SMITH 42"},
                        {Format::QrCode, "DRAWER=SMITH;FOLDER=2024"},
                        {Format::DataMatrix, "ID 99"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(barcode::format_name(c.format));
    // ZXing 1.4 finds a Data Matrix symbol only near the middle of the page.
    const bool centred = c.format == Format::DataMatrix;
    image::Bitmap page = fixtures::pages::barcode_page(c.text, c.format, centred ? 1200 : 300, centred ? 1600 : 300);
    for (int bpp : {1, 8, 24}) {
      image::Bitmap p = bpp == 1 ? page : bpp == 8 ? image::to_grey8(page) : image::to_rgb24(page);
      std::vector<barcode::Found> found = barcode::read_barcodes(p);
      // The assertion leaves the test when the count is off, so found[0] below is not read from an
      // empty list.
      ASSERT_EQ(found.size(), 1u) << bpp;
      EXPECT_EQ(found[0].text, c.text);
      EXPECT_EQ(found[0].format, c.format);
      // 300 is the smaller of the two placements, so this bound holds for the centred symbol too.
      EXPECT_GE(found[0].left, 300);
      EXPECT_GE(found[0].top, 300);
    }
  }
}

TEST(Barcode, SeveralCodesOnOnePageAreAllFound) {
  image::Bitmap page = fixtures::pages::barcode_page("FIRST-001", Format::Code128, 300, 300);
  barcode::draw(page, barcode::make_barcode("SECOND-002", Format::Code128), 300, 1200);
  barcode::draw(page, barcode::make_barcode("THIRD 3", Format::QrCode), 1500, 2200);
  std::vector<barcode::Found> found = barcode::read_barcodes(page);
  std::vector<std::string> texts;
  for (const auto& f : found) texts.push_back(f.text);
  // Sorting makes the comparison independent of the order in which the reader reports codes. The
  // expected list is therefore in ascending order too.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"FIRST-001", "SECOND-002", "THIRD 3"}));
}

TEST(Barcode, PagesWithoutCodesAndBadInput) {
  image::Bitmap text = fixtures::pages::render_page(fixtures::pages::text_page({"No barcode on this page"}), 1);
  EXPECT_TRUE(barcode::read_barcodes(text).empty());
  EXPECT_TRUE(barcode::read_barcodes(image::Bitmap()).empty());
  std::string err;
  // EAN-13 encodes digits only, so letters must give an empty bitmap and a message.
  EXPECT_TRUE(barcode::make_barcode("not digits", Format::Ean13, 4, 0, &err).empty());
  EXPECT_NE(err, "");
}
