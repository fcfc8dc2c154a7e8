// Image files other than TIFF: ImageMagick's coders and the EMF road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "orientation_marks.h"
#include "platform/image/loader.h"
#include "platform/image/tiff.h"
#include "platform/ocr/tesseract_engine.h"
#include "platform/process/process.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::image;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Draws a test page whose black bar is 8 * mark pixels wide, so pages with different marks can be
// told apart. Mark 3 fills columns 5 to 28; a mark above 7 would run past the 61 columns. The odd
// width leaves unused bits at the end of a 1-bit row, and the diagonal shows up rows that are
// shifted or out of order.
Bitmap sample(int bpp, int mark) {
  Bitmap b(61, 43, bpp);
  for (int y = 5; y < 20; ++y)
    for (int x = 5; x < 5 + 8 * mark; ++x) b.set_black(x, y, true);
  for (int y = 0; y < 43; ++y) b.set_black(y, y, true);
  // Mid-grey and, below, a colour with three different channel values: a loader that reduces the
  // page to black and white, or swaps channels, changes these pixels.
  if (bpp == 8)
    for (int x = 30; x < 60; ++x) b.row(30)[x] = 128;
  if (bpp == 24)
    for (int x = 30; x < 60; ++x) {
      uint8_t* p = b.row(30) + 3 * x;
      p[0] = 220, p[1] = 40, p[2] = 10;
    }
  b.set_resolution(200, 200);
  return b;
}

// Low byte first whatever the host's byte order, as BMP, WMF and EMF want it: 0x0300 becomes 00
// 03.
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
// The low half goes first, so 0x9AC6CDD7 is written as D7 CD C6 9A.
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// A 32-bit BMP with BI_BITFIELDS masks, as some scanners write them.
std::string bitfield_bmp(int w, int h) {
  std::string px;
  for (int y = h - 1; y >= 0; --y)  // bottom-up
    for (int x = 0; x < w; ++x) {
      // Red left half, blue right half; layout per the masks below (BGRX).
      uint32_t v = x < w / 2 ? 0x00FF0000u : 0x000000FFu;
      // Four bytes a pixel keep each row at a multiple of four, so no row padding is needed.
      put32(px, v);
    }
  std::string info;
  // The size field covers the 40-byte header alone. The three masks follow it, which makes `info`
  // 52 bytes long and puts the pixels at offset 14 + 52 = 66.
  put32(info, 40);
  put32(info, static_cast<uint32_t>(w));
  put32(info, static_cast<uint32_t>(h));
  put16(info, 1);
  put16(info, 32);
  put32(info, 3);  // BI_BITFIELDS
  put32(info, static_cast<uint32_t>(px.size()));
  // Pixels per metre, about 72 dpi.
  put32(info, 2835);
  put32(info, 2835);
  put32(info, 0);
  put32(info, 0);
  put32(info, 0x00FF0000);  // red mask
  put32(info, 0x0000FF00);  // green
  put32(info, 0x000000FF);  // blue
  std::string file = "BM";
  put32(file, static_cast<uint32_t>(14 + info.size() + px.size()));
  put32(file, 0);
  put32(file, static_cast<uint32_t>(14 + info.size()));
  return file + info + px;
}

