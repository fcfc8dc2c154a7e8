#pragma once
// Loading image files of any supported format into bitmaps.
//
// Formats: TIFF (libtiff), BMP (32-bit bit-field BMPs become 24 bits), JPEG
// (fax files that are JPEG too), PNG, GIF, PCX, DCX (multi-image PCX), TGA,
// CALS raster and WMF through ImageMagick; EMF through libemf2svg + librsvg.
// The file's contents decide where they can (TIFF, EMF, and everything
// ImageMagick recognises by its signature); the name's extension, or the
// `format` hint, decides for formats without one (TGA, CALS, WMF).
// Files are read into memory first, so no name is ever interpreted.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/image/bitmap.h"

namespace platform::image {

// Number of images in the file (TIFF pages, DCX pages, GIF frames; 1 for
// single-image formats); -1 when the file cannot be read as an image.
int image_count(const std::filesystem::path& file, std::string* error = nullptr,
                const std::string& format = {});

// Image `index` (0-based) of the file: bilevel images as 1 bit, grey as 8,
// everything else 24 bits. An empty bitmap on failure.
Bitmap load_image(const std::filesystem::path& file, int index, std::string* error = nullptr,
                  const std::string& format = {});

// Writes a bitmap in a format ImageMagick writes (for fixtures and the
// "save the pages in another format" road): "PCX", "BMP", "PNG", "TGA",
// "GIF", "JPEG", "DCX" (then `pages` are written as one file).
std::string write_image(const std::filesystem::path& file, const std::vector<Bitmap>& pages,
                        const std::string& format);

}  // namespace platform::image
