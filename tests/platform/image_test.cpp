// TIFF pages (libtiff) and page transforms (Leptonica).
#include <gtest/gtest.h>

#include <tiffio.h>

#include <fstream>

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
  Bitmap b(w, h, bpp);
  for (int x = 0; x < w; ++x) {
    b.set_black(x, 0, true);
    b.set_black(x, h - 1, true);
  }
  for (int y = 0; y < h; ++y) {
    b.set_black(0, y, true);
    b.set_black(w - 1, y, true);
    b.set_black(y * (w - 1) / (h - 1), y, true);
  }
  for (int m = 0; m < mark; ++m)
    for (int y = 4; y < 10; ++y)
      for (int x = 4 + m * 10; x < 10 + m * 10 && x < w; ++x) b.set_black(x, y, true);
  if (bpp >= 24) {
    // Some colour, so colour pages are not grey in disguise.
    for (int y = h / 2; y < h / 2 + 6; ++y)
      for (int x = 2; x < w / 2; ++x) {
        uint8_t* p = b.row(y) + static_cast<size_t>(x) * (bpp / 8);
        p[0] = 200;
        p[1] = 30;
        p[2] = 40;
      }
  } else if (bpp == 8) {
    for (int y = h / 2; y < h / 2 + 6; ++y)
      for (int x = 2; x < w / 2; ++x) b.row(y)[x] = 128;
  }
  b.set_resolution(300, 300);
  return b;
}

int max_difference(const Bitmap& a, const Bitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) worst = std::max(worst, std::abs(a.grey_at(x, y) - b.grey_at(x, y)));
  return worst;
}

}  // namespace

TEST(Tiff, TwoPageG4WithReversedFillOrderAt300Dpi) {
  TempDir dir;
  fs::path f = dir / "view.tif";
  PageFormat g4{Compression::CcittG4, FillOrder::LsbFirst};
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
  auto strip = [](const fs::path& file) {
    TIFF* t = TIFFOpen(file.c_str(), "r");
    std::vector<uint8_t> buf(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, buf.data(), static_cast<tmsize_t>(buf.size()));
    TIFFClose(t);
    return buf;
  };
  std::vector<uint8_t> reversed = strip(f), plain = strip(normal);
  ASSERT_EQ(reversed.size(), plain.size());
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
      fs::remove(f);
      Bitmap page = pattern(203, 157, c.bpp, 3);  // odd width: rows end mid-byte
      ASSERT_EQ(save_tiff_page(f, 0, page, {c.compression, order}), "");
      EXPECT_EQ(read_tiff_tag(f, 0, TIFFTAG_COMPRESSION), c.tag);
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
  for (int p = 0; p < 3; ++p) ASSERT_EQ(save_tiff_page(f, p, pattern(64, 48, 1, p + 1), g4), "");
  // A position within the file replaces that page, keeping the others.
  ASSERT_EQ(save_tiff_page(f, 1, pattern(64, 48, 8, 7), {Compression::PackBits}), "");
  ASSERT_EQ(tiff_page_count(f), 3);
  EXPECT_EQ(read_tiff_page(f, 0), pattern(64, 48, 1, 1));
  EXPECT_EQ(read_tiff_page(f, 1), pattern(64, 48, 8, 7));
  EXPECT_EQ(read_tiff_page(f, 2), pattern(64, 48, 1, 3));
  EXPECT_EQ(read_tiff_tag(f, 2, TIFFTAG_FILLORDER), FILLORDER_LSB2MSB);
  // A position past the end appends.
  ASSERT_EQ(save_tiff_page(f, 9, pattern(64, 48, 1, 4), g4), "");
  ASSERT_EQ(tiff_page_count(f), 4);
  EXPECT_EQ(read_tiff_page(f, 3), pattern(64, 48, 1, 4));
}

