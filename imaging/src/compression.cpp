/*
 * Decides how a page is stored in a TIFF: it maps TCOMP codes to and from the file's compression
 * and picks one that suits the page's bit depth. Saving goes through save_page, which first
 * corrects the requested code with fitting_code and then translates it with page_format. Nothing
 * here keeps state, and a code or tag value that is not recognised falls back to Group 4 or to the
 * depth's default.
 */
#include "imaging/compression.h"

#include "platform/image/transform.h"

namespace imaging {
namespace img = platform::image;

int code_for_tag(int tiff_compression) {
  switch (tiff_compression) {
    case 1: return TCOMP_NOCOMP;
    case 32773: return TCOMP_PACKBITS;
    case 5: return TCOMP_LZW;
    case 2: return TCOMP_CCITTG2;
    case 3: return TCOMP_CCITTG31D;
    case 4: return TCOMP_CCITTG4;
    case 7: return TCOMP_JPEG;
    case 6: return TCOMP_JPEG6;
    default: return TCOMP_CCITTG4;
  }
}

// Tag 259 is TIFF's Compression tag. When it cannot be read the answer is Group 4, the same as for
// an unlisted value, so a caller cannot tell the two apart.
int getcompression(const std::filesystem::path& file, int npage) {
  auto tag = img::read_tiff_tag(file, npage, 259);
  if (!tag) return TCOMP_CCITTG4;
  return code_for_tag(static_cast<int>(*tag));
}

int code_for_depth(int bits_per_pixel) {
  if (bits_per_pixel > 8) return TCOMP_JPEG;
  if (bits_per_pixel >= 2) return TCOMP_PACKBITS;
  return TCOMP_CCITTG4;
}

// The range tests rely on the numeric order of the TCOMP codes, so renumbering them changes the
// outcome. Group 4 asked for an 8-bit page becomes PackBits and for a 24-bit page JPEG, while JPEG
// asked for a 1-bit page becomes Group 4.
int fitting_code(int code, int bits_per_pixel) {
  const bool ccitt = code >= TCOMP_CCITTG2 && code <= TCOMP_CCITTG4;
  const bool jpeg = code == TCOMP_JPEG || code == TCOMP_JPEG6;
  if (code < TCOMP_NOCOMP || code > TCOMP_JPEG6) return code_for_depth(bits_per_pixel);
  if (ccitt && bits_per_pixel != 1) return code_for_depth(bits_per_pixel);
  if (jpeg && bits_per_pixel == 1) return TCOMP_CCITTG4;
  return code;
}

img::PageFormat page_format(int code, int bit_order) {
  img::PageFormat f;
  f.fill_order = bit_order == REV_BIT_ORDER ? img::FillOrder::LsbFirst : img::FillOrder::MsbFirst;
  switch (code) {
    case TCOMP_NOCOMP: f.compression = img::Compression::None; break;
    case TCOMP_PACKBITS: f.compression = img::Compression::PackBits; break;
    case TCOMP_LZW: f.compression = img::Compression::Lzw; break;
    case TCOMP_LZW_DIFF:
      f.compression = img::Compression::Lzw;
      f.predictor = true;
      break;
    case TCOMP_CCITTG2: f.compression = img::Compression::CcittRle; break;
    case TCOMP_CCITTG31D: f.compression = img::Compression::CcittG3_1D; break;
    case TCOMP_CCITTG32D: f.compression = img::Compression::CcittG3_2D; break;
    case TCOMP_JPEG:
    case TCOMP_JPEG6: f.compression = img::Compression::Jpeg; break;
    default: f.compression = img::Compression::CcittG4; break;
  }
  return f;
}

std::string save_page(const std::filesystem::path& file, int position, const img::Bitmap& bitmap, int code,
                      int bit_order) {
  if (bitmap.empty()) return "no bitmap to save";
  const int depth = bitmap.bits_per_pixel() == 32 ? 24 : bitmap.bits_per_pixel();
  return img::save_tiff_page(file, position, bitmap, page_format(fitting_code(code, depth), bit_order));
}

img::Bitmap halftone(const img::Bitmap& bitmap) {
  if (bitmap.empty()) return {};
  // A page that is already bilevel skips the thresholding, so its pixels stay as they are.
  if (bitmap.bits_per_pixel() == 1) return bitmap;
  // Levelling the background first copes with tinted or unevenly lit paper.
  return img::to_bilevel(bitmap, img::Threshold::Adaptive);
}

}  // namespace imaging
