// Views brought to 300 dpi page by page; zones keep their own compression.
#include <gtest/gtest.h>

#include <tiffio.h>

#include "fixtures/pages/pages.h"
#include "imaging/compression.h"
#include "imaging/resolution.h"
#include "platform/image/tiff.h"
#include "station.h"
#include "tiff_faults.h"

namespace fs = std::filesystem;
namespace img = platform::image;
using namespace imaging;
using img::Bitmap;

namespace {

using Station = imaging_test::Station<platform::FakeClock>;

Bitmap page_at(int bpp, int dpi, const std::string& words = "Resolution check page") {
  fixtures::pages::PageSpec spec = fixtures::pages::text_page({words}, 12, 60, 60);
  spec.width = 600;
  spec.height = 300;
  spec.dpi = dpi;
  return fixtures::pages::render_page(spec, bpp);
}

// Returns void because ASSERT_EQ needs that. A failure in here leaves this helper but not the
// calling test.
void write_view(const fs::path& file, const std::vector<Bitmap>& pages, img::Compression c) {
  img::PageFormat f;
  f.compression = c;
  ASSERT_EQ(fixtures::pages::write_tiff(file, pages, f), "");
}

}  // namespace

TEST(CheckResolution, PagesComeBackAt300DpiWithTheCompressionOfTheirDepth) {
  Station s;
  // All pages go in as LZW, so the group 4, PackBits and JPEG codes expected below can come only
  // from a rewrite. The last page is at 300 dpi already and still changes its compression.
  write_view(s.props.temp_file, {page_at(1, 200), page_at(1, 200), page_at(8, 150), page_at(24, 300)},
             img::Compression::Lzw);
  EXPECT_EQ(check_resolution(s.ctx), 4);
  ASSERT_EQ(img::tiff_page_count(s.props.temp_file), 4);
  const int expected[] = {TCOMP_CCITTG4, TCOMP_CCITTG4, TCOMP_PACKBITS, TCOMP_JPEG};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(getcompression(s.props.temp_file, p), expected[p]);
    // A missing resolution tag reads as 0 and fails. A missing fill order passes, since 1 is the
    // TIFF default.
    EXPECT_EQ(img::read_tiff_tag(s.props.temp_file, p, TIFFTAG_XRESOLUTION).value_or(0), 300);
    EXPECT_EQ(img::read_tiff_tag(s.props.temp_file, p, TIFFTAG_YRESOLUTION).value_or(0), 300);
    EXPECT_EQ(img::read_tiff_tag(s.props.temp_file, p, TIFFTAG_FILLORDER).value_or(1), 1);
  }
  // 1-bit pixels are untouched by the rewrite.
  EXPECT_EQ(img::read_tiff_page(s.props.temp_file, 0).data(), page_at(1, 200).data());
  EXPECT_FALSE(fs::exists(s.props.ocr_file));
  const auto notices = s.notice_texts();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), "  Checking resolution for OCR  ");
  // Notices count pages from 1, so this is the page at index 2.
  EXPECT_NE(std::find(notices.begin(), notices.end(), " Checking page 3 of 4"), notices.end());
  EXPECT_TRUE(s.events.empty());
}

TEST(CheckResolution, MarkerFileLeavesTheViewAsItIs) {
  Station s;
  write_view(s.props.temp_file, {page_at(1, 200), page_at(24, 150)}, img::Compression::Lzw);
  const std::string before = imaging_test::read_file(s.props.temp_file);
  // The marker is empty: its presence in the program directory is what counts.
  imaging_test::write_file(s.props.prog_dir / "DO_NOT_CHECK_RESOLUTION.TXT", "");
  // The page count is still returned although nothing is checked.
  EXPECT_EQ(check_resolution(s.ctx), 2);
  // Comparing bytes also catches a rewrite that would leave the pixels equal.
  EXPECT_EQ(imaging_test::read_file(s.props.temp_file), before);
  for (const auto& n : s.notice_texts()) EXPECT_EQ(n.find("Checking"), std::string::npos) << n;
}

