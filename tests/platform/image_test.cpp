// TIFF pages (libtiff) and page transforms (Leptonica).
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "orientation_marks.h"
#include "platform/process/process.h"

#include "platform/image/leptonica.h"
#include "platform/image/tiff.h"
#include "platform/image/transform.h"
#include "platform/process/process.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::image;
using test_support::TempDir;
using test_support::write_file;

namespace {

// A page with a recognisable pattern: a black frame, a diagonal and `mark`
// filled squares along the top, so pages differ from each other.
Bitmap pattern(int w, int h, int bpp, int mark) {
  // The height must be at least 2, because the diagonal divides by h - 1, and at least 10 when
  // `mark` is above 0, because the squares fill rows 4 to 9 without a check against h.
  Bitmap b(w, h, bpp);
  for (int x = 0; x < w; ++x) {
    b.set_black(x, 0, true);
    b.set_black(x, h - 1, true);
  }
  for (int y = 0; y < h; ++y) {
    b.set_black(0, y, true);
    b.set_black(w - 1, y, true);
    // Scales y to the full width, so the line runs from the top left to the bottom right corner
    // whatever the shape. On a 203 x 157 page, row 78 gives 78 * 202 / 156 = 101, the middle
    // column.
    b.set_black(y * (w - 1) / (h - 1), y, true);
  }
  // Square m starts at x = 4 + 10 * m and is six pixels wide, so the gap between two squares is
  // four pixels. Only the right edge is clipped: squares that do not fit are cut or dropped, and
  // two pages whose marks differ only beyond the edge would look the same.
  for (int m = 0; m < mark; ++m)
    for (int y = 4; y < 10; ++y)
      for (int x = 4 + m * 10; x < 10 + m * 10 && x < w; ++x) b.set_black(x, y, true);
  if (bpp >= 24) {
    // Some colour, so colour pages are not grey in disguise.
    for (int y = h / 2; y < h / 2 + 6; ++y)
      for (int x = 2; x < w / 2; ++x) {
        // Bytes are addressed directly, since set_black can only make black or white. bpp / 8 is
        // the pixel step, 3 at 24 bits and 4 at 32.
        uint8_t* p = b.row(y) + static_cast<size_t>(x) * (bpp / 8);
        p[0] = 200;
        p[1] = 30;
        p[2] = 40;
      }
  } else if (bpp == 8) {
    // Mid grey, which a page that had passed through one bit per pixel could not give back.
    for (int y = h / 2; y < h / 2 + 6; ++y)
      for (int x = 2; x < w / 2; ++x) b.row(y)[x] = 128;
  }
  // Later checks rely on this value: the TIFF tags and pages read back must say 300, and a page
  // scaled by two must say 600.
  b.set_resolution(300, 300);
  return b;
}

// Largest grey-level gap between two pages at the same position, for formats that do not give back
// exact pixels. It walks the size of `a`, so `b` must be at least as large. Colour pages are
// compared by their grey value only.
int max_difference(const Bitmap& a, const Bitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) worst = std::max(worst, std::abs(a.grey_at(x, y) - b.grey_at(x, y)));
  return worst;
}

// Writes one page with libtiff as given: the bitmap's own depth (1 bit
// white-is-zero, 8 bits grey, 24 bits RGB) and an Orientation tag.
void write_oriented(const fs::path& file, const Bitmap& b, int orientation, uint16_t compression) {
  // The ASSERT macros return from the function they stand in, so this helper has to return void.
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  const int bpp = b.bits_per_pixel();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(b.width()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(b.height()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bpp == 1 ? 1 : 8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(bpp == 24 ? 3 : 1));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               bpp == 1 ? PHOTOMETRIC_MINISWHITE : bpp == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // The tag only describes the page. The rows below are written in stored order, so the turning is
  // left wholly to the reader under test.
  TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(b.height()));
  // The two resolutions differ on purpose: after a quarter turn they have to change places, which
  // equal values would hide.
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 100.0f);
  // TIFFWriteScanline takes a non-const buffer while the bitmap is const, so rows go through a
  // copy. The copy has the full stride; libtiff takes only the bytes a scanline needs and leaves
  // the padding.
  std::vector<uint8_t> row(b.stride());
  for (int y = 0; y < b.height(); ++y) {
    std::memcpy(row.data(), b.row(y), row.size());
    ASSERT_GE(TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0), 0);
  }
  TIFFClose(t);
}

// A page of samples libtiff's own RGBA reader does not take, written with
// libtiff: the orientation marks in black on white and a patch of mid grey
// (red on colour pages) at x 30-39, y 20-29.
struct WideCase {
  const char* name;
  // `format` holds a SAMPLEFORMAT_ value and `planar` a PLANARCONFIG_ value. Together with `bps`
  // they decide how put() encodes a sample and how the write loops split the page.
  uint16_t bps, spp, photometric, format, planar;
  bool tiled;
};