// A placeable WMF one inch square with two black squares, near the top-left
// and near the bottom-right corners.
std::string small_wmf() {
  std::string s;
  put32(s, 0x9AC6CDD7);
  put16(s, 0);
  // The bounding box as left, top, right, bottom. 1000 units at 1000 units per inch make the
  // square inch.
  for (uint16_t v : {0, 0, 1000, 1000}) put16(s, v);
  put16(s, 1000);  // units per inch
  put32(s, 0);
  uint16_t sum = 0;
  // The checksum is the XOR of the ten 16-bit words written so far, so it has to be taken before
  // anything else is appended. The casts to uint8_t stop a byte such as 0xD7 from being
  // sign-extended into the upper half.
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(static_cast<uint8_t>(s[i]) | static_cast<uint8_t>(s[i + 1]) << 8);
  put16(s, sum);
  std::string body;
  // Appends one record. Its length counts 16-bit words, including two for the length itself and
  // one for the function number, so a RECTANGLE with four parameters is 7 words.
  auto rec = [&](uint16_t fn, std::initializer_list<uint16_t> params) {
    put32(body, static_cast<uint32_t>(3 + params.size()));
    put16(body, fn);
    for (uint16_t p : params) put16(body, p);
  };
  rec(0x020B, {0, 0});          // SETWINDOWORG
  rec(0x020C, {1000, 1000});    // SETWINDOWEXT
  rec(0x02FC, {0, 0, 0, 0});    // CREATEBRUSHINDIRECT solid black
  // The brush is the first object created, so it has index 0.
  rec(0x012D, {0});             // SELECTOBJECT
  rec(0x041B, {300, 300, 100, 100});  // RECTANGLE bottom, right, top, left
  rec(0x041B, {900, 900, 700, 700});
  rec(0x0000, {});              // EOF
  std::string head;
  put16(head, 1);
  // Header length in words, that is 18 bytes.
  put16(head, 9);
  put16(head, 0x0300);
  // File length in words, without the 22-byte placeable header in `s`.
  put32(head, static_cast<uint32_t>((18 + body.size()) / 2));
  // One object slot, for the brush, and then the longest record in words: 7, for the brush and the
  // rectangles. A longer record added above would need a larger figure here.
  put16(head, 1);
  put32(head, 7);
  put16(head, 0);
  return s + head + body;
}

// The same drawing as an EMF.
std::string small_emf() {
  std::string recs;
  put32(recs, 37);  // SELECTOBJECT
  put32(recs, 12);
  // Stock objects have the high bit set and need no create record, so the header below counts one
  // handle only, the reserved entry 0.
  put32(recs, 0x80000004);  // stock black brush
  // Squares from 10 to 30 and from 70 to 90 on a frame of 100 units, in the same proportions as in
  // the WMF.
  for (uint32_t at : {10u, 70u}) {
    put32(recs, 43);  // RECTANGLE
    put32(recs, 24);
    for (uint32_t v : {at, at, at + 20, at + 20}) put32(recs, v);
  }
  put32(recs, 14);  // EOF
  put32(recs, 20);
  put32(recs, 0);
  // Offset of the palette entries, of which there are none; the last field repeats the record's
  // own size of 20.
  put32(recs, 16);
  put32(recs, 20);
  std::string h;
  put32(h, 1);
  put32(h, 88);
  for (uint32_t v : {0u, 0u, 99u, 99u}) put32(h, v);      // bounds, device units
  // 2540 hundredths of a millimetre are 25.4 mm, one inch.
  for (uint32_t v : {0u, 0u, 2540u, 2540u}) put32(h, v);  // frame, 0.01 mm
  put32(h, 0x464D4520);
  put32(h, 0x10000);
  // Whole file in bytes: 88 for this header, 12 for the brush, 2 * 24 for the rectangles and 20
  // for the end, 168 in all. The 5 after it counts the records, this header included. Both must
  // follow any change to `recs`.
  put32(h, static_cast<uint32_t>(88 + recs.size()));
  put32(h, 5);
  put16(h, 1);
  put16(h, 0);
  put32(h, 0);
  put32(h, 0);
  put32(h, 0);
  put32(h, 100);  // device pixels
  put32(h, 100);
  put32(h, 25);   // device millimetres
  put32(h, 25);
  return h + recs;
}

// Both squares drawn, paper between them. (ImageMagick fits a WMF's
// drawing to the image; the EMF road keeps the frame: at a fifth and four
// fifths of the way across, both land inside the squares.)
void expect_squares_drawn(const Bitmap& b) {
  ASSERT_FALSE(b.empty());
  // With the WMF's drawing (100 to 900) stretched over the image, the squares cover the first and
  // last quarter, so 20% and 80% fall inside. In the EMF those points are units 20 and 80, inside
  // 10 to 30 and 70 to 90.
  EXPECT_LT(b.grey_at(b.width() / 5, b.height() / 5), 100);
  EXPECT_LT(b.grey_at(b.width() * 4 / 5, b.height() * 4 / 5), 100);
  EXPECT_GT(b.grey_at(b.width() / 2, b.height() / 2), 200);
  // The top-right corner must stay paper, so an image filled black all over, or one with a bar
  // across the top, fails.
  EXPECT_GT(b.grey_at(b.width() * 4 / 5, b.height() / 5), 200);
}

}  // namespace

