#pragma once
// Reading barcodes off a page and drawing them (ZXing-cpp).

#include <string>
#include <vector>

#include "platform/image/bitmap.h"

namespace platform::barcode {

enum class Format { Code128, Code39, Code93, Codabar, Ean8, Ean13, UpcA, Itf, QrCode, DataMatrix, Pdf417, Aztec, Other };

struct Found {
  std::string text;  // UTF-8
  Format format = Format::Other;
  // Bounding box on the page, inclusive pixel edges.
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Every barcode of the page, in the order found, at most `max_count`.
// Codes are read one at a time and each found one is blanked before the next
// search: the library's many-at-once reader aborts on linear codes.
std::vector<Found> read_barcodes(const platform::image::Bitmap& page, int max_count = 16);

// A 1-bit image of the code with a quiet zone: `module` pixels per narrowest
// bar or per 2-D cell; `height` for linear codes (0: 30 modules, at least 120 pixels).
// Empty when the text cannot be encoded in that format.
platform::image::Bitmap make_barcode(const std::string& text, Format format, int module = 4, int height = 0,
                                     std::string* error = nullptr);

// Draws `code` onto `page` with its top-left corner at (x, y); the page
// keeps its depth (black bars, white quiet zone).
void draw(platform::image::Bitmap& page, const platform::image::Bitmap& code, int x, int y);

const char* format_name(Format format);

}  // namespace platform::barcode
