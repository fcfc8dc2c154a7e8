/*
 * Turns a page bitmap into UTF-8 text with GNU Ocrad in one call, after spreading the pixels out
 * to one byte apiece. Nothing is kept between calls: a fresh descriptor is opened, used and closed
 * for the page in hand. Failures go through one helper that fills `error` and yields an empty
 * string.
 */
#include "platform/ocr/ocrad_engine.h"

#include <ocradlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace platform::ocr {
using platform::image::Bitmap;

std::string OcradEngine::recognise(const Bitmap& page, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return std::string();
  };
  if (page.empty()) return fail("empty page");
  // Ocrad wants one byte a pixel: 0/1 bitmaps (1 = black) or greymaps.
  const bool bilevel = page.bits_per_pixel() == 1;
  const Bitmap grey = bilevel ? Bitmap() : platform::image::to_grey8(page);
  std::vector<unsigned char> pixels(static_cast<size_t>(page.width()) * page.height());
  for (int y = 0; y < page.height(); ++y) {
    unsigned char* d = pixels.data() + static_cast<size_t>(y) * page.width();
    if (bilevel) {
      const uint8_t* r = page.row(y);
      // Pixels are packed eight to a byte, leftmost in the high bit: x = 10 is in byte 1, shifted
      // right by 7 - 2 = 5.
      for (int x = 0; x < page.width(); ++x) d[x] = (r[x >> 3] >> (7 - (x & 7))) & 1;
    } else {
      const uint8_t* r = grey.row(y);
      std::copy_n(r, page.width(), d);
    }
  }
  OCRAD_Pixmap map{pixels.data(), page.height(), page.width(), bilevel ? OCRAD_bitmap : OCRAD_greymap};
  std::unique_ptr<OCRAD_Descriptor, int (*)(OCRAD_Descriptor*)> ocr(OCRAD_open(), OCRAD_close);
  // OCRAD_open can hand back a descriptor that already carries an error, so both the pointer and
  // its errno are checked.
  if (!ocr || OCRAD_get_errno(ocr.get()) != OCRAD_ok) return fail("Ocrad failed to start");
  OCRAD_set_utf8_format(ocr.get(), true);
  if (OCRAD_set_image(ocr.get(), &map, false) < 0) return fail("Ocrad refused the page");
  if (OCRAD_recognize(ocr.get(), true) < 0) return fail("Ocrad recognition failed");
  std::string text;
  const int blocks = OCRAD_result_blocks(ocr.get());
  for (int b = 0; b < blocks; ++b) {
    const int lines = OCRAD_result_lines(ocr.get(), b);
    for (int l = 0; l < lines; ++l) {
      const char* line = OCRAD_result_line(ocr.get(), b, l);
      if (line) text += line;
      if (text.empty() || text.back() != '\n') text += '\n';
    }
  }
  return text;
}

}  // namespace platform::ocr