TEST(ImageFormats, WrittenFilesLoadBack) {
  struct Case {
    const char* format;
    int bpp;
    bool exact;
  };
  // JPEG is lossy, so it alone is not compared pixel by pixel.
  const Case cases[] = {{"PCX", 1, true}, {"PCX", 24, true}, {"BMP", 1, true}, {"BMP", 8, true},
                        {"BMP", 24, true}, {"PNG", 8, true},  {"PNG", 24, true}, {"TGA", 24, true},
                        {"GIF", 1, true}, {"JPEG", 24, false}, {"CALS", 1, true}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.bpp);
    Bitmap page = sample(c.bpp, 3);
    // The format name doubles as the file's extension.
    fs::path f = dir / (std::string("page.") + c.format);
    ASSERT_EQ(write_image(f, {page}, c.format), "");
    EXPECT_EQ(image_count(f), 1);
    std::string err;
    Bitmap back = load_image(f, 0, &err);
    ASSERT_FALSE(back.empty()) << err;
    EXPECT_EQ(back.width(), page.width());
    EXPECT_EQ(back.height(), page.height());
    if (c.exact) {
      EXPECT_EQ(back.bits_per_pixel(), c.bpp);
      int differ = 0;
      // Differences are counted and checked once, so a bad load gives one failure and not
      // thousands.
      for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) differ += back.grey_at(x, y) != page.grey_at(x, y);
      EXPECT_EQ(differ, 0);
    } else {
      // (7, 7) lies inside the bar of mark 3 and (50, 10) on bare paper; the wide bounds leave
      // room for JPEG's losses.
      EXPECT_LT(back.grey_at(7, 7), 60);
      EXPECT_GT(back.grey_at(50, 10), 200);
    }
  }
}

TEST(ImageFormats, DcxImagesByIndex) {
  TempDir dir;
  fs::path f = dir / "fax.dcx";
  // Bars of 8, 16 and 24 pixels, so an image returned for the wrong index does not match.
  ASSERT_EQ(write_image(f, {sample(1, 1), sample(1, 2), sample(1, 3)}, "DCX"), "");
  EXPECT_EQ(image_count(f), 3);
  for (int i = 0; i < 3; ++i) {
    Bitmap b = load_image(f, i);
    ASSERT_FALSE(b.empty()) << i;
    Bitmap want = sample(1, i + 1);
    want.set_resolution(b.x_resolution(), b.y_resolution());
    int differ = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x) differ += b.grey_at(x, y) != want.grey_at(x, y);
    EXPECT_EQ(differ, 0) << i;
    EXPECT_EQ(b.bits_per_pixel(), 1) << i;
  }
  // Indexes count from 0, so 3 is one past the last image and gives an empty bitmap.
  EXPECT_TRUE(load_image(f, 3).empty());
  // TIFF pages count and load through the same calls.
  fs::path tif = dir / "v.tif";
  ASSERT_EQ(save_tiff_page(tif, 0, sample(1, 1), {Compression::CcittG4}), "");
  // The two pages differ in depth, so the 8 bits read below prove that index 1 gave the second
  // page.
  ASSERT_EQ(save_tiff_page(tif, 1, sample(8, 2), {Compression::Lzw}), "");
  EXPECT_EQ(image_count(tif), 2);
  EXPECT_EQ(load_image(tif, 1).bits_per_pixel(), 8);
}