// Builds the page sample by sample in three steps: rgb() gives the wanted colour, channel() turns
// it into the value of one stored channel, and put() encodes that value at its place in a row. The
// loops at the end only decide which samples share a row, a tile or a plane.
void write_wide(const fs::path& file, const WideCase& c) {
  const int w = orientation_marks::kWidth, h = orientation_marks::kHeight;
  const Bitmap marks = orientation_marks::stored_page(8);
  // Wanted colour of a pixel, 0..1 for R, G, B.
  auto rgb = [&](int x, int y, int ch) -> double {
    // One-channel pages get 0.5 and the others pure red, matching the two branches of
    // expect_wide_page.
    if (x >= 30 && x < 40 && y >= 20 && y < 30) return c.spp == 1 ? 0.5 : ch == 0 ? 1.0 : 0.0;
    return marks.grey_at(x, y) / 255.0;
  };
  auto channel = [&](int x, int y, int s) -> double {
    // Grey and RGB store the wanted colour as it is. For CMYK, the red patch (1, 0, 0) becomes C
    // 0, M 1, Y 1, K 0, while a black mark becomes C, M and Y 0 with K 1. A reader that ignored K
    // would therefore show the marks as white.
    if (c.photometric != PHOTOMETRIC_SEPARATED) return rgb(x, y, s);
    const bool black = marks.grey_at(x, y) == 0;
    if (s == 3) return black ? 1.0 : 0.0;  // black by K alone
    return black ? 0.0 : 1.0 - rgb(x, y, s);
  };
  // `index` counts samples from the start of the row, not bytes or pixels. Whole-byte samples are
  // copied in the machine's byte order, which is also the order of a file that libtiff creates
  // with plain "w".
  auto put = [&](std::vector<uint8_t>& row, size_t index, double v) {
    if (c.format == SAMPLEFORMAT_IEEEFP) {
      if (c.bps == 16) {
        // Only the two ends of the range are encoded here, so the 0.5 of the grey patch becomes 0.
        const uint16_t half = v > 0.5 ? 0x3C00 : 0;  // 1.0 or 0.0
        std::memcpy(row.data() + index * 2, &half, 2);
      } else if (c.bps == 32) {
        float f = static_cast<float>(v);
        std::memcpy(row.data() + index * 4, &f, 4);
      } else {
        std::memcpy(row.data() + index * 8, &v, 8);
      }
      return;
    }
    // Largest storable value, standing for 1.0. A signed sample loses one bit to the sign: 32767
    // for 16 bits signed, 65535 unsigned, 4095 for 12 bits unsigned.
    const double most = c.format == SAMPLEFORMAT_INT ? std::ldexp(1.0, c.bps - 1) - 1 : std::ldexp(1.0, c.bps) - 1;
    const uint64_t raw = static_cast<uint64_t>(std::llround(v * most));
    if (c.bps == 16) {
      uint16_t x = static_cast<uint16_t>(raw);
      std::memcpy(row.data() + index * 2, &x, 2);
    } else if (c.bps == 32) {
      uint32_t x = static_cast<uint32_t>(raw);
      std::memcpy(row.data() + index * 4, &x, 4);
    } else {
      // Other depths are packed without gaps, highest bit first. The second 12-bit sample of a row
      // starts at bit 12; for 0.5 its value is llround(2047.5) = 2048, whose only set bit lands in
      // byte 1 under the mask 0x80 >> 4 = 0x08. Bits are only ever set, so the row must start out
      // zeroed.
      for (int b = 0; b < c.bps; ++b)
        if ((raw >> (c.bps - 1 - b)) & 1u) {
          const size_t bit = index * c.bps + static_cast<size_t>(b);
          row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | (0x80 >> (bit & 7)));
        }
    }
  };
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bps);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, c.format);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, c.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  const bool separate = c.planar == PLANARCONFIG_SEPARATE;
  // CMYK in planes gives 4 planes of 1 sample per pixel; interleaved CMYK gives 1 plane of 4. The
  // product is the same, and channel() gets the plane number or the position within the pixel
  // accordingly.
  const int planes = separate ? c.spp : 1, per_pixel = separate ? 1 : c.spp;
  if (c.tiled) {
    // TIFF requires tile sides to be multiples of 16. The tile tags must be set before the tile
    // sizes are asked for below.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
    for (int p = 0; p < planes; ++p)
      for (int y0 = 0; y0 < h; y0 += 16)
        for (int x0 = 0; x0 < w; x0 += 16) {
          // Tiles are written at full size even where they reach past the page. The buffer starts
          // zeroed and the loops stop at the page edge, so the part outside holds zeros.
          std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
          const size_t tile_row = static_cast<size_t>(TIFFTileRowSize(t));
          for (int y = y0; y < std::min(h, y0 + 16); ++y) {
            // A row of the tile, not of the page, which is why the sample index is counted from
            // x0.
            std::vector<uint8_t> row(tile_row);
            for (int x = x0; x < std::min(w, x0 + 16); ++x)
              for (int s = 0; s < per_pixel; ++s)
                put(row, static_cast<size_t>((x - x0) * per_pixel + s), channel(x, y, separate ? p : s));
            std::memcpy(tile.data() + static_cast<size_t>(y - y0) * tile_row, row.data(), tile_row);
          }
          // The last argument picks the plane and matters only for separate planes; interleaved
          // pages pass 0.
          ASSERT_GE(TIFFWriteTile(t, tile.data(), static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), 0,
                                  static_cast<uint16_t>(p)),
                    0);
        }
  } else {
    // Short strips make the page span several of them, so the reader has to join strips as well as
    // decode samples.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8u);
    // One plane is finished before the next begins, and rows go from top to bottom, because
    // libtiff cannot write compressed scanlines in arbitrary order within a strip.
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
        for (int x = 0; x < w; ++x)
          for (int s = 0; s < per_pixel; ++s)
            put(row, static_cast<size_t>(x * per_pixel + s), channel(x, y, separate ? p : s));
        ASSERT_GE(TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(p)), 0);
      }
  }
  TIFFClose(t);
}

