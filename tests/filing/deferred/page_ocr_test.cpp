// Page OCR into the file room's work file: page-marker lines, the page
// handed to the engine, the page range rule.

#include <gtest/gtest.h>

#include <deque>

#include "deferred_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_text.h"

namespace deferred_test {
namespace {

namespace fs = std::filesystem;
namespace img = platform::image;

// An OCR engine that answers scripted texts in turn and notes the depth of
// each page it is handed.
struct FakeOcr {
  // Handed out from the front; once used up, further pages get an empty string.
  std::deque<std::string> answers;
  // One entry per call, so an empty vector also shows that the engine was never asked.
  std::vector<int> depths;
  imaging::PageOcr fn() {
    // The returned function holds a pointer to this object, so the FakeOcr has to outlive it.
    return [this](const fs::path& page) {
      depths.push_back(img::read_tiff_page(page, 0).bits_per_pixel());
      std::string a = answers.empty() ? std::string() : answers.front();
      if (!answers.empty()) answers.pop_front();
      return a;
    };
  }
};

void write_view(const fs::path& file, int pages, int bits) {
  std::vector<img::Bitmap> bitmaps;
  for (int k = 0; k < pages; ++k)
    bitmaps.push_back(fixtures::pages::render_page(
        fixtures::pages::text_page({"Page " + std::to_string(k + 1) + " of the view"}, 14), bits));
  img::PageFormat format;
  // CCITT G4 holds 1-bit pages only, so deeper pages are written as LZW.
  format.compression = bits == 1 ? img::Compression::CcittG4 : img::Compression::Lzw;
  ASSERT_EQ(fixtures::pages::write_tiff(file, bitmaps, format), "");
}

TEST(PageOcr, ThreePagesWithAnEmptyMiddlePage) {
  RoomHarness h;
  write_view(h.props.temp_file, 3, 1);
  // The second answer is only blanks and a line break, so its page gets the marker line alone. The
  // \r\n inside the first answer is kept.
  FakeOcr ocr{{"First page text\r\nsecond line", "  \r\n", "Third page"}};
  ASSERT_TRUE(imaging::empty_ocr_text(h.ctx));
  EXPECT_EQ(imaging::ocr_pages(h.ctx, ocr.fn(), {0, 2}), 3);
  EXPECT_EQ(read_file(h.room_dir() / "QAN_TEMP_OCRTEXT.TXT"),
            "First page text\r\nsecond line\r*** BOTTOM OF PAGE 1 ***\r"
            "*** BOTTOM OF PAGE 2 ***\r"
            "Third page\r*** BOTTOM OF PAGE 3 ***\r");
  EXPECT_EQ(ocr.depths, (std::vector<int>{1, 1, 1}));
  EXPECT_FALSE(fs::exists(h.props.work_dir / "ocr_page.tif"));
  // The notice named each page of the range.
  const auto notices = h.ui.notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().text, "OCR Page 1 of 3");
}

TEST(PageOcr, ColourPageIsReadInColourAndTheViewKept) {
  RoomHarness h;
  write_view(h.props.temp_file, 1, 24);
  const std::string before = read_file(h.props.temp_file);
  // The literal is split after \x0f because the hex escape would take the B as a further digit,
  // and the zero byte is added separately because a literal would end there. In the stored text
  // 0x0F has become a space and the zero byte is gone.
  FakeOcr ocr{{"A\x0f" "B" + std::string(1, '\0') + "C"}};
  imaging::empty_ocr_text(h.ctx);
  EXPECT_TRUE(imaging::ocr_tiff_new(h.ctx, ocr.fn(), 0, 0));
  EXPECT_EQ(ocr.depths, std::vector<int>{24});
  EXPECT_EQ(read_file(h.props.temp_file), before);
  EXPECT_EQ(read_file(imaging::ocr_text_file(h.ctx)), "A BC\r*** BOTTOM OF PAGE 1 ***\r");
}

TEST(PageOcr, PagesThatCannotBeReadAppendNothing) {
  RoomHarness h;
  write_view(h.props.temp_file, 2, 1);
  FakeOcr ocr{{"never asked"}};
  imaging::empty_ocr_text(h.ctx);
  // Pages count from 0, so a view of two has pages 0 and 1: page 2 is the first past the end and
  // -1 lies before the start.
  EXPECT_FALSE(imaging::ocr_tiff_new(h.ctx, ocr.fn(), 2, 2));
  EXPECT_FALSE(imaging::ocr_tiff_new(h.ctx, ocr.fn(), -1, 2));
  write_file(h.props.temp_file, "not a tiff");
  EXPECT_FALSE(imaging::ocr_tiff_new(h.ctx, ocr.fn(), 0, 0));
  EXPECT_EQ(read_file(imaging::ocr_text_file(h.ctx)), "");
  EXPECT_TRUE(ocr.depths.empty());
  // A read stops at the first page that fails and keeps what it gathered.
  write_view(h.props.temp_file, 2, 1);
  FakeOcr two{{"one", "two"}};
  // Index 1 is read and index 2 does not exist, so the count is 1 and the second answer stays
  // unused. The marker says PAGE 2 because it numbers the page in the view, not its place in the
  // range.
  EXPECT_EQ(imaging::ocr_pages(h.ctx, two.fn(), {1, 4}), 1);
  EXPECT_EQ(read_file(imaging::ocr_text_file(h.ctx)), "one\r*** BOTTOM OF PAGE 2 ***\r");
}

TEST(PageOcr, PageRangeRule) {
  struct Case {
    std::string choice;
    // x and y count pages from 1 and n is the view's page count: X THRU Y with 2 and 3 gives {1,
    // 2}. An x of 0 counts as 1, a y past n is cut to n, and a y of 0 under ALL PAGES sets no
    // upper limit. A reversed range such as 5 to 2, or a view without pages, gives no range.
    int x, y, n;
    std::optional<std::pair<int, int>> pages;  // 0-based first, last
  } cases[] = {
      {"NO", 1, 1, 5, std::nullopt},
      {" no ", 1, 1, 5, std::nullopt},
      {"FIRST PAGE ONLY", 0, 0, 5, std::pair{0, 0}},
      {"", 0, 0, 5, std::pair{0, 0}},
      {"ALL PAGES", 1, 0, 5, std::pair{0, 4}},
      {"ALL PAGES", 1, 3, 5, std::pair{0, 2}},
      {"LATER ALL PAGES", 1, 999, 10, std::pair{0, 9}},
      {"PAGES X THRU Y", 0, 2, 10, std::pair{0, 1}},
      {"PAGES X THRU Y", 1, 40, 10, std::pair{0, 9}},
      {"LATER PAGES X THRU Y", 2, 3, 10, std::pair{1, 2}},
      {"PAGES X THRU Y", 5, 2, 10, std::nullopt},
      {"ALL PAGES", 1, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice + " " + std::to_string(c.x) + "-" + std::to_string(c.y));
    const auto r = imaging::ocr_page_range(c.choice, c.x, c.y, c.n);
    // Has to stop the test on a mismatch, since c.pages is dereferenced below whenever r has a
    // value.
    ASSERT_EQ(r.has_value(), c.pages.has_value());
    if (r) {
      EXPECT_EQ(std::pair(r->first, r->last), *c.pages);
    }
  }
}

TEST(PageOcr, RealEngineReadsARenderedPage) {
  RoomHarness h;
  write_view(h.props.temp_file, 1, 8);
  imaging::OcrEngines engines(h.clock, h.props.prog_dir);
  ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
  imaging::empty_ocr_text(h.ctx);
  EXPECT_TRUE(imaging::ocr_tiff_new(h.ctx, imaging::page_ocr(engines), 0, 0));
  const std::string text = read_file(imaging::ocr_text_file(h.ctx));
  // One word of the rendered line is enough here, as the exact reading is up to the engine.
  EXPECT_NE(text.find("view"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\r*** BOTTOM OF PAGE 1 ***\r")) << text;
}

}  // namespace
}  // namespace deferred_test
