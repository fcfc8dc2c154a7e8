#pragma once
// Page transforms (Leptonica). Each returns a new bitmap; an empty one on
// failure. The resolution is carried over (scaled pages get scaled dpi).

#include "platform/image/bitmap.h"

namespace platform::image {

enum class Threshold {
  Otsu,      // one global threshold chosen from the page's histogram
  Adaptive,  // background levelled first: copes with uneven or tinted paper
};

// Makes a 1-bit page by thresholding. Error diffusion is never used: it
// breaks strokes into dots and ruins OCR. A 1-bit page is returned as is,
// and an 8-bit page of pure black and white keeps exactly its pixels.
// Adaptive falls back to Otsu where the background cannot be levelled.
Bitmap to_bilevel(const Bitmap& src, Threshold method = Threshold::Otsu);
// Fixed threshold: grey values below `level` become black.
Bitmap to_bilevel_fixed(const Bitmap& src, int level);

// Pixel rectangle with inclusive edges; clipped to the page. Empty result
// when the rectangle lies outside the page or is inverted.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Bitmap crop(const Bitmap& src, const Rect& rect);

// The page the way up its file says, for an orientation as TIFF and EXIF
// number them (1: rows from the top, columns from the left; 2-8 the
// mirrored and turned cases; 5-8 swap width and height and the two
// resolutions). Orientations out of 1..8 leave the page as it is.
Bitmap orient(const Bitmap& src, int orientation);

// Scales by the factors (1-bit pages stay 1-bit).
Bitmap scale(const Bitmap& src, double sx, double sy);

}  // namespace platform::image