// Shared by the pages from write_wide and those from ImageMagick, so both must place the marks and
// the patch at the same coordinates.
void expect_wide_page(const Bitmap& b, bool colour) {
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.width(), orientation_marks::kWidth);
  EXPECT_EQ(orientation_marks::where(b), "big:TL small:TR");
  EXPECT_GE(b.grey_at(50, 30), 250);  // paper stays white
  // Pixel (35, 25) lies in the middle of the patch, clear of its edges. The depth is asserted in
  // both branches before the bytes are looked at, since the offset only fits 24 or 8 bits.
  const uint8_t* patch = b.row(25) + (b.bits_per_pixel() == 24 ? 3 * 35 : 35);
  if (colour) {
    ASSERT_EQ(b.bits_per_pixel(), 24);
    EXPECT_GE(patch[0], 250);
    EXPECT_LE(patch[1], 5);
    EXPECT_LE(patch[2], 5);
  } else {
    ASSERT_EQ(b.bits_per_pixel(), 8);
    // The tolerance leaves room for rounding: half of the range may come out as 127 or 128,
    // depending on the sample type and the program that wrote it.
    EXPECT_NEAR(patch[0], 128, 2);
  }
}

}  // namespace

TEST(Tiff, PagesAreTurnedTheWayTheirOrientationTagSays) {
  TempDir dir;
  struct Depth {
    int bpp;
    // The compression goes with the depth: Group 4 can hold bilevel pages only.
    uint16_t compression;
  } depths[] = {{1, COMPRESSION_CCITTFAX4}, {8, COMPRESSION_LZW}, {24, COMPRESSION_NONE}};
  for (const Depth& d : depths)
    for (const auto& c : orientation_marks::kCases) {
      SCOPED_TRACE(std::to_string(d.bpp) + " bits, orientation " + std::to_string(c.orientation));
      const fs::path file = dir / ("o" + std::to_string(d.bpp) + "_" + std::to_string(c.orientation) + ".tif");
      write_oriented(file, orientation_marks::stored_page(d.bpp), c.orientation, d.compression);
      std::string err;
      const Bitmap b = read_tiff_page(file, 0, &err);
      ASSERT_FALSE(b.empty()) << err;
      EXPECT_EQ(b.bits_per_pixel(), d.bpp);
      // Orientations that include a quarter turn swap the sides of the page, and the resolution
      // below must follow: stored as 200 by 100, such a page has to report 100 across.
      EXPECT_EQ(b.width(), c.swapped ? orientation_marks::kHeight : orientation_marks::kWidth);
      EXPECT_EQ(orientation_marks::where(b), c.marks);
      EXPECT_EQ(b.x_resolution(), c.swapped ? 100 : 200);
    }
}

// Same check with a file from another writer, so an error shared by write_oriented and the reader
// would not go unnoticed.
TEST(Tiff, OrientedBilevelPageFromImageMagick) {
  TempDir dir;
  const fs::path file = dir / "turned.tif";
  // -orient sets the tag without moving pixels. The drawing puts a 16-pixel square at the top left
  // and a 6-pixel one at the top right of the stored page.
  auto r = platform::process::run({"convert", "-size", "64x40", "xc:white", "-fill", "black", "-draw",
                                   "rectangle 0,0 15,15", "-draw", "rectangle 58,0 63,5", "-type", "bilevel",
                                   "-orient", "RightTop", "-compress", "Group4", file.string()});
  ASSERT_TRUE(r.ok()) << r.err;
  // Confirms that the tag reached the file; without it the page would need no turning and the rest
  // would test something else. RightTop is orientation 6: the first stored row is the right side
  // of the page as shown.
  ASSERT_EQ(read_tiff_tag(file, 0, TIFFTAG_ORIENTATION), 6.0);
  const Bitmap b = read_tiff_page(file, 0);
  ASSERT_EQ(b.bits_per_pixel(), 1);
  EXPECT_EQ(b.width(), 40);
  // Stored (x, y) is shown at (39 - y, x). The big square moves to x 24-39, y 0-15, and the small
  // one from x 58-63, y 0-5 to x 34-39, y 58-63.
  EXPECT_EQ(orientation_marks::where(b), "big:TR small:BR");
}

// Runs write_wide over combinations of depth, sample format, colour model and layout, and expects
// an ordinary 8-bit grey or 24-bit colour page from each.
TEST(Tiff, WideIntegerFloatAndCmykSamplesAreRead) {
  const WideCase cases[] = {
      {"32-bit unsigned grey", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, false},
      {"32-bit signed grey", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_INT, PLANARCONFIG_CONTIG, false},
      {"32-bit float grey", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, false},
      {"64-bit float grey", 64, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, false},
      {"12-bit grey", 12, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, false},
      {"12-bit RGB", 12, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, false},
      {"16-bit CMYK", 16, 4, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG, false},
      {"16-bit CMYK in planes", 16, 4, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, PLANARCONFIG_SEPARATE, false},
      {"32-bit float RGB in tiles", 32, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, true},
      {"16-bit signed CMYK in tiles", 16, 4, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_INT, PLANARCONFIG_CONTIG, true},
  };
  TempDir dir;
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "wide.tif";
    write_wide(file, c);
    // An empty string means the file is accepted. The check made before viewing has to agree with
    // the reader, which is called next on the same file.
    ASSERT_EQ(check_tiff_view(file, 1'000'000), "");
    std::string err;
    const Bitmap b = read_tiff_page(file, 0, &err);
    EXPECT_EQ(err, "");
    // More than one sample per pixel means RGB or CMYK here, and both must come back as 24-bit
    // colour.
    expect_wide_page(b, c.spp > 1);
  }
}