TEST(ImageFormats, ThirtyTwoBitBitfieldBmpBecomes24Bits) {
  TempDir dir;
  fs::path f = dir / "scan.bmp";
  write_file(f, bitfield_bmp(40, 20));
  std::string err;
  Bitmap b = load_image(f, 0, &err);
  ASSERT_FALSE(b.empty()) << err;
  EXPECT_EQ(b.bits_per_pixel(), 24);
  // Columns 5 and 35 lie on either side of the colour change at column 20. The bitmap holds red
  // first, while the file stores blue first, so the masks must have been applied.
  const uint8_t* left = b.row(10) + 3 * 5;
  const uint8_t* right = b.row(10) + 3 * 35;
  EXPECT_EQ((std::vector<int>{left[0], left[1], left[2]}), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ((std::vector<int>{right[0], right[1], right[2]}), (std::vector<int>{0, 0, 255}));
}

TEST(ImageFormats, Metafiles) {
  TempDir dir;
  write_file(dir / "drawing.wmf", small_wmf());
  write_file(dir / "drawing.emf", small_emf());
  for (const char* name : {"drawing.wmf", "drawing.emf"}) {
    SCOPED_TRACE(name);
    std::string err;
    // A metafile counts as a single image.
    EXPECT_EQ(image_count(dir / name), 1);
    Bitmap b = load_image(dir / name, 0, &err);
    EXPECT_EQ(err, "");
    expect_squares_drawn(b);
  }
}

TEST(ImageFormats, EmfExportedByAnOfficeProgramKeepsItsSizeAndText) {
  // A drawing 120 mm by 30 mm with a line of text, exported by LibreOffice
  // as the EMF a Windows program would write.
  TempDir dir;
  write_file(dir / "drawing.svg",
             "<svg xmlns='http://www.w3.org/2000/svg' width='120mm' height='30mm' viewBox='0 0 1200 300'>"
             "<rect x='0' y='0' width='1200' height='300' fill='white'/>"
             "<text x='100' y='180' font-family='DejaVu Sans' font-size='60'>Drawing 4711</text></svg>");
  platform::process::Options o;
  o.timeout = std::chrono::seconds(120);
  // HOME and the profile both lie in the temporary folder, so the run neither depends on the
  // user's own LibreOffice settings nor changes them.
  o.env = {{"HOME", dir.path().string()}};
  auto r = platform::process::run({"soffice", "--headless", "--norestore",
                                   "-env:UserInstallation=file://" + (dir / "profile").string(), "--convert-to",
                                   "emf", "--outdir", dir.path().string(), (dir / "drawing.svg").string()},
                                  o);
  // The run is judged by the file it leaves; its output is shown only if that is missing.
  ASSERT_TRUE(fs::exists(dir / "drawing.emf")) << r.out << r.err;
  const std::string emf = read_file(dir / "drawing.emf");
  // The frame is read from bytes 24 to 39 of the header, so 40 bytes must be there before le32 is
  // used.
  ASSERT_GE(emf.size(), 40u);
  auto le32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, emf.data() + at, 4);
    return v;
  };
  // The view is the header's frame at 300 dpi.
  const int want_w = static_cast<int>(std::lround((le32(32) - le32(24)) / 100.0 / 25.4 * 300));
  const int want_h = static_cast<int>(std::lround((le32(36) - le32(28)) / 100.0 / 25.4 * 300));
  // About 85 mm at 300 dpi. It makes sure the export has a sensible frame, since the sizes
  // compared below come from that same header.
  ASSERT_GT(want_w, 1000);
  std::string err;
  Bitmap b = load_image(dir / "drawing.emf", 0, &err);
  ASSERT_FALSE(b.empty()) << err;
  EXPECT_EQ(b.width(), want_w);
  EXPECT_EQ(b.height(), want_h);
  EXPECT_EQ(b.x_resolution(), 300);
  platform::ocr::TesseractEngine ocr;
  ASSERT_EQ(ocr.init(), "");
  const std::string text = ocr.recognise(b);
  EXPECT_NE(text.find("Drawing 4711"), std::string::npos) << text;
}

