#pragma once
// Pages of TIFF files through libtiff.
//
// Pages are 0-based. Every rewrite of an existing file (replacing or deleting
// a page) goes to a temporary file in the same folder that is renamed into
// place, so a failure leaves the old file whole. Appending a page adds it at
// the end of the file in place (earlier pages are not rewritten).
//
// Results: an empty string is success, anything else is the error text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/bitmap.h"

namespace platform::image {

enum class Compression {
  None,         // tag 259 = 1
  CcittRle,     // 2: CCITT group 3 one-dimensional, no end-of-line codes (1 bit)
  CcittG3_1D,   // 3 with 1-D coding (1 bit)
  CcittG3_2D,   // 3 with 2-D coding (1 bit)
  CcittG4,      // 4 (1 bit)
  Lzw,          // 5
  Jpeg,         // 7 (8 and 24 bits)
  Deflate,      // 8
  PackBits,     // 32773
};

// Order of bits in each byte of the stored data (TIFF fill order).
enum class FillOrder { MsbFirst = 1, LsbFirst = 2 };

struct PageFormat {
  Compression compression = Compression::None;
  FillOrder fill_order = FillOrder::MsbFirst;
  int jpeg_quality = 75;
  // Horizontal differencing before LZW or Deflate (grey and colour pages):
  // photos and scans compress far better with it.
  bool predictor = false;
};

// Number of pages; -1 when the file cannot be read as a TIFF.
int tiff_page_count(const std::filesystem::path& file, std::string* error = nullptr);

// Whether a TIFF from outside can serve as a page view: it opens, every
// page's directory reads, no page holds more than `max_pixels` pixels, and
// each page's first and last strip (or tile) decode. "" or why not.
std::string check_tiff_view(const std::filesystem::path& file, uint64_t max_pixels);

// Reads page `page` into a bitmap (1-bit pages stay 1-bit, grey pages 8-bit,
// everything else 24-bit). An empty bitmap on failure.
Bitmap read_tiff_page(const std::filesystem::path& file, int page, std::string* error = nullptr);

// Value of a numeric tag of a page (rationals as their value, arrays by their
// first element); nothing when the tag is absent or the file unreadable.
std::optional<double> read_tiff_tag(const std::filesystem::path& file, int page, int tag,
                                    std::string* error = nullptr);

// Saves `bitmap` as the page at `position`: a position within the file's
// pages replaces that page, any later position appends a page at the end;
// a missing file is created. 32-bit bitmaps are stored as 24 bits. CCITT
// compressions need a 1-bit bitmap, JPEG an 8- or 24-bit one.
std::string save_tiff_page(const std::filesystem::path& file, int position, const Bitmap& bitmap,
                           const PageFormat& format);

// Appends page `page` of `src` to `dst` (created when missing) as stored:
// compressed data, fill order and resolution are kept.
std::string copy_tiff_page(const std::filesystem::path& src, int page,
                           const std::filesystem::path& dst);

// Removes one page; removing the only page removes the file.
std::string delete_tiff_page(const std::filesystem::path& file, int page);

// Copy handles: read pages from one file, write them to another.
class TiffReader {
 public:
  TiffReader();
  ~TiffReader();
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;
  std::string open(const std::filesystem::path& file);
  void close();
  int page_count() const;
  Bitmap read_page(int page, std::string* error = nullptr);
  std::optional<double> tag(int page, int tag);

 private:
  friend class TiffWriter;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

class TiffWriter {
 public:
  enum class Mode {
    Create,  // a new file; written under a temporary name, renamed by close()
    Append,  // pages added at the end of an existing file (created when missing)
  };
  TiffWriter();
  ~TiffWriter();  // without close(): a created file is dropped
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;
  std::string open(const std::filesystem::path& file, Mode mode);
  std::string add_page(const Bitmap& bitmap, const PageFormat& format);
  // Copies a page as stored (no recompression when the data allows it).
  std::string copy_page(TiffReader& reader, int page);
  std::string close();
  int pages_written() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::image