TEST(Tiff, WideSamplesFromImageMagick) {
  TempDir dir;
  struct Made {
    const char* name;
    std::vector<std::string> args;
    double bps;
    bool colour;
  } made[] = {
      {"12-bit grey", {"-colorspace", "gray", "-depth", "12"}, 12, false},
      {"16-bit CMYK", {"-colorspace", "CMYK", "-depth", "16"}, 16, true},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    const fs::path file = dir / "made.tif";
    // Rectangle corners are inclusive, so 30,20 39,29 covers the same 10 x 10 patch as write_wide.
    std::vector<std::string> argv = {"convert", "-size", "64x40", "xc:white", "-fill", "black", "-draw",
                                     "rectangle 0,0 15,15", "-draw", "rectangle 58,0 63,5", "-fill",
                                     m.colour ? "red" : "gray50", "-draw", "rectangle 30,20 39,29"};
    // convert works through its arguments in order, so the colour space change has to follow the
    // drawing and come before the output name.
    argv.insert(argv.end(), m.args.begin(), m.args.end());
    argv.push_back(file.string());
    auto r = platform::process::run(argv);
    ASSERT_TRUE(r.ok()) << r.err;
    // Makes sure ImageMagick stored the depth asked for; a page written with 8 bits would pass the
    // later checks without testing wide samples.
    ASSERT_EQ(read_tiff_tag(file, 0, TIFFTAG_BITSPERSAMPLE), m.bps);
    std::string err;
    const Bitmap b = read_tiff_page(file, 0, &err);
    EXPECT_EQ(err, "");
    expect_wide_page(b, m.colour);
  }
}

TEST(Tiff, PageTooLargeToReadNamesItsSizeAndTheLimit) {
  // A white fax page of 20480 x 20000 pixels: small on disk, 410 Mpixel.
  TempDir dir;
  const fs::path file = dir / "poster.tif";
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 20480u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 20000u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t{1});
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 20000u);
  // Zeroed bytes are white under MINISWHITE. The row is 20480 / 8 = 2560 bytes.
  std::vector<uint8_t> row(20480 / 8);
  for (uint32_t y = 0; y < 20000; ++y) ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
  TIFFClose(t);
  std::string err;
  // The page has 409,600,000 pixels but would fill only about 51 MB at one bit each, so it is the
  // pixel count that stops it, not the memory it needs.
  EXPECT_TRUE(read_tiff_page(file, 0, &err).empty());
  EXPECT_NE(err.find("20480 x 20000 pixels, more than the 400000000"), std::string::npos) << err;
}

TEST(Tiff, UnreadableSamplesAreNamedInTheError) {
  TempDir dir;
  const fs::path file = dir / "half.tif";
  // Floating-point samples of 32 and 64 bits are read in the test above; 16 bits is the width that
  // must be refused, with the format spelled out in the message.
  write_wide(file, {"16-bit float grey", 16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, false});
  std::string err;
  EXPECT_TRUE(read_tiff_page(file, 0, &err).empty());
  EXPECT_NE(err.find("16-bit floating-point grey"), std::string::npos) << err;
}