TEST(Tiff, CopyAndDeleteKeepPagesAsStored) {
  TempDir dir;
  fs::path src = dir / "src.tif", dst = dir / "dst.tif";
  ASSERT_EQ(save_tiff_page(src, 0, pattern(80, 60, 1, 1), {Compression::CcittG4, FillOrder::LsbFirst}), "");
  ASSERT_EQ(save_tiff_page(src, 1, pattern(80, 60, 24, 2), {Compression::Jpeg}), "");
  ASSERT_EQ(save_tiff_page(src, 2, pattern(80, 60, 8, 3), {Compression::Lzw}), "");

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
  EXPECT_EQ(read_tiff_page(dst, 1), read_tiff_page(src, 1));
  EXPECT_NE(delete_tiff_page(dst, 2), "");
  ASSERT_EQ(delete_tiff_page(dst, 0), "");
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
  write_file(dir / "header.tif", std::string("II*\0\x08\0\0\0\xff\xff", 10));
  std::string err;
  EXPECT_EQ(tiff_page_count(dir / "missing.tif", &err), -1);
  EXPECT_NE(err, "");
  EXPECT_EQ(tiff_page_count(dir / "junk.tif"), -1);
  for (const char* name : {"missing.tif", "junk.tif", "header.tif"}) {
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
  EXPECT_EQ(test_support::read_file(dir / "junk.tif"), std::string(500, '\x5a'));
}

namespace {

// A one-strip, uncompressed, little-endian TIFF of 262 bytes whose header
// claims what it likes; the strip (from byte 134 to the end) holds 128
// bytes whatever it claims. (An uncompressed single strip is cut into small
// ones by libtiff itself; a compressed one is not.)
std::string claimed_tiff(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, uint32_t strip_bytes,
                         uint16_t compression = 1) {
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
  const Entry entries[] = {{256, 4, width},   {257, 4, height},        {258, 3, bits},
                           {259, 3, compression}, {262, 3, samples >= 3 ? 2u : 1u}, {273, 4, 134},
                           {277, 3, samples}, {278, 4, height},        {279, 4, strip_bytes},
                           {284, 3, 1}};
  put16(std::size(entries));
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(1);
    if (e.type == 3) {
      put16(e.value);
      put16(0);
    } else {
      put32(e.value);
    }
  }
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
    platform::process::ChildResult r = platform::process::run_in_child(
        [&] {
          std::string read_error;
          const bool read = !read_tiff_page(file, 0, &read_error).empty();
          TiffReader reader;
          std::string handle_error = reader.open(file);
          if (handle_error.empty()) reader.read_page(0, &handle_error);
          const std::string copy = copy_tiff_page(file, 0, dir / "copy.tif");
          return check_tiff_view(file, 400000000ull) + "|" + (read ? "" : read_error) + "|" + handle_error + "|" +
                 (fs::exists(dir / "copy.tif") ? copy : copy + "(no copy)");
        },
        o);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.why();
    fs::remove(dir / "copy.tif");
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
      const size_t bar = r.answer.find('|', at);
      parts.push_back(r.answer.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    ASSERT_EQ(parts.size(), 4u) << c.name;
    if (c.why.empty()) {
      if (std::string(c.name) == "sound") {
        EXPECT_EQ(parts[0], "") << c.name;
        EXPECT_EQ(parts[1], "") << c.name;
        EXPECT_EQ(parts[2], "") << c.name;
        EXPECT_EQ(parts[3], "") << c.name;
      }
      continue;  // a refusal of any kind, within the memory limit
    }
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_NE(parts[i].find(c.why), std::string::npos) << c.name << " #" << i << ": " << parts[i];
    EXPECT_NE(parts[3].find("(no copy)"), std::string::npos) << c.name;
  }
}

TEST(Transform, ThresholdKeepsStrokesSolid) {
  // Dark grey strokes on a light, uneven background: both methods must give
  // solid black strokes and clean paper (no dither dots).
  Bitmap page(400, 200, 8);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) page.row(y)[x] = static_cast<uint8_t>(200 + x / 8);
  for (int y = 80; y < 120; ++y)
    for (int x = 50; x < 350; ++x) page.row(y)[x] = 60;
  page.set_resolution(300, 300);
  for (Threshold method : {Threshold::Otsu, Threshold::Adaptive}) {
    Bitmap bin = to_bilevel(page, method);
    ASSERT_EQ(bin.bits_per_pixel(), 1);
    EXPECT_EQ(bin.x_resolution(), 300);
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
  Bitmap colour = to_rgb24(page);
  EXPECT_EQ(to_bilevel(colour).bits_per_pixel(), 1);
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
    Bitmap back = from_pix(pix.get());
    EXPECT_EQ(back, page);

    // Inclusive edges: 10..19 is ten pixels; clipped to the page.
    Bitmap c = crop(page, {10, 5, 19, 14});
    ASSERT_EQ(c.width(), 10);
    ASSERT_EQ(c.height(), 10);
    EXPECT_EQ(c.bits_per_pixel(), bpp);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) EXPECT_EQ(c.grey_at(x, y), page.grey_at(10 + x, 5 + y));
    Bitmap edge = crop(page, {90, 70, 500, 500});
    EXPECT_EQ(edge.width(), 11);
    EXPECT_EQ(edge.height(), 7);
    EXPECT_TRUE(crop(page, {200, 0, 300, 10}).empty());
    EXPECT_TRUE(crop(page, {20, 20, 10, 30}).empty());

    Bitmap s = scale(page, 2.0, 2.0);
    EXPECT_EQ(s.width(), 202);
    EXPECT_EQ(s.height(), 154);
    EXPECT_EQ(s.x_resolution(), 600);
    EXPECT_EQ(s.grey_at(0, 0), 0);  // the frame survives
  }
}
