#pragma once
// An in-memory page image.
//
// Pixel layout, row by row from the top, rows packed without padding:
//   1 bit:  8 pixels a byte, most significant bit first, 1 = black;
//   8 bits: grey, 0 = black, 255 = white;
//   24 bits: R, G, B bytes;
//   32 bits: R, G, B, A bytes (alpha is ignored by every consumer).
// Bits past the width in the last byte of a 1-bit row are kept 0.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::image {

class Bitmap {
 public:
  Bitmap() = default;
  // A white page of the given size and depth (1, 8, 24 or 32 bits).
  Bitmap(int width, int height, int bits_per_pixel);

  bool empty() const { return m_width <= 0 || m_height <= 0; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  int bits_per_pixel() const { return m_bpp; }
  size_t stride() const { return m_stride; }

  uint8_t* row(int y) { return m_data.data() + static_cast<size_t>(y) * m_stride; }
  const uint8_t* row(int y) const { return m_data.data() + static_cast<size_t>(y) * m_stride; }
  std::vector<uint8_t>& data() { return m_data; }
  const std::vector<uint8_t>& data() const { return m_data; }

  // Dots per inch; 0 when the source gave none.
  double x_resolution() const { return m_xres; }
  double y_resolution() const { return m_yres; }
  void set_resolution(double x, double y) {
    m_xres = x;
    m_yres = y;
  }

  // Grey value 0..255 of one pixel, whatever the depth (for tests and
  // simple consumers; not for whole-page loops).
  uint8_t grey_at(int x, int y) const;
  // Paints one pixel black or white.
  void set_black(int x, int y, bool black);

  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  int m_width = 0;
  int m_height = 0;
  int m_bpp = 0;
  size_t m_stride = 0;
  double m_xres = 0;
  double m_yres = 0;
  std::vector<uint8_t> m_data;
};

// The same page at 24 bits (32-bit pages lose their alpha; 1- and 8-bit
// pages become grey RGB).
Bitmap to_rgb24(const Bitmap& src);
// The same page as 8-bit grey (luminance).
Bitmap to_grey8(const Bitmap& src);

}  // namespace platform::image