TEST(Tiff, TwoPageG4WithReversedFillOrderAt300Dpi) {
  TempDir dir;
  fs::path f = dir / "view.tif";
  PageFormat g4{Compression::CcittG4, FillOrder::LsbFirst};
  // A quarter of a 300 dpi letter page each way, 637 x 825 pixels. The pages differ only in the
  // number of squares, so swapped pages would fail the comparison.
  Bitmap p0 = pattern(2550 / 4, 3300 / 4, 1, 1), p1 = pattern(2550 / 4, 3300 / 4, 1, 2);
  ASSERT_EQ(save_tiff_page(f, 0, p0, g4), "");
  ASSERT_EQ(save_tiff_page(f, 1, p1, g4), "");
  ASSERT_EQ(tiff_page_count(f), 2);
  for (int page : {0, 1}) {
    EXPECT_EQ(read_tiff_tag(f, page, TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
    EXPECT_EQ(read_tiff_tag(f, page, TIFFTAG_FILLORDER), FILLORDER_LSB2MSB);
    EXPECT_EQ(read_tiff_tag(f, page, TIFFTAG_XRESOLUTION), 300);
    EXPECT_EQ(read_tiff_tag(f, page, TIFFTAG_YRESOLUTION), 300);
  }
  EXPECT_EQ(read_tiff_page(f, 0), p0);
  EXPECT_EQ(read_tiff_page(f, 1), p1);
  // The same page with the usual fill order stores reversed bytes.
  fs::path normal = dir / "normal.tif";
  ASSERT_EQ(save_tiff_page(normal, 0, p0, {Compression::CcittG4, FillOrder::MsbFirst}), "");
  // Returns the first strip of the first page as it lies in the file, still compressed. Raw reads
  // do not undo the fill order, which is what makes the comparison possible.
  auto strip = [](const fs::path& file) {
    TIFF* t = TIFFOpen(file.c_str(), "r");
    std::vector<uint8_t> buf(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, buf.data(), static_cast<tmsize_t>(buf.size()));
    TIFFClose(t);
    return buf;
  };
  std::vector<uint8_t> reversed = strip(f), plain = strip(normal);
  ASSERT_EQ(reversed.size(), plain.size());
  // Mirrors the bits within each byte, 0x01 becoming 0x80, and leaves the byte order alone. Equal
  // results show that fill order changes only the bit order of the same Group 4 data.
  TIFFReverseBits(reversed.data(), static_cast<tmsize_t>(reversed.size()));
  EXPECT_EQ(reversed, plain);
}

TEST(Tiff, EveryCompressionRoundTrips) {
  struct Case {
    Compression compression;
    int bpp;
    uint16_t tag;
    int tolerance;  // JPEG is lossy
  };
  // The CCITT schemes appear with 1 bit only and JPEG with 8 and 24, the depths they can hold. The
  // 1D and 2D forms of Group 3 share one compression tag, so the tag check cannot tell them apart.
  const Case cases[] = {
      {Compression::None, 1, COMPRESSION_NONE, 0},        {Compression::None, 8, COMPRESSION_NONE, 0},
      {Compression::None, 24, COMPRESSION_NONE, 0},       {Compression::PackBits, 1, COMPRESSION_PACKBITS, 0},
      {Compression::PackBits, 8, COMPRESSION_PACKBITS, 0}, {Compression::Lzw, 1, COMPRESSION_LZW, 0},
      {Compression::Lzw, 24, COMPRESSION_LZW, 0},         {Compression::Deflate, 8, COMPRESSION_ADOBE_DEFLATE, 0},
      {Compression::CcittRle, 1, COMPRESSION_CCITTRLE, 0}, {Compression::CcittG3_1D, 1, COMPRESSION_CCITTFAX3, 0},
      {Compression::CcittG3_2D, 1, COMPRESSION_CCITTFAX3, 0}, {Compression::CcittG4, 1, COMPRESSION_CCITTFAX4, 0},
      {Compression::Jpeg, 8, COMPRESSION_JPEG, 40},       {Compression::Jpeg, 24, COMPRESSION_JPEG, 60},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (FillOrder order : {FillOrder::MsbFirst, FillOrder::LsbFirst}) {
      SCOPED_TRACE(testing::Message() << "compression " << c.tag << " bpp " << c.bpp << " fill "
                                      << static_cast<int>(order));
      fs::path f = dir / "page.tif";
      // Saving at position 0 of an existing file replaces a page in it. Removing the file makes
      // each combination start from nothing.
      fs::remove(f);
      // At one bit per pixel, 203 pixels take 25 bytes and 3 bits.
      Bitmap page = pattern(203, 157, c.bpp, 3);  // odd width: rows end mid-byte
      ASSERT_EQ(save_tiff_page(f, 0, page, {c.compression, order}), "");
      EXPECT_EQ(read_tiff_tag(f, 0, TIFFTAG_COMPRESSION), c.tag);
      // Works because the FillOrder values equal the numbers of the TIFF tag, 1 for MsbFirst and 2
      // for LsbFirst.
      EXPECT_EQ(read_tiff_tag(f, 0, TIFFTAG_FILLORDER), static_cast<int>(order));
      Bitmap back = read_tiff_page(f, 0);
      ASSERT_FALSE(back.empty());
      EXPECT_EQ(back.bits_per_pixel(), c.bpp);
      EXPECT_EQ(back.x_resolution(), 300);
      if (c.tolerance == 0)
        EXPECT_EQ(back, page);
      else
        EXPECT_LE(max_difference(back, page), c.tolerance);
    }
  }
}

TEST(Tiff, WrongDepthForCompressionIsRefused) {
  TempDir dir;
  EXPECT_NE(save_tiff_page(dir / "a.tif", 0, pattern(40, 30, 8, 1), {Compression::CcittG4}), "");
  EXPECT_NE(save_tiff_page(dir / "b.tif", 0, pattern(40, 30, 1, 1), {Compression::Jpeg}), "");
  // A refused save must not leave an empty or half-written file behind.
  EXPECT_FALSE(fs::exists(dir / "a.tif"));
  EXPECT_FALSE(fs::exists(dir / "b.tif"));
  // 32-bit pages are stored as 24 bits.
  Bitmap rgba(20, 10, 32);
  ASSERT_EQ(save_tiff_page(dir / "c.tif", 0, rgba, {Compression::Lzw}), "");
  EXPECT_EQ(read_tiff_page(dir / "c.tif", 0).bits_per_pixel(), 24);
}

TEST(Tiff, SavingAtPositionsReplacesOrAppends) {
  TempDir dir;
  fs::path f = dir / "v.tif";
  PageFormat g4{Compression::CcittG4, FillOrder::LsbFirst};
  // The number of squares, p + 1, identifies the page in the checks below.
  for (int p = 0; p < 3; ++p) ASSERT_EQ(save_tiff_page(f, p, pattern(64, 48, 1, p + 1), g4), "");
  // A position within the file replaces that page, keeping the others.
  ASSERT_EQ(save_tiff_page(f, 1, pattern(64, 48, 8, 7), {Compression::PackBits}), "");
  ASSERT_EQ(tiff_page_count(f), 3);
  // The new page differs in depth and compression from its neighbours, which must keep their
  // pixels, their order and, for the last one, the fill order.
  EXPECT_EQ(read_tiff_page(f, 0), pattern(64, 48, 1, 1));
  EXPECT_EQ(read_tiff_page(f, 1), pattern(64, 48, 8, 7));
  EXPECT_EQ(read_tiff_page(f, 2), pattern(64, 48, 1, 3));
  EXPECT_EQ(read_tiff_tag(f, 2, TIFFTAG_FILLORDER), FILLORDER_LSB2MSB);
  // A position past the end appends.
  ASSERT_EQ(save_tiff_page(f, 9, pattern(64, 48, 1, 4), g4), "");
  // Position 9 in a file of three pages lands at index 3: no gap is filled with blank pages.
  ASSERT_EQ(tiff_page_count(f), 4);
  EXPECT_EQ(read_tiff_page(f, 3), pattern(64, 48, 1, 4));
}

TEST(Tiff, CopyAndDeleteKeepPagesAsStored) {
  TempDir dir;
  fs::path src = dir / "src.tif", dst = dir / "dst.tif";
  // Three pages with different depths and compressions, so a copy that was decoded and saved in
  // one fixed format would show in the tags.
  ASSERT_EQ(save_tiff_page(src, 0, pattern(80, 60, 1, 1), {Compression::CcittG4, FillOrder::LsbFirst}), "");
  ASSERT_EQ(save_tiff_page(src, 1, pattern(80, 60, 24, 2), {Compression::Jpeg}), "");
  ASSERT_EQ(save_tiff_page(src, 2, pattern(80, 60, 8, 3), {Compression::Lzw}), "");

  // The first copy creates the target and the next ones append, so the target ends up holding
  // source pages 2, 0 and 1.
  ASSERT_EQ(copy_tiff_page(src, 2, dst), "");
  ASSERT_EQ(copy_tiff_page(src, 0, dst), "");
  {
    // Copy handles: several pages through one reader and writer.
    TiffReader r;
    ASSERT_EQ(r.open(src), "");
    EXPECT_EQ(r.page_count(), 3);
    TiffWriter w;
    ASSERT_EQ(w.open(dst, TiffWriter::Mode::Append), "");
    ASSERT_EQ(w.copy_page(r, 1), "");
    // The source has pages 0 to 2. A failed copy must leave the writer usable: close() still
    // succeeds and the target gains only the one good page.
    EXPECT_NE(w.copy_page(r, 5), "");
    ASSERT_EQ(w.close(), "");
  }
  ASSERT_EQ(tiff_page_count(dst), 3);
  EXPECT_EQ(read_tiff_tag(dst, 0, TIFFTAG_COMPRESSION), COMPRESSION_LZW);
  EXPECT_EQ(read_tiff_tag(dst, 1, TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
  EXPECT_EQ(read_tiff_tag(dst, 1, TIFFTAG_FILLORDER), FILLORDER_LSB2MSB);
  EXPECT_EQ(read_tiff_tag(dst, 2, TIFFTAG_COMPRESSION), COMPRESSION_JPEG);
  EXPECT_EQ(read_tiff_page(dst, 0), read_tiff_page(src, 2));
  EXPECT_EQ(read_tiff_page(dst, 1), read_tiff_page(src, 0));
  EXPECT_EQ(read_tiff_page(dst, 2), read_tiff_page(src, 1));  // same JPEG data, not re-encoded

  ASSERT_EQ(delete_tiff_page(dst, 1), "");
  ASSERT_EQ(tiff_page_count(dst), 2);
  // With the middle page gone, the JPEG page moves from index 2 to index 1.
  EXPECT_EQ(read_tiff_page(dst, 1), read_tiff_page(src, 1));
  // Two pages are left, so index 2 is one past the end and must be refused.
  EXPECT_NE(delete_tiff_page(dst, 2), "");
  ASSERT_EQ(delete_tiff_page(dst, 0), "");
  // The second call deletes the last remaining page, and the file goes with it, as a TIFF needs at
  // least one page.
  ASSERT_EQ(delete_tiff_page(dst, 0), "");
  EXPECT_FALSE(fs::exists(dst));
}

TEST(Tiff, DamagedAndMissingFilesFailCleanly) {
  TempDir dir;
  fs::path good = dir / "good.tif";
  ASSERT_EQ(save_tiff_page(good, 0, pattern(300, 200, 8, 2), {Compression::Lzw}), "");
  std::string bytes = test_support::read_file(good);
  write_file(dir / "trunc.tif", bytes.substr(0, bytes.size() / 2));
  write_file(dir / "junk.tif", std::string(500, '\x5a'));
  // A little-endian header pointing to a directory at byte 8 that announces 65535 entries, after
  // which the file ends. The explicit length of 10 is needed because the text contains zero bytes.
  write_file(dir / "header.tif", std::string("II*\0\x08\0\0\0\xff\xff", 10));
  std::string err;
  EXPECT_EQ(tiff_page_count(dir / "missing.tif", &err), -1);
  EXPECT_NE(err, "");
  EXPECT_EQ(tiff_page_count(dir / "junk.tif"), -1);
  for (const char* name : {"missing.tif", "junk.tif", "header.tif"}) {
    // Cleared each time so that a message left by the previous file cannot satisfy the check.
    err.clear();
    EXPECT_TRUE(read_tiff_page(dir / name, 0, &err).empty()) << name;
    EXPECT_NE(err, "") << name;
    EXPECT_FALSE(read_tiff_tag(dir / name, 0, TIFFTAG_COMPRESSION).has_value()) << name;
  }
  // A page whose data is cut off is an error, not a page.
  err.clear();
  EXPECT_TRUE(read_tiff_page(dir / "trunc.tif", 0, &err).empty());
  EXPECT_NE(err, "");
  // A missing tag and a page that is not there.
  EXPECT_FALSE(read_tiff_tag(good, 0, TIFFTAG_ARTIST).has_value());
  EXPECT_FALSE(read_tiff_tag(good, 3, TIFFTAG_COMPRESSION).has_value());
  // Saving into a damaged file fails and leaves it as it was.
  EXPECT_NE(save_tiff_page(dir / "junk.tif", 0, pattern(10, 10, 1, 1), {}), "");
  // Compares the whole content, so a save that failed after touching the file would be caught.
  EXPECT_EQ(test_support::read_file(dir / "junk.tif"), std::string(500, '\x5a'));
}

namespace {

// A one-strip, uncompressed, little-endian TIFF of 262 bytes whose header
// claims what it likes; the strip (from byte 134 to the end) holds 128
// bytes whatever it claims. (An uncompressed single strip is cut into small
// ones by libtiff itself; a compressed one is not.)
std::string claimed_tiff(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, uint32_t strip_bytes,
                         uint16_t compression = 1) {
  // Byte order mark, the number 42 and the directory offset 8. The length is given because the
  // literal contains zero bytes.
  std::string b("II*\0\x08\0\0\0", 8);
  auto put16 = [&](uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8 & 0xFF));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  // Type 3 is a 16-bit and type 4 a 32-bit value, and tags must be in ascending order. Rows per
  // strip (278) equals the height, which makes a single strip. The data offset 134 follows from
  // the layout: 8 header bytes, 2 for the count, 10 entries of 12 bytes and 4 for the next
  // directory. Adding or removing an entry changes it.
  const Entry entries[] = {{256, 4, width},   {257, 4, height},        {258, 3, bits},
                           {259, 3, compression}, {262, 3, samples >= 3 ? 2u : 1u}, {273, 4, 134},
                           {277, 3, samples}, {278, 4, height},        {279, 4, strip_bytes},
                           {284, 3, 1}};
  put16(std::size(entries));
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(1);
    // The value field is four bytes wide. A 16-bit value fills its first two, and the rest is
    // padded with zeros to keep entries at 12 bytes.
    if (e.type == 3) {
      put16(e.value);
      put16(0);
    } else {
      put32(e.value);
    }
  }
  // Offset 0 for the next directory: this page is the last.
  put32(0);
  b.resize(262, '\x55');
  return b;
}

}  // namespace

TEST(Tiff, DecodesAreBoundedByBytesNotOnlyByPixels) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string why;  // "" for a page that must still read
  };
  // Sizes in the messages are rounded up to whole MB. 1000000 x 100 pixels of 8 samples at 32 bits
  // are 3.2 billion bytes, or 3052 MB, though the 100 million pixels alone would pass the pixel
  // limit. The PackBits strip (32773) of 100000 x 3000 bytes is 287 MB, below the limit for a page
  // but above that for a strip.
  const Case cases[] = {
      {"65,535 samples of one pixel", claimed_tiff(1, 1, 65535, 8, 128), "has 65535 samples per pixel, more than 8"},
      {"65,535 samples of a wide row", claimed_tiff(40000, 1, 65535, 8, 128), "has 65535 samples per pixel"},
      {"bits per sample", claimed_tiff(64, 1, 1, 65535, 128), "has 65535 bits per sample"},
      {"decoded size", claimed_tiff(1000000, 100, 8, 32, 128), "a decoded size of 3052 MB, more than 2048 MB"},
      {"one huge strip", claimed_tiff(100000, 3000, 1, 8, 128, 32773), "strips of 287 MB decoded, more than 256 MB"},
      {"strip past the end", claimed_tiff(1, 1, 3, 8, 4000000000u), ""},
      {"sound", claimed_tiff(2, 2, 3, 8, 12), ""},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "claims.tif";
    ASSERT_EQ(c.bytes.size(), 262u);
    write_file(file, c.bytes);
    // Each reading runs in a child under 256 MB more than this process
    // holds, so a decode that is not bounded shows as running out.
    platform::process::ChildOptions o;
    o.memory_limit = size_t{256} << 20;
    o.timeout = std::chrono::seconds(30);
    // Tries four ways into the same file: reading by path, reading through a handle, copying, and
    // the check before viewing. The child returns their messages as one string joined with '|', in
    // the order check, read, handle, copy.
    platform::process::ChildResult r = platform::process::run_in_child(
        [&] {
          std::string read_error;
          const bool read = !read_tiff_page(file, 0, &read_error).empty();
          TiffReader reader;
          std::string handle_error = reader.open(file);
          // Reads only if opening worked, so the message of a failed open is kept.
          if (handle_error.empty()) reader.read_page(0, &handle_error);
          const std::string copy = copy_tiff_page(file, 0, dir / "copy.tif");
          return check_tiff_view(file, 400000000ull) + "|" + (read ? "" : read_error) + "|" + handle_error + "|" +
                 (fs::exists(dir / "copy.tif") ? copy : copy + "(no copy)");
        },
        o);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.why();
    // The child wrote to the real directory. A copy left there would hide the "(no copy)" mark in
    // the next round.
    fs::remove(dir / "copy.tif");
    std::vector<std::string> parts;
    // Splits at the bars and keeps empty pieces, so "|||" gives four empty strings. The piece
    // after the last bar is added before the loop ends.
    for (size_t at = 0;;) {
      const size_t bar = r.answer.find('|', at);
      parts.push_back(r.answer.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    ASSERT_EQ(parts.size(), 4u) << c.name;
    if (c.why.empty()) {
      // Only the sound file has to succeed in all four ways. For the strip that claims
      // 4,000,000,000 bytes, it is enough that the child finished within its limits, checked
      // above.
      if (std::string(c.name) == "sound") {
        EXPECT_EQ(parts[0], "") << c.name;
        EXPECT_EQ(parts[1], "") << c.name;
        EXPECT_EQ(parts[2], "") << c.name;
        EXPECT_EQ(parts[3], "") << c.name;
      }
      continue;  // a refusal of any kind, within the memory limit
    }
    // The same reason must come from all four ways, so none of them may skip the limits.
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_NE(parts[i].find(c.why), std::string::npos) << c.name << " #" << i << ": " << parts[i];
    EXPECT_NE(parts[3].find("(no copy)"), std::string::npos) << c.name;
  }
}

TEST(Transform, ThresholdKeepsStrokesSolid) {
  // Dark grey strokes on a light, uneven background: both methods must give
  // solid black strokes and clean paper (no dither dots).
  Bitmap page(400, 200, 8);
  // The paper brightens from 200 at the left to 249 at the right, while the stroke is an even 60.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) page.row(y)[x] = static_cast<uint8_t>(200 + x / 8);
  for (int y = 80; y < 120; ++y)
    for (int x = 50; x < 350; ++x) page.row(y)[x] = 60;
  page.set_resolution(300, 300);
  for (Threshold method : {Threshold::Otsu, Threshold::Adaptive}) {
    Bitmap bin = to_bilevel(page, method);
    ASSERT_EQ(bin.bits_per_pixel(), 1);
    EXPECT_EQ(bin.x_resolution(), 300);
    // Counts paper that turned black and stroke that turned white. A band four pixels wide just
    // inside the stroke's edge is not judged, since the methods may place the edge differently.
    // Fewer than 40 of the 80,000 pixels may be wrong.
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 400; ++x) {
        bool stroke = y >= 80 && y < 120 && x >= 50 && x < 350;
        bool inner = y >= 84 && y < 116 && x >= 54 && x < 346;
        bool black = bin.grey_at(x, y) == 0;
        if ((inner && !black) || (!stroke && black)) ++wrong;
      }
    EXPECT_LT(wrong, 40) << static_cast<int>(method);
  }
  // Colour input must be accepted too, here with the default method.
  Bitmap colour = to_rgb24(page);
  EXPECT_EQ(to_bilevel(colour).bits_per_pixel(), 1);
  // With a fixed limit of 100, the stroke at 60 turns black and the paper at (10, 10), 200 + 10 /
  // 8 = 201, turns white.
  EXPECT_EQ(to_bilevel_fixed(page, 100).grey_at(100, 100), 0);
  EXPECT_EQ(to_bilevel_fixed(page, 100).grey_at(10, 10), 255);
}

TEST(Transform, CropScaleAndPixKeepPixels) {
  for (int bpp : {1, 8, 24}) {
    SCOPED_TRACE(bpp);
    Bitmap page = pattern(101, 77, bpp, 2);
    // Through Leptonica and back unchanged, odd width included.
    PixPtr pix = to_pix(page);
    ASSERT_TRUE(pix);
    // from_pix gets a plain pointer, so the Pix stays with `pix`, which frees it at the end of the
    // round.
    Bitmap back = from_pix(pix.get());
    EXPECT_EQ(back, page);

    // Inclusive edges: 10..19 is ten pixels; clipped to the page.
    Bitmap c = crop(page, {10, 5, 19, 14});
    ASSERT_EQ(c.width(), 10);
    ASSERT_EQ(c.height(), 10);
    EXPECT_EQ(c.bits_per_pixel(), bpp);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) EXPECT_EQ(c.grey_at(x, y), page.grey_at(10 + x, 5 + y));
    // The right and bottom edges are pulled in to 100 and 76, leaving 90 to 100 and 70 to 76: 11 x
    // 7 pixels.
    Bitmap edge = crop(page, {90, 70, 500, 500});
    EXPECT_EQ(edge.width(), 11);
    EXPECT_EQ(edge.height(), 7);
    // A box wholly beside the page, and below it one whose right edge lies left of its left edge,
    // both give an empty bitmap.
    EXPECT_TRUE(crop(page, {200, 0, 300, 10}).empty());
    EXPECT_TRUE(crop(page, {20, 20, 10, 30}).empty());

    Bitmap s = scale(page, 2.0, 2.0);
    EXPECT_EQ(s.width(), 202);
    EXPECT_EQ(s.height(), 154);
    // Resolution grows with the pixel count, so the page keeps its physical size: 101 pixels at
    // 300 dpi are as wide as 202 at 600.
    EXPECT_EQ(s.x_resolution(), 600);
    EXPECT_EQ(s.grey_at(0, 0), 0);  // the frame survives
  }
}
