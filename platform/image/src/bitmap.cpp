/*
 * Holds the pixels of a page and converts any supported depth to 24-bit colour or 8-bit grey. The
 * constructor fixes the row stride and paints the page white, and the pixel access and conversions
 * rely on that layout. The converters return a new bitmap of the same size, carry the resolution
 * over and leave the source untouched.
 */
#include "platform/image/bitmap.h"

#include <stdexcept>

namespace platform::image {

Bitmap::Bitmap(int width, int height, int bits_per_pixel)
    : m_width(width), m_height(height), m_bpp(bits_per_pixel) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("bitmap size must be positive");
  if (bits_per_pixel != 1 && bits_per_pixel != 8 && bits_per_pixel != 24 && bits_per_pixel != 32)
    throw std::invalid_argument("bitmap depth must be 1, 8, 24 or 32");
  // Bits are rounded up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2 bytes, at 24 bits
  // (240 + 7) / 8 = 30.
  m_stride = (static_cast<size_t>(width) * static_cast<size_t>(bits_per_pixel) + 7) / 8;
  // White is 0 at 1 bit but 255 per sample otherwise, which also makes 32-bit pages opaque.
  m_data.assign(m_stride * static_cast<size_t>(height), bits_per_pixel == 1 ? 0x00 : 0xFF);
}

// x and y are not checked, so the caller must keep them inside the page.
uint8_t Bitmap::grey_at(int x, int y) const {
  const uint8_t* r = row(y);
  switch (m_bpp) {
    case 1:
      return (r[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
    case 8:
      return r[x];
    default: {
      const uint8_t* p = r + static_cast<size_t>(x) * (m_bpp / 8);
      // The weights add up to 1000 and the 500 rounds, so white stays 255 and pure red gives 76745
      // / 1000 = 76.
      return static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
    }
  }
}

void Bitmap::set_black(int x, int y, bool black) {
  uint8_t* r = row(y);
  switch (m_bpp) {
    case 1:
      if (black)
        r[x >> 3] = static_cast<uint8_t>(r[x >> 3] | (0x80 >> (x & 7)));
      else
        r[x >> 3] = static_cast<uint8_t>(r[x >> 3] & ~(0x80 >> (x & 7)));
      break;
    case 8:
      r[x] = black ? 0 : 255;
      break;
    default: {
      uint8_t* p = r + static_cast<size_t>(x) * (m_bpp / 8);
      p[0] = p[1] = p[2] = black ? 0 : 255;
    }
  }
}

Bitmap to_rgb24(const Bitmap& src) {
  if (src.empty()) return {};
  if (src.bits_per_pixel() == 24) return src;
  Bitmap out(src.width(), src.height(), 24);
  out.set_resolution(src.x_resolution(), src.y_resolution());
  for (int y = 0; y < src.height(); ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = out.row(y);
    for (int x = 0; x < src.width(); ++x, d += 3) {
      switch (src.bits_per_pixel()) {
        case 32:
          d[0] = s[4 * x];
          d[1] = s[4 * x + 1];
          d[2] = s[4 * x + 2];
          break;
        case 8:
          d[0] = d[1] = d[2] = s[x];
          break;
        default:
          d[0] = d[1] = d[2] = (s[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
      }
    }
  }
  return out;
}

Bitmap to_grey8(const Bitmap& src) {
  if (src.empty()) return {};
  if (src.bits_per_pixel() == 8) return src;
  Bitmap out(src.width(), src.height(), 8);
  out.set_resolution(src.x_resolution(), src.y_resolution());
  for (int y = 0; y < src.height(); ++y) {
    uint8_t* d = out.row(y);
    for (int x = 0; x < src.width(); ++x) d[x] = src.grey_at(x, y);
  }
  return out;
}

}  // namespace platform::image