TEST(ImageFormats, DamagedFilesAndNamesThatLookLikeCommands) {
  TempDir dir;
  ASSERT_EQ(write_image(dir / "good.png", {sample(24, 2)}, "PNG"), "");
  std::string png = read_file(dir / "good.png");
  write_file(dir / "cut.png", png.substr(0, png.size() / 3));
  // 0x0A is the byte a PCX file starts with, so this junk can pass for a PCX by its first byte.
  write_file(dir / "junk.pcx", std::string(2000, '\x0a'));
  write_file(dir / "empty.bmp", "");
  for (const char* name : {"cut.png", "junk.pcx", "empty.bmp", "missing.jpg"}) {
    // A fresh string for each file, so a message from the file before cannot satisfy the check.
    std::string err;
    EXPECT_TRUE(load_image(dir / name, 0, &err).empty()) << name;
    EXPECT_NE(err, "") << name;
  }
  // The name is never read as a coder prefix or a frame selection.
  fs::path odd = dir / "msl:page[3].png";
  // To ImageMagick "msl:" names a coder and "[3]" picks the fourth frame. Read that way the load
  // would fail; taken as a plain name it gives the 61-pixel-wide page.
  fs::copy_file(dir / "good.png", odd);
  EXPECT_EQ(load_image(odd, 0).width(), 61);
}

namespace {

// Runs ImageMagick's own program; the fixture comes from outside our code.
void magick(std::vector<std::string> args) {
  args.insert(args.begin(), "convert");
  auto r = platform::process::run(args);
  ASSERT_TRUE(r.ok()) << r.err;
}

// A JPEG 80x60: red on the left half, white on the right.
std::vector<std::string> red_left() {
  // Holds the drawing arguments only; the caller adds any further options and then the output
  // file. The rectangle includes its end corner, so red covers columns 0 to 39.
  return {"-size", "80x60", "xc:white", "-fill", "red", "-draw", "rectangle 0,0 39,59"};
}

void expect_red_left(const Bitmap& b) {
  ASSERT_FALSE(b.empty());
  ASSERT_EQ(b.bits_per_pixel(), 24);
  // Columns 10 and 70 are well away from the edge at column 40, where JPEG compression blurs the
  // colours.
  const uint8_t* left = b.row(30) + 3 * 10;
  const uint8_t* right = b.row(30) + 3 * 70;
  EXPECT_GE(left[0], 200);
  EXPECT_LE(left[1], 60);
  EXPECT_LE(left[2], 60);
  for (int c = 0; c < 3; ++c) EXPECT_GE(right[c], 230) << c;
}

// A CMYK JPEG written with libjpeg: without the Adobe marker, plain ink
// amounts (0 for none); or as Photoshop writes them, YCCK-coded with the
// Adobe marker and inverted ink amounts (255 for none).
std::string cmyk_jpeg(bool photoshop) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 80;
  c.image_height = 60;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  // The order matters: jpeg_set_defaults reads in_color_space and picks a file colour space, which
  // this call replaces. This call in turn sets the Adobe marker flag, so the flag has to be given
  // its value afterwards.
  jpeg_set_colorspace(&c, photoshop ? JCS_YCCK : JCS_CMYK);
  c.write_Adobe_marker = photoshop ? TRUE : FALSE;
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(80 * 4);
  for (int x = 0; x < 80; ++x) {
    unsigned char* p = row.data() + 4 * x;
    // Plain amounts are 0, 255, 255, 0 for red and four zeros for white. Inverted for the
    // Photoshop kind, red becomes 255, 0, 0, 255 and white four times 255.
    p[0] = 0, p[1] = p[2] = x < 40 ? 255 : 0, p[3] = 0;  // magenta + yellow = red
    if (photoshop)
      for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(255 - p[k]);
  }
  // libjpeg advances next_scanline itself; the same row is written 60 times.
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocated the buffer, and jpeg_destroy_compress does not release it. The bytes
  // are copied first and the buffer is then freed here. `size` is final only after
  // jpeg_finish_compress.
  std::string bytes(reinterpret_cast<char*>(out), size);
  free(out);
  return bytes;
}

