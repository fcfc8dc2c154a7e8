#pragma once
// TIFF pages that fail on purpose.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

namespace imaging_test {

// Appends a page whose data no codec can decode: its directory reads, its
// pixels do not.
inline void append_undecodable_page(const std::filesystem::path& file) {
  TIFF* t = TIFFOpen(file.c_str(), std::filesystem::exists(file) ? "a" : "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  TIFFSetField(t, TIFFTAG_COMPRESSION, 34712);  // a codec this build lacks
  char junk[32] = {1, 2, 3};
  TIFFWriteRawStrip(t, 0, junk, sizeof junk);
  TIFFWriteDirectory(t);
  TIFFClose(t);
}

}  // namespace imaging_test
