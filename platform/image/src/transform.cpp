#include "platform/image/transform.h"

#include <algorithm>

#include "platform/image/leptonica.h"

namespace platform::image {

namespace {

PixPtr grey_pix(const Bitmap& src) {
  PixPtr pix = to_pix(src);
  if (!pix) return nullptr;
  if (pixGetDepth(pix.get()) == 32) return PixPtr(pixConvertRGBToLuminance(pix.get()));
  return pix;
}

Bitmap finish(PIX* pix, const Bitmap& src) {
  Bitmap out = from_pix(pix);
  if (!out.empty()) out.set_resolution(src.x_resolution(), src.y_resolution());
  return out;
}

// The 1-bit page of an 8-bit page that holds nothing but black and white;
// empty when it holds any other grey.
Bitmap two_tone(const Bitmap& src) {
  if (src.bits_per_pixel() != 8) return {};
  const int w = src.width();
  Bitmap out(w, src.height(), 1);
  out.set_resolution(src.x_resolution(), src.y_resolution());
  for (int y = 0; y < src.height(); ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = out.row(y);
    uint8_t other = 0;  // (v + 1) & 0xFE is 0 for 0 and 255 only
    int x = 0;
    for (; x + 8 <= w; x += 8) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k) {
        other |= static_cast<uint8_t>((s[x + k] + 1) & 0xFE);
        byte = static_cast<uint8_t>(byte << 1 | (s[x + k] == 0));
      }
      d[x >> 3] = byte;
    }
    for (; x < w; ++x) {
      other |= static_cast<uint8_t>((s[x] + 1) & 0xFE);
      if (s[x] == 0) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    if (other) return {};
  }
  return out;
}

}  // namespace

Bitmap orient(const Bitmap& src, int orientation) {
  if (src.empty() || orientation <= 1 || orientation > 8) return src;
  PixPtr pix = to_pix(src);
  if (!pix) return {};
  PixPtr out;
  switch (orientation) {
    case 2: out.reset(pixFlipLR(nullptr, pix.get())); break;
    case 3: out.reset(pixRotate180(nullptr, pix.get())); break;
    case 4: out.reset(pixFlipTB(nullptr, pix.get())); break;
    case 5:  // rows run down the left side: the page transposed
      out.reset(pixRotate90(pix.get(), 1));
      if (out) out.reset(pixFlipLR(nullptr, out.get()));
      break;
    case 6: out.reset(pixRotate90(pix.get(), 1)); break;
    case 7:
      out.reset(pixRotate90(pix.get(), 1));
      if (out) out.reset(pixFlipTB(nullptr, out.get()));
      break;
    case 8: out.reset(pixRotate90(pix.get(), -1)); break;
  }
  Bitmap b = from_pix(out.get());
  if (b.empty()) return b;
  if (orientation >= 5)
    b.set_resolution(src.y_resolution(), src.x_resolution());
  else
    b.set_resolution(src.x_resolution(), src.y_resolution());
  return b;
}

Bitmap to_bilevel(const Bitmap& src, Threshold method) {
  if (src.empty()) return {};
  if (src.bits_per_pixel() == 1) return src;
  // A page already black on white keeps exactly its pixels (and needs no
  // levelling, which is the costly part).
  if (Bitmap page = two_tone(src); !page.empty()) return page;
  PixPtr grey = grey_pix(src);
  if (!grey) return {};
  PIX* bin = nullptr;
  if (method == Threshold::Adaptive) {
    // The background is levelled first, then one threshold applies: unlike
    // a purely local window this keeps large dark areas solid.
    bin = pixConvertTo1Adaptive(grey.get());
  }
  if (!bin) {
    // One tile over the whole page gives a single global Otsu threshold; it
    // is also the fallback where levelling fails.
    pixOtsuAdaptiveThreshold(grey.get(), src.width(), src.height(), 0, 0, 0.0f, nullptr, &bin);
  }
  PixPtr owned(bin);
  return finish(bin, src);
}

Bitmap to_bilevel_fixed(const Bitmap& src, int level) {
  if (src.empty()) return {};
  if (src.bits_per_pixel() == 1) return src;
  PixPtr grey = grey_pix(src);
  if (!grey) return {};
  PixPtr bin(pixThresholdToBinary(grey.get(), std::clamp(level, 0, 256)));
  return finish(bin.get(), src);
}

Bitmap crop(const Bitmap& src, const Rect& r) {
  if (src.empty()) return {};
  const int left = std::max(r.left, 0), top = std::max(r.top, 0);
  const int right = std::min(r.right, src.width() - 1), bottom = std::min(r.bottom, src.height() - 1);
  if (right < left || bottom < top) return {};
  const int w = right - left + 1, h = bottom - top + 1;
  const int bpp = src.bits_per_pixel();
  Bitmap out(w, h, bpp);
  out.set_resolution(src.x_resolution(), src.y_resolution());
  if (bpp == 1) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = src.row(top + y);
      for (int x = 0; x < w; ++x) {
        const int sx = left + x;
        if (s[sx >> 3] & (0x80 >> (sx & 7))) out.set_black(x, y, true);
      }
    }
  } else {
    const size_t bytes = static_cast<size_t>(bpp / 8);
    for (int y = 0; y < h; ++y)
      std::copy_n(src.row(top + y) + static_cast<size_t>(left) * bytes, static_cast<size_t>(w) * bytes,
                  out.row(y));
  }
  return out;
}

Bitmap scale(const Bitmap& src, double sx, double sy) {
  if (src.empty() || sx <= 0 || sy <= 0) return {};
  PixPtr pix = to_pix(src);
  if (!pix) return {};
  PixPtr scaled(pixScale(pix.get(), static_cast<l_float32>(sx), static_cast<l_float32>(sy)));
  Bitmap out = from_pix(scaled.get());
  if (!out.empty()) out.set_resolution(src.x_resolution() * sx, src.y_resolution() * sy);
  return out;
}

}  // namespace platform::image