// The JPEG with an EXIF segment holding only the orientation, right after
// its start marker (as cameras write it).
std::string with_exif_orientation(const std::string& jpeg, int orientation) {
  // The lengths are given because these literals contain zero bytes, at which a plain conversion
  // to std::string would stop. MM means high byte first, and the closing 8 is the offset of the
  // directory that follows.
  std::string tiff = std::string("MM\0*\0\0\0\x08", 8);
  tiff += std::string("\0\x01", 2);                                    // one entry
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);                  // Orientation, SHORT, 1
  // A SHORT fills the first two bytes of the four-byte value field, so orientation 6 is 00 06 00
  // 00.
  tiff += std::string("\0", 1) + static_cast<char>(orientation) + std::string("\0\0", 2);
  tiff += std::string("\0\0\0\0", 4);                                  // no next IFD
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment's length includes its own two bytes but not the marker: 6 + 26 + 2 = 34,
  // written high byte first.
  const size_t len = body.size() + 2;
  std::string app1 = "\xFF\xE1";
  app1 += static_cast<char>(len >> 8);
  app1 += static_cast<char>(len & 0xFF);
  return jpeg.substr(0, 2) + app1 + body + jpeg.substr(2);
}

}  // namespace

TEST(ImageFormats, CmykJpegsBecomeRgb) {
  TempDir dir;
  // ImageMagick writes CMYK JPEGs the way Photoshop does: an Adobe marker
  // and inverted ink amounts.
  std::vector<std::string> args = red_left();
  args.insert(args.end(), {"-colorspace", "CMYK", (dir / "adobe.jpg").string()});
  magick(args);
  // Checks the fixture itself: without the marker this file would not test the inverted case.
  ASSERT_NE(read_file(dir / "adobe.jpg").find("Adobe"), std::string::npos);
  write_file(dir / "plain.jpg", cmyk_jpeg(false));
  write_file(dir / "ycck.jpg", cmyk_jpeg(true));
  for (const char* name : {"adobe.jpg", "plain.jpg", "ycck.jpg"}) {
    SCOPED_TRACE(name);
    std::string err;
    const Bitmap b = load_image(dir / name, 0, &err);
    // Each file must load without a message too. Ink amounts read the wrong way round would turn
    // the white half dark and fail the colour check.
    EXPECT_EQ(err, "");
    expect_red_left(b);
  }
}

TEST(ImageFormats, JpegWithExtraneousBytesLoadsButCutOneIsRefused) {
  TempDir dir;
  std::vector<std::string> args = red_left();
  args.push_back((dir / "good.jpg").string());
  magick(args);
  const std::string good = read_file(dir / "good.jpg");
  ASSERT_EQ(good.substr(good.size() - 2), "\xFF\xD9");
  // Bytes between the last scan and its end marker: libjpeg warns about
  // them, every viewer shows the picture whole.
  const size_t scan = good.rfind("\xFF\xDA");
  write_file(dir / "before_scan.jpg", good.substr(0, scan) + std::string("\x12\x34\x56", 3) + good.substr(scan));
  // The explicit length is needed, as these three bytes begin with a zero.
  write_file(dir / "before_end.jpg", good.substr(0, good.size() - 2) + std::string("\x00\x11\x22", 3) + "\xFF\xD9");
  // Here picture data and the end marker are missing, so an empty bitmap and a message are
  // expected instead of a partly filled page.
  write_file(dir / "cut.jpg", good.substr(0, good.size() * 2 / 3));
  std::string err;
  for (const char* name : {"before_scan.jpg", "before_end.jpg"}) {
    SCOPED_TRACE(name);
    expect_red_left(load_image(dir / name, 0, &err));
    EXPECT_EQ(err, "");
  }
  EXPECT_TRUE(load_image(dir / "cut.jpg", 0, &err).empty());
  EXPECT_NE(err, "");
}

