#pragma once
// The imaging component's page compressions and bit orders, as every page
// save of the program names them, and the save itself.

#include <filesystem>
#include <string>

#include "platform/image/bitmap.h"
#include "platform/image/tiff.h"

namespace imaging {

// Compression codes of a page save.
inline constexpr int TCOMP_NOCOMP = 201;
inline constexpr int TCOMP_PACKBITS = 202;
inline constexpr int TCOMP_LZW = 203;
inline constexpr int TCOMP_LZW_DIFF = 204;
inline constexpr int TCOMP_CCITTG2 = 205;
inline constexpr int TCOMP_CCITTG31D = 206;
inline constexpr int TCOMP_CCITTG32D = 207;
inline constexpr int TCOMP_CCITTG4 = 208;
inline constexpr int TCOMP_JPEG = 209;
inline constexpr int TCOMP_JPEG6 = 210;  // what a page of TIFF compression 6 is saved back as

// Bit orders (the TIFF fill order).
inline constexpr int NORM_BIT_ORDER = 1;  // most significant bit first
inline constexpr int REV_BIT_ORDER = 2;   // least significant bit first

// The save code for a TIFF compression tag value; 208 for a value the
// codes have no entry for.
int code_for_tag(int tiff_compression);

// `getcompression`: the save code of page `npage` (0-based) of a TIFF, from
// its compression tag; 208 when the tag cannot be read.
int getcompression(const std::filesystem::path& file, int npage);

// The code the page's bit depth calls for: above 8 bits JPEG, 2 to 8 bits
// PackBits, 1 bit CCITT group 4.
int code_for_depth(int bits_per_pixel);

// The code a save really uses: `code` when it can hold a page of that depth,
// else the one of code_for_depth. CCITT codes only hold 1-bit pages and JPEG
// none, so a grey or colour page handed "its own" CCITT compression (a page
// whose tag had no entry) is still saved rather than lost.
int fitting_code(int code, int bits_per_pixel);

// The libtiff format for a code and bit order. Codes outside 201-210 are
// taken as 208; LZW with differencing is stored as plain LZW, the JPEG of
// compression 6 (which libtiff cannot write) as JPEG.
platform::image::PageFormat page_format(int code, int bit_order);

// Saves `bitmap` as the page at 0-based `position` of a TIFF (format 1):
// within the file's pages it replaces that page, past them it is added at
// the end, a missing file is made. "" on success, else the error text.
std::string save_page(const std::filesystem::path& file, int position, const platform::image::Bitmap& bitmap,
                      int code, int bit_order);

// Halftone to 1 bit: a threshold chosen from the page (never error
// diffusion, whose dots ruin OCR). A 1-bit page comes back unchanged; an
// empty bitmap when it fails.
platform::image::Bitmap halftone(const platform::image::Bitmap& bitmap);

}  // namespace imaging
