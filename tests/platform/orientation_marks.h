#pragma once
// A page that shows which way up it was read: a big black square in the
// stored page's first corner (row 0, column 0) and a small one at the end of
// its first row. Where each lands once the page is turned says which of the
// eight TIFF/EXIF orientations the reader applied.

#include <string>

#include "platform/image/bitmap.h"

namespace orientation_marks {

constexpr int kWidth = 64, kHeight = 40, kBig = 16, kSmall = 6;

inline platform::image::Bitmap stored_page(int bpp) {
  platform::image::Bitmap b(kWidth, kHeight, bpp);
  for (int y = 0; y < kBig; ++y)
    for (int x = 0; x < kBig; ++x) b.set_black(x, y, true);
  for (int y = 0; y < kSmall; ++y)
    for (int x = kWidth - kSmall; x < kWidth; ++x) b.set_black(x, y, true);
  return b;
}

// "big:TL small:TR" and the like; "?" for a corner that is neither or both.
inline std::string where(const platform::image::Bitmap& b) {
  const int w = b.width(), h = b.height();
  struct Corner {
    const char* name;
    int x0, y0, dx, dy;
  } corners[] = {{"TL", 0, 0, 1, 1}, {"TR", w - 1, 0, -1, 1}, {"BL", 0, h - 1, 1, -1}, {"BR", w - 1, h - 1, -1, -1}};
  auto black = [&](const Corner& c, int off) { return b.grey_at(c.x0 + c.dx * off, c.y0 + c.dy * off) < 100; };
  std::string big = "?", small = "?";
  for (const Corner& c : corners) {
    if (black(c, kBig - 4)) big = big == "?" ? c.name : "?";
    else if (black(c, kSmall / 2)) small = small == "?" ? c.name : "?";
  }
  return "big:" + big + " small:" + small;
}

struct Case {
  int orientation;
  bool swapped;  // width and height trade places
  const char* marks;
};
// Row 0 and column 0 of the stored page are, on the shown page: 1 top/left,
// 2 top/right, 3 bottom/right, 4 bottom/left, 5 left/top, 6 right/top,
// 7 right/bottom, 8 left/bottom.
inline constexpr Case kCases[] = {
    {1, false, "big:TL small:TR"}, {2, false, "big:TR small:TL"}, {3, false, "big:BR small:BL"},
    {4, false, "big:BL small:BR"}, {5, true, "big:TL small:BL"},  {6, true, "big:TR small:BR"},
    {7, true, "big:BR small:TR"},  {8, true, "big:BL small:TL"},
};

}  // namespace orientation_marks
