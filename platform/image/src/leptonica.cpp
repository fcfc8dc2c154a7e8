/*
 * Copies pages between the packed byte rows of Bitmap and the word-aligned rows of a PIX, in both
 * directions. Rows of 1 and 8 bits move byte by byte through a helper that hides the host's byte
 * order, as both sides use the same pixel values. Colour goes pixel by pixel through Leptonica's
 * own pack and unpack calls.
 */
#include "platform/image/leptonica.h"

#include <cmath>
#include <cstring>

namespace platform::image {

namespace {

// Leptonica keeps 1- and 8-bit rows in 32-bit words whose bytes are in
// big-endian order; on little-endian hosts the byte index is flipped.
inline uint8_t* pix_byte(l_uint32* line, size_t i) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Flipping the low two bits mirrors the index within its 4-byte word: 0 becomes 3, 1 becomes 2,
  // 5 becomes 6.
  return reinterpret_cast<uint8_t*>(line) + (i ^ 3);
#else
  return reinterpret_cast<uint8_t*>(line) + i;
#endif
}

}  // namespace

PixPtr to_pix(const Bitmap& b) {
  if (b.empty()) return nullptr;
  const int depth = b.bits_per_pixel() == 1 ? 1 : b.bits_per_pixel() == 8 ? 8 : 32;
  PixPtr pix(pixCreate(b.width(), b.height(), depth));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  for (int y = 0; y < b.height(); ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    const uint8_t* r = b.row(y);
    if (depth == 32) {
      const int step = b.bits_per_pixel() / 8;
      for (int x = 0; x < b.width(); ++x) {
        const uint8_t* p = r + static_cast<size_t>(x) * step;
        composeRGBPixel(p[0], p[1], p[2], line + x);
      }
    } else {
      for (size_t i = 0; i < b.stride(); ++i) *pix_byte(line, i) = r[i];
    }
  }
  pixSetResolution(pix.get(), static_cast<l_int32>(std::lround(b.x_resolution())),
                   static_cast<l_int32>(std::lround(b.y_resolution())));
  return pix;
}

Bitmap from_pix(PIX* src) {
  if (!src) return {};
  // Owns only the converted copies made here; the caller's PIX is not destroyed.
  PixPtr owned;
  PIX* pix = src;
  if (pixGetColormap(pix)) {
    owned.reset(pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC));
    pix = owned.get();
  }
  int d = pix ? pixGetDepth(pix) : 0;
  // The remaining depths, such as 2, 4 and 16 bits, have no Bitmap counterpart and go to 8-bit
  // grey.
  if (d != 1 && d != 8 && d != 32 && pix) {
    owned.reset(pixConvertTo8(pix, 0));
    pix = owned.get();
    d = 8;
  }
  if (!pix) return {};
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  Bitmap out(w, h, d == 32 ? 24 : d);
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (int y = 0; y < h; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    uint8_t* r = out.row(y);
    if (d == 32) {
      for (int x = 0; x < w; ++x) {
        l_int32 rr, gg, bb;
        extractRGBValues(line[x], &rr, &gg, &bb);
        r[3 * x] = static_cast<uint8_t>(rr);
        r[3 * x + 1] = static_cast<uint8_t>(gg);
        r[3 * x + 2] = static_cast<uint8_t>(bb);
      }
    } else {
      for (size_t i = 0; i < out.stride(); ++i) r[i] = *pix_byte(line, i);
      // Clears the bits past the width, which Bitmap keeps 0 and its equality compares: width 10
      // leaves 2 pixels in the last byte, so the mask is 0xC0.
      if (d == 1 && (w % 8)) r[out.stride() - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    }
  }
  out.set_resolution(pixGetXRes(pix), pixGetYRes(pix));
  return out;
}

}  // namespace platform::image
