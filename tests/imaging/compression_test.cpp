// Compression codes written and read back, and the mapping from the TIFF
// compression tag.
#include <gtest/gtest.h>

#include <tiffio.h>

#include "imaging/compression.h"
#include "platform/image/tiff.h"
#include "station.h"

namespace fs = std::filesystem;
using namespace imaging;
using platform::image::Bitmap;

namespace {

Bitmap page_of(int bpp) {
  Bitmap b(64, 48, bpp);
  for (int y = 10; y < 30; ++y)
    for (int x = 5; x < 40; ++x) b.set_black(x, y, true);
  b.set_resolution(200, 200);
  return b;
}

}  // namespace

TEST(Compression, EveryCodeWrittenAndReadBack) {
  imaging_test::ScratchDir dir;
  struct Case {
    int code, bpp, read_back;
  };
  // LZW with differencing, group 3 two-dimensional and the JPEG of tag 6
  // have no tag value of their own to come back as.
  const Case cases[] = {
      {TCOMP_NOCOMP, 1, TCOMP_NOCOMP},       {TCOMP_NOCOMP, 24, TCOMP_NOCOMP},
      {TCOMP_PACKBITS, 8, TCOMP_PACKBITS},   {TCOMP_LZW, 24, TCOMP_LZW},
      {TCOMP_LZW_DIFF, 8, TCOMP_LZW},        {TCOMP_CCITTG2, 1, TCOMP_CCITTG2},
      {TCOMP_CCITTG31D, 1, TCOMP_CCITTG31D}, {TCOMP_CCITTG32D, 1, TCOMP_CCITTG31D},
      {TCOMP_CCITTG4, 1, TCOMP_CCITTG4},     {TCOMP_JPEG, 24, TCOMP_JPEG},
      {TCOMP_JPEG6, 8, TCOMP_JPEG},
  };
  for (const Case& c : cases) {
    for (int order : {NORM_BIT_ORDER, REV_BIT_ORDER}) {
      SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.bpp) + " bits, order " + std::to_string(order));
      fs::path f = dir.path() / ("p" + std::to_string(c.code) + "_" + std::to_string(c.bpp) + "_" +
                                 std::to_string(order) + ".tif");
      Bitmap page = page_of(c.bpp);
      ASSERT_EQ(save_page(f, 0, page, c.code, order), "");
      EXPECT_EQ(getcompression(f, 0), c.read_back);
      if (c.bpp == 1) {
        EXPECT_EQ(platform::image::read_tiff_tag(f, 0, TIFFTAG_FILLORDER).value_or(1), order);
        EXPECT_EQ(platform::image::read_tiff_page(f, 0).data(), page.data());
      }
    }
  }
}

TEST(Compression, TagsOutsideTheTableAndUnreadableFilesGiveGroup4) {
  imaging_test::ScratchDir dir;
  platform::image::PageFormat deflate;
  deflate.compression = platform::image::Compression::Deflate;
  fs::path f = dir.path() / "deflate.tif";
  ASSERT_EQ(platform::image::save_tiff_page(f, 0, page_of(8), deflate), "");
  EXPECT_EQ(getcompression(f, 0), TCOMP_CCITTG4);
  EXPECT_EQ(getcompression(dir.path() / "missing.tif", 0), TCOMP_CCITTG4);
  EXPECT_EQ(getcompression(f, 3), TCOMP_CCITTG4);
  imaging_test::write_file(dir.path() / "junk.tif", "II*\0garbage");
  EXPECT_EQ(getcompression(dir.path() / "junk.tif", 0), TCOMP_CCITTG4);
}

TEST(Compression, PageIsSavedWithACompressionThatFitsItsDepth) {
  // A grey or colour page handed a CCITT code (as a page whose tag is not in
  // the table gets) is still saved, by its depth; a 1-bit page handed JPEG
  // is saved as group 4.
  imaging_test::ScratchDir dir;
  struct Case {
    int code, bpp, stored;
  };
  const Case cases[] = {{TCOMP_CCITTG4, 8, TCOMP_PACKBITS}, {TCOMP_CCITTG4, 24, TCOMP_JPEG},
                        {TCOMP_CCITTG2, 32, TCOMP_JPEG},    {TCOMP_JPEG, 1, TCOMP_CCITTG4},
                        {0, 8, TCOMP_PACKBITS},            {TCOMP_LZW, 1, TCOMP_LZW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.bpp));
    fs::path f = dir.path() / ("f" + std::to_string(c.code) + "_" + std::to_string(c.bpp) + ".tif");
    ASSERT_EQ(save_page(f, 0, page_of(c.bpp), c.code, REV_BIT_ORDER), "");
    EXPECT_EQ(getcompression(f, 0), c.stored);
  }
}

TEST(Compression, HalftoneThresholdsInsteadOfDithering) {
  // A mid-grey background with black text: a threshold leaves the paper
  // white, error diffusion would pepper it with dots.
  Bitmap grey(200, 100, 8);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) grey.row(y)[x] = (x > 50 && x < 70 && y > 20 && y < 80) ? 10 : 170;
  Bitmap bw = halftone(grey);
  ASSERT_EQ(bw.bits_per_pixel(), 1);
  int black_paper = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 200; ++x) black_paper += bw.grey_at(x, y) == 0;
  EXPECT_EQ(black_paper, 0);
  EXPECT_EQ(bw.grey_at(60, 50), 0);
  Bitmap one = page_of(1);
  EXPECT_EQ(halftone(one), one);
}