TEST(CheckResolution, MissingOrUnreadableViewGivesMinusOne) {
  Station s;
  // A leftover OCR file must go even when there is no view to work on.
  imaging_test::write_file(s.props.ocr_file, "stale");
  EXPECT_EQ(check_resolution(s.ctx), -1);
  EXPECT_FALSE(fs::exists(s.props.temp_file));
  EXPECT_FALSE(fs::exists(s.props.ocr_file));
  imaging_test::write_file(s.props.temp_file, "not a tiff");
  EXPECT_EQ(check_resolution(s.ctx), -1);
  // An unreadable view gives -1 but stays on disk with its content unchanged.
  EXPECT_EQ(imaging_test::read_file(s.props.temp_file), "not a tiff");
}

TEST(CheckResolution, PageThatCannotBeLoadedKeepsTheWholeViewAndIsReported) {
  // Dropping the page would store a shorter view and shift every page
  // marker after it.
  Station s;
  // The view is built as good, undecodable, good. With the bad page in the middle, dropping it
  // would leave 2 pages and move the third to second place.
  write_view(s.props.temp_file, {page_at(1, 200)}, img::Compression::CcittG4);
  imaging_test::append_undecodable_page(s.props.temp_file);
  {
    img::TiffWriter w;
    ASSERT_EQ(w.open(s.props.temp_file, img::TiffWriter::Mode::Append), "");
    ASSERT_EQ(w.add_page(page_at(1, 200), {}), "");
    ASSERT_EQ(w.close(), "");
  }
  ASSERT_EQ(img::tiff_page_count(s.props.temp_file), 3);
  const std::string before = imaging_test::read_file(s.props.temp_file);
  // The result is the full count of 3, the same as for a converted view, so the failure shows only
  // in the event.
  EXPECT_EQ(check_resolution(s.ctx), 3);
  EXPECT_EQ(imaging_test::read_file(s.props.temp_file), before);
  EXPECT_FALSE(fs::exists(s.props.ocr_file));
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].code, "E");
  // The event numbers pages from 1: the bad page has index 1 and is reported as page 2.
  EXPECT_NE(s.events[0].text.find("Page 2 of \"" + s.props.temp_file.string() + "\""), std::string::npos)
      << s.events[0].text;
}

TEST(ZoneResolution, ZoneKeepsItsCompressionAt300Dpi) {
  Station s;
  struct Case {
    const char* what;
    int bpp;
    img::Compression stored;
    int code_after;
  };
  const Case cases[] = {
      {"LZW zone", 8, img::Compression::Lzw, TCOMP_LZW},
      {"group 4 zone", 1, img::Compression::CcittG4, TCOMP_CCITTG4},
      // Deflate is not in the table: "its own" compression would be group 4,
      // which a grey page cannot take; it is saved by its depth instead.
      {"Deflate grey zone", 8, img::Compression::Deflate, TCOMP_PACKBITS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zone = s.props.ocr_file;
    // Each zone starts at 150 dpi, so the 300 read back below shows that it was rewritten.
    write_view(zone, {page_at(c.bpp, 150)}, c.stored);
    zone_resolution(s.ctx, zone);
    ASSERT_TRUE(fs::exists(zone));
    EXPECT_EQ(getcompression(zone, 0), c.code_after);
    EXPECT_EQ(img::read_tiff_tag(zone, 0, TIFFTAG_XRESOLUTION).value_or(0), 300);
    if (c.bpp == 1) {
      // One-bit zones are stored with reversed bit order, unlike the pages of a checked view,
      // which use 1. A missing tag reads as 1 and fails here.
      EXPECT_EQ(img::read_tiff_tag(zone, 0, TIFFTAG_FILLORDER).value_or(1), 2);
    }
    // The intermediate file in the work directory must not outlive the call, whether the zone was
    // saved or, as below, did not load or did not exist.
    EXPECT_FALSE(fs::exists(s.work("ocr_zone.tif")));
  }
  // A zone whose image does not load is gone afterwards.
  imaging_test::write_file(s.props.ocr_file, "broken");
  // This differs from check_resolution, which leaves an unreadable view in place.
  zone_resolution(s.ctx, s.props.ocr_file);
  EXPECT_FALSE(fs::exists(s.props.ocr_file));
  zone_resolution(s.ctx, s.props.work_dir / "no_such_zone.tif");
  EXPECT_FALSE(fs::exists(s.work("ocr_zone.tif")));
}
