#pragma once
// Bridge between Bitmap and Leptonica's PIX, for layers that hand pages to
// Leptonica-based libraries (OCR, PDF writing).

#include <leptonica/allheaders.h>

#include <memory>

#include "platform/image/bitmap.h"

namespace platform::image {

struct PixDeleter {
  void operator()(PIX* p) const {
    if (p) pixDestroy(&p);
  }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// 1-bit pages become 1 bpp PIX (1 = black), 8-bit 8 bpp grey, 24/32-bit
// 32 bpp RGB. Resolution is carried over (rounded).
PixPtr to_pix(const Bitmap& bitmap);
// Any PIX (colour-mapped ones included) as a Bitmap of 1, 8 or 24 bits.
Bitmap from_pix(PIX* pix);

}  // namespace platform::image