TEST(ImageFormats, JpegTurnedTheWayItsExifOrientationSays) {
  TempDir dir;
  // A 16-pixel mark at the top left and a 6-pixel one at the top right: their different sizes tell
  // a mirrored page from a turned one. The sides and the two resolutions differ as well, so an
  // exchange of the axes shows.
  magick({"-size", "64x40", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 15,15", "-draw",
          "rectangle 58,0 63,5", "-density", "200x100", "-units", "PixelsPerInch", (dir / "plain.jpg").string()});
  const std::string plain = read_file(dir / "plain.jpg");
  for (const auto& c : orientation_marks::kCases) {
    SCOPED_TRACE(c.orientation);
    const fs::path file = dir / ("o" + std::to_string(c.orientation) + ".jpg");
    write_file(file, with_exif_orientation(plain, c.orientation));
    std::string err;
    const Bitmap b = load_image(file, 0, &err);
    ASSERT_FALSE(b.empty()) << err;
    EXPECT_EQ(b.width(), c.swapped ? 40 : 64);
    EXPECT_EQ(orientation_marks::where(b), c.marks);
    // When width and height change places the resolutions must too: 200 across becomes 100.
    EXPECT_NEAR(b.x_resolution(), c.swapped ? 100 : 200, 0.5);
  }
}

TEST(ImageFormats, PngResolutionWithoutUnitIsNoResolution) {
  TempDir dir;
  struct Case {
    const char* units;
    // PNG can only state a resolution per metre or none at all. 150 per centimetre is 381 dpi;
    // with no unit the 150 must be dropped, giving 0.
    double dpi;
  } cases[] = {{"Undefined", 0}, {"PixelsPerInch", 150}, {"PixelsPerCentimeter", 150 * 2.54}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    const fs::path file = dir / (std::string(c.units) + ".png");
    magick({"-size", "20x20", "xc:white", "-units", c.units, "-density", "150", file.string()});
    const Bitmap b = load_image(file, 0);
    ASSERT_FALSE(b.empty());
    // PNG holds whole pixels per metre, so 150 dpi comes back as about 150.01.
    EXPECT_NEAR(b.x_resolution(), c.dpi, 0.5);
    EXPECT_NEAR(b.y_resolution(), c.dpi, 0.5);
  }
}

TEST(ImageFormats, OneBitBmpWithAByteTooManyLoadsButCutOneIsRefused) {
  TempDir dir;
  magick({"-size", "64x40", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 15,15", "-type", "bilevel",
          (dir / "good.bmp").string()});
  const std::string good = read_file(dir / "good.bmp");
  const Bitmap want = load_image(dir / "good.bmp", 0);
  ASSERT_EQ(want.bits_per_pixel(), 1);
  // One byte after the pixel data must change nothing: the result is compared with the whole
  // bitmap loaded from the good file.
  write_file(dir / "long.bmp", good + std::string(1, '\0'));
  // A row of 64 one-bit pixels takes 8 bytes, so 20 bytes less leave two and a half rows missing.
  write_file(dir / "cut.bmp", good.substr(0, good.size() - 20));
  std::string err;
  EXPECT_EQ(image_count(dir / "long.bmp"), 1);
  EXPECT_EQ(load_image(dir / "long.bmp", 0, &err), want) << err;
  EXPECT_TRUE(load_image(dir / "cut.bmp", 0, &err).empty());
  EXPECT_NE(err, "");
}

TEST(ImageFormats, ImageTooLargeForTheImageLibraryIsRefusedWithItsSize) {
  // White pages from Ghostscript: one wider than ImageMagick takes, one
  // beyond the memory and disk it may use.
  TempDir dir;
  struct Case {
    const char* name;
    const char* size;
    const char* says;
  } cases[] = {
      {"wide.png", "20000x100", "its image of 20000 x 100 pixels is more than the image library may hold"},
      {"poster.png", "12000x12000", "its image of 12000 x 12000 pixels is more than the image library may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    // -g gives the page size in pixels, so the files have exactly the sizes that the messages must
    // name.
    auto r = platform::process::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r72",
                                     std::string("-g") + c.size, "-sOutputFile=" + file.string(), "-c", "showpage"});
    ASSERT_TRUE(r.ok()) << r.err;
    std::string err;
    EXPECT_TRUE(load_image(file, 0, &err).empty());
    // Many failures give an empty bitmap; the text shows that the size was the reason.
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}
