// The stored text of grey and colour pages, read by the real engine from
// real rendered pages: photographs of signs and coloured forms keep their
// words, a palette PDF filed through the real converter too.

#include <gtest/gtest.h>

#include <cstdio>

#include "deferred_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/compression.h"
#include "imaging/doc_print.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_text.h"
#include "imaging/view_conversion.h"

namespace deferred_test {
namespace {

namespace fs = std::filesystem;
namespace img = platform::image;
namespace pages = fixtures::pages;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Coloured lines of text, one colour each, as a sign or a form prints them.

// The stored text of the document's view, page 1, as filing reads it.
std::string stored_text(RoomHarness& h, imaging::OcrEngines& engines) {
  imaging::empty_ocr_text(h.ctx);
  EXPECT_TRUE(imaging::ocr_tiff_new(h.ctx, imaging::page_ocr(engines), 0, 0));
  return read_file(imaging::ocr_text_file(h.ctx));
}

// What the engine read when the page was brought to one bit first, as
// filing did before.
std::string one_bit_text(RoomHarness& h, imaging::OcrEngines& engines) {
  const img::Bitmap page = img::read_tiff_page(h.props.temp_file, 0);
  if (page.bits_per_pixel() == 1) return stored_text(h, engines);
  const fs::path file = h.props.work_dir / "one_bit.tif";
  fs::remove(file);
  EXPECT_EQ(imaging::save_page(file, 0, imaging::halftone(page), imaging::TCOMP_CCITTG4, imaging::REV_BIT_ORDER), "");
  return engines.get_ocrtext(file);
}

void write_view(const fs::path& view, const img::Bitmap& page) {
  fs::remove(view);
  // As the view of an image file is written: lossless, at the page's depth.
  ASSERT_EQ(imaging::save_page(view, 0, page, imaging::TCOMP_LZW_DIFF, imaging::REV_BIT_ORDER), "");
}

TEST(PageTextRecall, GreyAndColourPagesKeepTheirWords) {
  RoomHarness h;
  imaging::OcrEngines engines(h.clock, h.props.prog_dir);
  ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
  const std::string truth = joined(pages::notice_lines());

  for (const pages::NamedPage& v : pages::colour_and_grey_pages()) {
    SCOPED_TRACE(v.name);
    write_view(h.props.temp_file, v.make());
    const double before = pages::word_recall(truth, one_bit_text(h, engines));
    const std::string text = stored_text(h, engines);
    const double after = pages::word_recall(truth, text);
    std::printf("%-40s word recall one bit %.2f, as it is %.2f\n", v.name.c_str(), before, after);
    EXPECT_GE(after, 0.98) << text;
    EXPECT_GE(after, before) << text;
    EXPECT_TRUE(text.ends_with("*** BOTTOM OF PAGE 1 ***\r")) << text;
  }
}

// A palette PDF becomes a view through the real converter, and its stored
// text is read from that view.
TEST(PageTextRecall, PalettePdfThroughTheConverter) {
  RoomHarness h;
  imaging::OcrEngines engines(h.clock, h.props.prog_dir);
  ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
  imaging::DocPrint printer(h.ui);
  const fs::path pdf = h.scratch.path() / "leaflet.pdf";
  ASSERT_EQ(pages::write_palette_pdf(pdf, pages::over_photo(pages::render_page(pages::coloured_lines(0xFFFFFF), 24), 3, 0.5), 16),
            "");
  h.props.load_file = pdf;
  ASSERT_TRUE(imaging::convert_image(h.ctx, printer));
  const std::string text = stored_text(h, engines);
  const double recall = pages::word_recall(joined(pages::notice_lines()), text);
  std::printf("palette PDF: word recall %.2f\n", recall);
  EXPECT_GE(recall, 0.95) << text;
}

}  // namespace
}  // namespace deferred_test
