/*
 * Reads, checks, writes and copies TIFF pages through libtiff. Reading ends in read_current, which
 * works on whichever directory is selected, so callers set the page first; it bounds the page by
 * its header, decodes it by one of three roads and turns it the right way up. Writing ends in
 * write_current or copy_current_raw, which fill the output's current directory and close it with
 * TIFFWriteDirectory. New files and rewritten ones are built under a temporary name and renamed
 * over the target, while appending works on the file in place. Error text passes through a
 * thread-local string that libtiff's handler fills.
 */
#include "platform/image/tiff.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/transform.h"
#include "tiff_support.h"

namespace platform::image {
namespace fs = std::filesystem;
using detail::quoted;
using detail::set_error;

namespace detail {
namespace {

// libtiff's handlers are set for the whole process, so the text is kept per thread: a failure in
// one thread cannot turn up in another thread's message. Each new error replaces the one before,
// so a reader gets the latest.
thread_local std::string t_last_error;

// Runs inside libtiff calls. A message longer than the buffer is cut at 511 characters by
// vsnprintf; a null module leaves out the prefix.
void on_error(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  t_last_error = (module ? std::string(module) + ": " : std::string()) + buf;
}

// Warnings are dropped and leave t_last_error alone. check_tiff_view depends on this, as it takes
// a non-empty error string as a failed decode.
void on_warning(const char*, const char*, va_list) {}

// The handlers are global to libtiff, so they are set once, however many threads open files at the
// same time.
void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(on_error);
    TIFFSetWarningHandler(on_warning);
  });
}

}  // namespace

std::string last_tiff_error() { return t_last_error; }
void clear_tiff_error() { t_last_error.clear(); }

// Returns a handle the caller must close, or null with `error` filled in. The stored text is
// cleared first, so that the reason appended here belongs to this open and not to an earlier file.
TIFF* open_tiff(const fs::path& file, const char* mode, std::string* error) {
  install_handlers();
  clear_tiff_error();
  TIFF* t = TIFFOpen(file.c_str(), mode);
  if (!t) {
    std::string why = last_tiff_error();
    set_error(error, "cannot open TIFF " + quoted(file) + (why.empty() ? "" : ": " + why));
  }
  return t;
}

}  // namespace detail

namespace {

using TiffPtr = std::unique_ptr<TIFF, detail::TiffCloser>;

// Pages beyond this many pixels are refused: no real scan comes near it and
// a damaged header must not make us allocate gigabytes.
constexpr uint64_t kMaxPixels = 400ull * 1000 * 1000;

// Decoding is bounded by bytes as well: a header may claim few pixels of
// thousands of samples each, or a strip of gigabytes, from a file of a few
// hundred bytes. No scan or fax has more than colour, alpha and a spot
// channel or two.
constexpr uint32_t kMaxSamplesPerPixel = 8;
// sample_value gathers a sample in a uint64_t, so a wider one would lose its top bits there.
constexpr uint32_t kMaxBitsPerSample = 64;  // double-precision samples are read too
constexpr uint64_t kMaxPageBytes = 2ull << 30;    // a page decoded, as stored
constexpr uint64_t kMaxPieceBytes = 256ull << 20;  // one strip or tile decoded

// Rounds up, so a size just over a limit does not print as the limit itself: 256 MB and one byte
// gives "257 MB".
std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// Why the current page may not be decoded within those bounds; "" when it may.
std::string decode_bounds(TIFF* t) {
  // Judged from the header's tags alone, before anything is decoded or allocated. The initial 1
  // and 1 are TIFF's own defaults for bits and samples.
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  // This check and the next come before the arithmetic below: with at most 8 samples of 64 bits,
  // the bits of a row stay under 2^41 for a 32-bit width and cannot overflow.
  if (spp == 0 || spp > kMaxSamplesPerPixel)
    return std::to_string(spp) + " samples per pixel, more than " + std::to_string(kMaxSamplesPerPixel);
  if (bps == 0 || bps > kMaxBitsPerSample)
    return std::to_string(bps) + " bits per sample, more than " + std::to_string(kMaxBitsPerSample);
  // Rows are whole bytes: 1001 pixels of one 1-bit sample make (1001 + 7) / 8 = 126 bytes.
  const uint64_t row = (uint64_t{w} * spp * bps + 7) / 8;
  if (row * h > kMaxPageBytes)
    return "a decoded size of " + megabytes(row * h) + ", more than " + megabytes(kMaxPageBytes);
  // The 64-bit size calls are used so that a huge strip or tile is measured in full, not cut down
  // to a narrower type, before it is compared.
  const uint64_t piece = TIFFIsTiled(t) ? TIFFTileSize64(t) : TIFFStripSize64(t);
  if (piece > kMaxPieceBytes)
    return std::string(TIFFIsTiled(t) ? "tiles" : "strips") + " of " + megabytes(piece) + " decoded, more than " +
           megabytes(kMaxPieceBytes);
  return {};
}

// Adds libtiff's latest words to our own. It must be called right after the failing call, since a
// later error on this thread would replace the text.
std::string tiff_failure(const std::string& what) {
  std::string why = detail::last_tiff_error();
  return why.empty() ? what : what + ": " + why;
}

int count_pages(TIFF* t) {
  int n = 0;
  // TIFFNumberOfDirectories walks the chain and guards against loops.
  tdir_t dirs = TIFFNumberOfDirectories(t);
  n = static_cast<int>(dirs);
  return n;
}

// Gives pixels per inch, or 0 for a tag that is missing, not finite or not positive. 100 per
// centimetre becomes 254; a page whose unit is "none" has its number taken as it stands.
double to_dpi(TIFF* t, ttag_t tag) {
  float v = 0;
  if (!TIFFGetField(t, tag, &v) || !std::isfinite(v) || v <= 0) return 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  return unit == RESUNIT_CENTIMETER ? v * 2.54 : v;
}

// One sample of a row as a value from 0 (none) to 1 (full). Samples of 8,
// 16, 32 and 64 bits are in the host's byte order (libtiff swaps them);
// others are packed most significant bit first.
double sample_value(const uint8_t* row, size_t index, uint16_t bps, uint16_t format) {
  // Any float width but 32 is read as a double, so the caller must have let through just 32 and 64
  // bits. NaN and infinities count as 0, and values outside 0 to 1 are clamped.
  if (format == SAMPLEFORMAT_IEEEFP) {
    double v = 0;
    if (bps == 32) {
      float f;
      std::memcpy(&f, row + index * 4, 4);
      v = f;
    } else {
      std::memcpy(&v, row + index * 8, 8);
    }
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  }
  uint64_t raw = 0;
  // memcpy is used for the wider samples because the byte buffer promises no alignment for them.
  switch (bps) {
    case 8: raw = row[index]; break;
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + index * 2, 2);
      raw = v;
      break;
    }
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + index * 4, 4);
      raw = v;
      break;
    }
    case 64: std::memcpy(&raw, row + index * 8, 8); break;
    default: {
      // Gathers the sample bit by bit across byte borders. With 12 bits, sample 1 starts at bit
      // 12: it takes the low half of byte 1, then the whole of byte 2.
      const uint64_t first = index * bps;
      for (uint64_t bit = first; bit < first + bps; ++bit)
        raw = raw << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
      break;
    }
  }
  if (format == SAMPLEFORMAT_INT) {
    // Two's complement of `bps` bits; below zero is none.
    if (bps < 64 && (raw >> (bps - 1)) & 1u) return 0.0;
    if (bps == 64 && (raw >> 63)) return 0.0;
    // Signed samples scale by their largest positive value: with 8 bits, 127 gives 1.0 and 64
    // gives about 0.504. One signed bit has no positive value, so `most` is 0 and the test below
    // avoids dividing by it.
    const double most = bps >= 64 ? 9223372036854775807.0 : static_cast<double>((uint64_t{1} << (bps - 1)) - 1);
    return most > 0 ? static_cast<double>(raw) / most : 0.0;
  }
  // 64 bits are handled apart because shifting a 64-bit one by 64 places is undefined.
  const double most = bps >= 64 ? 18446744073709551615.0 : static_cast<double>((uint64_t{1} << bps) - 1);
  return static_cast<double>(raw) / most;
}

const char* photometric_name(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return "white-is-zero grey";
    case PHOTOMETRIC_MINISBLACK: return "grey";
    case PHOTOMETRIC_RGB: return "RGB";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_SEPARATED: return "separated";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
    default: return "unusual";
  }
}

// Pages whose samples libtiff's RGBA reader does not take: signed and
// floating-point samples, widths other than 1, 2, 4, 8 and 16 bits, CMYK
// beyond 8 bits. Grey, RGB and CMYK pages of such samples are read band by
// band (a strip row or a row of tiles at a time); extra samples (alpha) are
// left out. Anything else gets a reason that names its samples.
Bitmap read_wide_samples(TIFF* t, uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric,
                         uint16_t planar, uint16_t format, std::string* error) {
  // Names the samples for the error text, for example "32-bit floating-point YCbCr".
  const std::string kind = std::to_string(bps) + "-bit " +
                           (format == SAMPLEFORMAT_IEEEFP ? "floating-point "
                            : format == SAMPLEFORMAT_INT  ? "signed "
                                                          : "") +
                           photometric_name(photometric);
  auto refuse = [&](const std::string& why) {
    set_error(error, "cannot read a page of " + kind + " samples" + (why.empty() ? "" : ": " + why));
    return Bitmap{};
  };
  // The count of samples that carry colour; 0 marks a page that is refused. Separated pages count
  // as 4 just when their ink set is CMYK, as other inks have no fixed conversion here.
  int colours = 0;
  if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) colours = 1;
  if (photometric == PHOTOMETRIC_RGB) colours = 3;
  if (photometric == PHOTOMETRIC_SEPARATED) {
    uint16_t inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
    if (inkset == INKSET_CMYK) colours = 4;
  }
  if (colours == 0) return refuse("");
  if (spp < colours) return refuse("too few samples per pixel");
  if (format == SAMPLEFORMAT_IEEEFP ? bps != 32 && bps != 64
                                    : (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT) || bps < 1 || bps > 64)
    return refuse("");
  // Leaves 1 to 23, 25 to 32 and 64 bits for integer samples; the rest are refused with the sample
  // kind as the reason.
  if (format != SAMPLEFORMAT_IEEEFP && (bps == 24 || bps > 32) && bps != 64) return refuse("");

  // With separate planes each sample has a buffer of its own and rows hold one sample per pixel.
  // With one sample per pixel both layouts are the same, so it is treated as contiguous.
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
  const uint16_t planes = separate ? spp : 1;
  const uint16_t per_pixel = separate ? 1 : spp;
  const bool tiled = TIFFIsTiled(t);
  uint32_t tile_w = w, band = h;
  // `band` is how many rows are decoded at once: a tile's height here, or a strip's below. A tile
  // may be taller than the page, but by no more than 4096 rows.
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tile_w);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &band);
    if (tile_w == 0 || band == 0 || band > h + 4096) return refuse("bad tile size");
  } else {
    // A strip at a time: planes stored one after the other cannot be read
    // row by row from compressed strips.
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &band);
    // A file without the tag gets libtiff's default, the largest 32-bit number, meaning one strip
    // for the whole page; the clamp turns that into h. It also keeps a 0 from making the band loop
    // endless.
    band = std::clamp<uint32_t>(band, 1, h);
  }
  // One band of each plane, row by row, each row padded to whole tiles.
  const uint64_t padded_w = tiled ? (uint64_t{w} + tile_w - 1) / tile_w * tile_w : w;
  // The row is as wide as the tiles laid side by side: a page 100 wide with tiles of 64 has
  // padded_w 128, so the last tile's surplus columns have somewhere to go.
  const size_t row_bytes = static_cast<size_t>((padded_w * per_pixel * bps + 7) / 8);
  // A strip or a row of tiles is decoded whole; one beyond this is no page
  // a writer makes, and must not take the memory.
  constexpr uint64_t kMostBandBytes = uint64_t{1} << 30;
  if (uint64_t{row_bytes} * band * planes > kMostBandBytes) return refuse("strips or tiles too large to read");
  // All planes of a band are held together, because a pixel's colour needs its samples from each
  // of them at once.
  std::vector<std::vector<uint8_t>> bands(planes, std::vector<uint8_t>(row_bytes * band));
  std::vector<uint8_t> tile;
  // TIFFReadTile takes no buffer size, so the buffer must hold a whole tile as libtiff counts it.
  // At least one byte is kept, as TIFFTileSize gives 0 on failure.
  if (tiled) tile.resize(static_cast<size_t>(std::max<tmsize_t>(TIFFTileSize(t), 1)));
  const size_t tile_row_bytes = tiled ? static_cast<size_t>(TIFFTileRowSize(t)) : 0;

  Bitmap out(static_cast<int>(w), static_cast<int>(h), colours == 1 ? 8 : 24);
  // Finds colour c of a pixel. In contiguous data with 4 samples per pixel, x = 2 and c = 1 is
  // sample 9; in separate data it is sample 2 of plane 1. Samples past the colours are never asked
  // for, which is how alpha is left out.
  auto value = [&](uint32_t y_in_band, uint32_t x, int c) {
    const int plane = separate ? c : 0;
    const size_t index = separate ? x : static_cast<size_t>(x) * spp + static_cast<size_t>(c);
    return sample_value(bands[plane].data() + y_in_band * row_bytes, index, bps, format);
  };
  // Rounds to the nearest level: 0.5 becomes 127.5 and so 128.
  auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  for (uint32_t y0 = 0; y0 < h; y0 += band) {
    // The last band may be short: 250 rows in bands of 100 give 100, 100 and 50. Asking for `rows`
    // rather than `band` keeps the strip read and the row copies inside the page.
    const uint32_t rows = std::min(band, h - y0);
    for (uint16_t p = 0; p < planes; ++p) {
      if (!tiled) {
        if (TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y0, p), bands[p].data(),
                                 static_cast<tmsize_t>(row_bytes * rows)) < 0)
          return refuse(tiff_failure("rows from " + std::to_string(y0) + " do not decode"));
        continue;
      }
      for (uint32_t x0 = 0; x0 < w; x0 += tile_w) {
        if (TIFFReadTile(t, tile.data(), x0, y0, 0, p) < 0)
          return refuse(tiff_failure("a tile does not decode"));
        // Byte offset of the tile within the band's row. Tile widths that are multiples of 16, as
        // TIFF asks for, always put this on a whole byte, since 16 samples of any width fill an
        // even number of bytes.
        const size_t at = static_cast<size_t>(uint64_t{x0} * per_pixel * bps / 8);
        for (uint32_t r = 0; r < rows; ++r)
          std::memcpy(bands[p].data() + r * row_bytes + at, tile.data() + r * tile_row_bytes,
                      std::min(tile_row_bytes, row_bytes - at));
      }
    }
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* d = out.row(static_cast<int>(y0 + r));
      for (uint32_t x = 0; x < w; ++x) {
        if (colours == 1) {
          const double v = value(r, x, 0);
          // Min-is-white samples count ink, so they are turned round: the bitmap's 8-bit grey has
          // 255 as white.
          d[x] = byte(photometric == PHOTOMETRIC_MINISWHITE ? 1.0 - v : v);
        } else if (colours == 3) {
          for (int c = 0; c < 3; ++c) d[3 * x + c] = byte(value(r, x, c));
        } else {
          // Plain ink arithmetic with no colour profile: each colour is what its ink and the black
          // leave over. Cyan 0.5 and black 0.2 give red 0.5 * 0.8 = 0.4, stored as 102.
          const double k = 1.0 - value(r, x, 3);
          for (int c = 0; c < 3; ++c) d[3 * x + c] = byte((1.0 - value(r, x, c)) * k);
        }
      }
    }
  }
  return out;
}

// Decodes the directory selected in `t`; an empty bitmap means failure, with the reason in
// `error`. The size checks come first, because the buffers further down are sized from the
// header's numbers.
Bitmap read_current(TIFF* t, std::string* error) {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  uint16_t format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) || w == 0 ||
      h == 0) {
    set_error(error, tiff_failure("page has no size"));
    return {};
  }
  // The limits on each side also keep the later casts of w and h to int in range, and a very long,
  // thin page out even when its pixel count would pass.
  if (static_cast<uint64_t>(w) * h > kMaxPixels || w > 1000000 || h > 1000000) {
    set_error(error, "page of " + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than the " +
                         std::to_string(kMaxPixels) + " pixels a page is read with");
    return {};
  }
  if (std::string why = decode_bounds(t); !why.empty()) {
    set_error(error, "page has " + why);
    return {};
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  // "Void" says the samples' meaning is undefined; they are read as unsigned numbers, the same as
  // when the tag is missing.
  if (format == SAMPLEFORMAT_VOID) format = SAMPLEFORMAT_UINT;
  // The photometric tag is required by TIFF but some files lack it. One-bit pages are then taken
  // as fax-like, with 0 as white, and deeper ones with 0 as black.
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = bps == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;

  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  // Picks the road. Wide samples go to read_wide_samples; 1-bit and 8-bit grey in strips is copied
  // line by line at its own depth; everything else, tiled grey included, goes through libtiff's
  // RGBA reader.
  const bool wide = format != SAMPLEFORMAT_UINT || (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16) ||
                    (photometric == PHOTOMETRIC_SEPARATED && bps != 8);
  const bool bilevel_or_grey = !wide && spp == 1 && (bps == 1 || bps == 8) &&
                               (photometric == PHOTOMETRIC_MINISWHITE ||
                                photometric == PHOTOMETRIC_MINISBLACK);
  Bitmap out;
  if (wide) {
    out = read_wide_samples(t, w, h, bps, spp, photometric, planar, format, error);
    if (out.empty()) return {};
  } else if (bilevel_or_grey && !TIFFIsTiled(t)) {
    out = Bitmap(iw, ih, bps);
    // The loop below takes stride() bytes from each decoded line, so a shorter line would be read
    // past its end.
    tmsize_t line = TIFFScanlineSize(t);
    if (line < static_cast<tmsize_t>(out.stride())) {
      set_error(error, "bad scanline size");
      return {};
    }
    std::vector<uint8_t> buf(static_cast<size_t>(line));
    // In the bitmap a set bit is black at 1 bit, while 0 is black at 8 bits. So 1-bit data is
    // inverted when it is min-is-black, and 8-bit data when it is min-is-white; the other two
    // pairs are copied as they are.
    const bool invert = (bps == 1) == (photometric == PHOTOMETRIC_MINISBLACK);
    // Keeps the padding bits after the last pixel at 0, which the inversion would otherwise set
    // and so make black. A width of 10 uses 2 bits of its last byte, giving the mask 0xC0.
    const uint8_t last_mask =
        bps == 1 && (w % 8) ? static_cast<uint8_t>(0xFF << (8 - w % 8)) : uint8_t{0xFF};
    // Rows are read from the top in order, since compressed strips cannot be entered at an
    // arbitrary row.
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t, buf.data(), y, 0) < 0) {
        set_error(error, tiff_failure("cannot read row " + std::to_string(y)));
        return {};
      }
      uint8_t* r = out.row(static_cast<int>(y));
      for (size_t i = 0; i < out.stride(); ++i) r[i] = invert ? static_cast<uint8_t>(~buf[i]) : buf[i];
      if (bps == 1) r[out.stride() - 1] &= last_mask;
    }
  } else {
    std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
    // Asked for in the file's own orientation, libtiff hands the rows over
    // as stored; the page is turned the way up below, for every road alike.
    if (!TIFFReadRGBAImageOriented(t, w, h, raster.data(), orientation, 0)) {
      set_error(error, tiff_failure("cannot decode page"));
      return {};
    }
    // Grey pages have equal red, green and blue in the raster, so one channel is enough. A tiled
    // 1-bit page comes out at 8 bits by this road.
    const bool grey = spp == 1 && (photometric == PHOTOMETRIC_MINISWHITE ||
                                   photometric == PHOTOMETRIC_MINISBLACK);
    out = Bitmap(iw, ih, grey ? 8 : 24);
    for (int y = 0; y < ih; ++y) {
      uint8_t* r = out.row(y);
      const uint32_t* s = raster.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < iw; ++x) {
        uint32_t px = s[x];
        unsigned a = TIFFGetA(px);
        // Composite over white: the page background.
        auto over_white = [a](unsigned c) { return static_cast<uint8_t>((c * a + 255 * (255 - a)) / 255); };
        if (grey) {
          r[x] = over_white(TIFFGetR(px));
        } else {
          r[3 * x] = over_white(TIFFGetR(px));
          r[3 * x + 1] = over_white(TIFFGetG(px));
          r[3 * x + 2] = over_white(TIFFGetB(px));
        }
      }
    }
  }
  // The resolution tags are read as stored and set before the page is turned, so orient gets a
  // bitmap that already carries them.
  out.set_resolution(to_dpi(t, TIFFTAG_XRESOLUTION), to_dpi(t, TIFFTAG_YRESOLUTION));
  return orient(out, orientation);
}

bool needs_bilevel(Compression c) {
  return c == Compression::CcittRle || c == Compression::CcittG3_1D || c == Compression::CcittG3_2D ||
         c == Compression::CcittG4;
}

// Both Group 3 kinds share one TIFF code; write_current tells them apart through the Group 3
// options tag.
uint16_t tiff_compression(Compression c) {
  switch (c) {
    case Compression::None: return COMPRESSION_NONE;
    case Compression::CcittRle: return COMPRESSION_CCITTRLE;
    case Compression::CcittG3_1D:
    case Compression::CcittG3_2D: return COMPRESSION_CCITTFAX3;
    case Compression::CcittG4: return COMPRESSION_CCITTFAX4;
    case Compression::Lzw: return COMPRESSION_LZW;
    case Compression::Jpeg: return COMPRESSION_JPEG;
    case Compression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
    case Compression::PackBits: return COMPRESSION_PACKBITS;
  }
  return COMPRESSION_NONE;
}

// Fills the current directory of `t`, writes the rows and closes the directory, leaving `t` ready
// for another page. Returns "" on success. Unsuitable bitmaps are refused before the first tag is
// set.
std::string write_current(TIFF* t, const Bitmap& src, const PageFormat& format) {
  if (src.empty()) return "empty bitmap";
  const Bitmap* page = &src;
  Bitmap converted;
  // There is no 32-bit layout in the tags below, so such a page is stored as 24-bit. `converted`
  // has to live as long as `page` points to it.
  if (src.bits_per_pixel() == 32) {
    converted = to_rgb24(src);
    page = &converted;
  }
  const int bpp = page->bits_per_pixel();
  if (needs_bilevel(format.compression) && bpp != 1) return "CCITT compression needs a 1-bit page";
  if (format.compression == Compression::Jpeg && bpp == 1) return "JPEG compression needs a grey or colour page";

  const uint32_t w = static_cast<uint32_t>(page->width()), h = static_cast<uint32_t>(page->height());
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bpp == 1 ? 1 : 8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(bpp == 24 ? 3 : 1));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Set ahead of the JPEG quality, predictor and Group 3 options: libtiff knows those tags only
  // once the codec that owns them has been chosen.
  if (!TIFFSetField(t, TIFFTAG_COMPRESSION, tiff_compression(format.compression)))
    return tiff_failure("compression not available");
  // Matches the bitmap's own meaning (a set bit is black, grey 0 is black), so the rows go out
  // without inversion.
  uint16_t photometric = bpp == 1 ? PHOTOMETRIC_MINISWHITE : bpp == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  if (format.compression == Compression::Jpeg) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, format.jpeg_quality);
    if (bpp == 24) photometric = PHOTOMETRIC_YCBCR;
  }
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  // The file is marked YCbCr while the rows handed over are RGB; this mode has libtiff convert
  // between the two.
  if (format.compression == Compression::Jpeg && bpp == 24)
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  // Horizontal differencing belongs to LZW and Deflate, and is asked for just on grey and colour
  // pages.
  if (format.predictor && bpp != 1 &&
      (format.compression == Compression::Lzw || format.compression == Compression::Deflate))
    TIFFSetField(t, TIFFTAG_PREDICTOR, static_cast<uint16_t>(PREDICTOR_HORIZONTAL));
  if (format.compression == Compression::CcittG3_1D) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
  if (format.compression == Compression::CcittG3_2D)
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, static_cast<uint32_t>(GROUP3OPT_2DENCODING));
  TIFFSetField(t, TIFFTAG_FILLORDER,
               format.fill_order == FillOrder::LsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
  // Fax pages are conventionally one strip; other codecs get libtiff's choice.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
               needs_bilevel(format.compression) ? h : TIFFDefaultStripSize(t, 0));
  // Written when both directions are known. Otherwise the tags stay out, and to_dpi gives 0 when
  // the page is read back.
  if (page->x_resolution() > 0 && page->y_resolution() > 0) {
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(page->x_resolution()));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(page->y_resolution()));
  }
  // libtiff may scribble on the row it is given; hand it a copy.
  std::vector<uint8_t> row(page->stride());
  // Rows must go out from top to bottom, since the compressors work through a strip in sequence.
  for (uint32_t y = 0; y < h; ++y) {
    std::memcpy(row.data(), page->row(static_cast<int>(y)), row.size());
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return tiff_failure("cannot write row");
  }
  if (!TIFFWriteDirectory(t)) return tiff_failure("cannot write page");
  return {};
}

// Tags carried over when a page is copied as stored.
template <class T>
void copy_field(TIFF* in, TIFF* out, ttag_t tag) {
  // T must be the exact type libtiff keeps for the tag: TIFFGetField writes through an unchecked
  // pointer, so a uint16_t given for a 32-bit tag would be overrun. A tag the source lacks is
  // skipped.
  T v{};
  if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
}

// Copies the compressed strips or tiles without decoding them, so nothing is lost and the tags
// must describe the data exactly as in the source. An error may leave `out` with a half-filled
// directory, which copy_page_between discards.
std::string copy_current_raw(TIFF* in, TIFF* out) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_OJPEG) return "old-style JPEG pages cannot be copied as stored";
  copy_field<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
  copy_field<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
  copy_field<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
  copy_field<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
  copy_field<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
  copy_field<uint16_t>(in, out, TIFFTAG_PHOTOMETRIC);
  // The stored bits are not reordered, so the fill order has to go along with them or the copy
  // would decode wrongly.
  copy_field<uint16_t>(in, out, TIFFTAG_FILLORDER);
  copy_field<uint16_t>(in, out, TIFFTAG_ORIENTATION);
  copy_field<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
  copy_field<float>(in, out, TIFFTAG_XRESOLUTION);
  copy_field<float>(in, out, TIFFTAG_YRESOLUTION);
  copy_field<uint16_t>(in, out, TIFFTAG_SAMPLEFORMAT);
  copy_field<uint16_t>(in, out, TIFFTAG_THRESHHOLDING);
  TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  // Raw data is written as stored, so the codec must not touch it: the
  // compression tag is set but no codec option that changes the data.
  if (!TIFFSetField(out, TIFFTAG_COMPRESSION, compression)) return tiff_failure("cannot set compression");
  // These belong to a codec, so they come after the compression tag. They tell how the data was
  // encoded, and a decoder needs the same values for the copy.
  copy_field<uint16_t>(in, out, TIFFTAG_PREDICTOR);
  copy_field<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
  copy_field<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
  {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
  }
  {
    uint16_t n = 0;
    uint16_t* types = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &n, &types)) TIFFSetField(out, TIFFTAG_EXTRASAMPLES, n, types);
  }
  {
    uint32_t n = 0;
    void* tables = nullptr;
    // JPEG strips may leave their quantisation and Huffman tables to this shared tag; without it
    // they could not be decoded from the copy.
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &n, &tables)) TIFFSetField(out, TIFFTAG_JPEGTABLES, n, tables);
  }
  {
    uint16_t hs = 0, vs = 0;
    if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &hs, &vs)) TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, hs, vs);
  }
  copy_field<uint16_t>(in, out, TIFFTAG_YCBCRPOSITIONING);
  {
    float* ref = nullptr;
    if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &ref)) TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, ref);
  }
  // A stored piece is never longer than the file it is stored in.
  struct stat st{};
  // If the size cannot be had the limit is 0: a piece with any bytes is then refused, and the
  // caller falls back to decoding the page.
  const uint64_t file_bytes =
      ::fstat(TIFFFileno(in), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  std::vector<uint8_t> buf;
  if (TIFFIsTiled(in)) {
    copy_field<uint32_t>(in, out, TIFFTAG_TILEWIDTH);
    copy_field<uint32_t>(in, out, TIFFTAG_TILELENGTH);
    uint32_t n = TIFFNumberOfTiles(in);
    for (uint32_t i = 0; i < n; ++i) {
      // Checked before the resize, so that a false byte count in the header cannot ask for a huge
      // buffer.
      if (TIFFGetStrileByteCount(in, i) > file_bytes) return "a tile runs past the end of the file";
      tmsize_t size = static_cast<tmsize_t>(TIFFGetStrileByteCount(in, i));
      // Kept at one byte or more so that data() is a real address for an empty piece as well.
      buf.resize(static_cast<size_t>(size > 0 ? size : 1));
      tmsize_t got = TIFFReadRawTile(in, i, buf.data(), size);
      if (got < 0 || TIFFWriteRawTile(out, i, buf.data(), got) < 0) return tiff_failure("cannot copy tile");
    }
  } else {
    // The strip height must match the source, because the pieces are copied one for one under the
    // same numbers.
    copy_field<uint32_t>(in, out, TIFFTAG_ROWSPERSTRIP);
    uint32_t n = TIFFNumberOfStrips(in);
    for (uint32_t i = 0; i < n; ++i) {
      if (TIFFGetStrileByteCount(in, i) > file_bytes) return "a strip runs past the end of the file";
      tmsize_t size = static_cast<tmsize_t>(TIFFGetStrileByteCount(in, i));
      buf.resize(static_cast<size_t>(size > 0 ? size : 1));
      tmsize_t got = TIFFReadRawStrip(in, i, buf.data(), size);
      if (got < 0 || TIFFWriteRawStrip(out, i, buf.data(), got) < 0) return tiff_failure("cannot copy strip");
    }
  }
  if (!TIFFWriteDirectory(out)) return tiff_failure("cannot write page");
  return {};
}

// A TIFF being written under a temporary name in the target's folder.
struct TempTiff {
  fs::path target;
  // Not empty as long as there is a temporary file to remove. Each step that removes or renames
  // the file clears the name, so the destructor does not unlink it again.
  std::string temp;
  TiffPtr tiff;

  std::string open(const fs::path& file) {
    target = file;
    fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // Placed beside the target because rename cannot move a file to another file system. For
    // "scan.tif" the pattern is ".scan.tif.XXXXXX", and mkstemp writes the chosen name into the
    // string itself.
    temp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) {
      std::string text = "cannot write in " + quoted(dir) + ": " + std::strerror(errno);
      temp.clear();
      return text;
    }
    ::close(fd);
    std::string err;
    // mkstemp's descriptor was needed just to claim the name; libtiff opens the file again by its
    // path and starts it empty.
    tiff.reset(detail::open_tiff(temp, "w", &err));
    if (!tiff) {
      ::unlink(temp.c_str());
      temp.clear();
    }
    return err;
  }
  // Needs a successful open() first. The handle is closed before the rename so that what libtiff
  // still holds is written out; mkstemp makes files private to their owner, hence the chmod. If
  // the rename fails the old target stays as it was.
  std::string commit() {
    TIFF* t = tiff.release();
    TIFFClose(t);
    ::chmod(temp.c_str(), 0644);
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      std::string text = "cannot replace " + quoted(target) + ": " + std::strerror(errno);
      ::unlink(temp.c_str());
      temp.clear();
      return text;
    }
    temp.clear();
    return {};
  }
  ~TempTiff() {
    // Closes before unlinking. After a commit both members are empty and this does nothing; on an
    // early return it throws the unfinished file away.
    tiff.reset();
    if (!temp.empty()) ::unlink(temp.c_str());
  }
};

// Copies page `page` of `in` to `out`, as stored when possible, else decoded
// and written again losslessly.
std::string copy_page_between(TIFF* in, int page, TIFF* out) {
  if (!TIFFSetDirectory(in, static_cast<tdir_t>(page))) return tiff_failure("no page " + std::to_string(page));
  // `page` counts from 0, while this message counts from 1. The bounds come before the raw copy as
  // well, so a page that read_current would refuse for them is not passed on either.
  if (std::string why = decode_bounds(in); !why.empty()) return "page " + std::to_string(page + 1) + " has " + why;
  std::string err = copy_current_raw(in, out);
  if (err.empty()) return err;
  // Raw copy refused (an old-style JPEG page, say): decode and store anew.
  TIFFFreeDirectory(out);
  // The failed copy may have set tags for the old data; the new page must begin with a directory
  // that has none of them.
  TIFFCreateDirectory(out);
  if (!TIFFSetDirectory(in, static_cast<tdir_t>(page))) return tiff_failure("no page " + std::to_string(page));
  std::string read_err;
  Bitmap b = read_current(in, &read_err);
  if (b.empty()) return read_err;
  PageFormat f;
  // Both choices are lossless: Group 4 takes 1-bit pages only, LZW takes the rest.
  f.compression = b.bits_per_pixel() == 1 ? Compression::CcittG4 : Compression::Lzw;
  return write_current(out, b, f);
}

// Rewrites `file` through a temporary file: `pages` lists, for each page of
// the result, the source page to copy (>= 0) or -1 for `bitmap`.
std::string rewrite(const fs::path& file, const std::vector<int>& pages, const Bitmap* bitmap,
                    const PageFormat* format) {
  // `bitmap` and `format` may be null as long as `pages` holds no -1. Any early return destroys
  // `out`, which removes the temporary file and leaves `file` untouched.
  std::string err;
  TiffPtr in(detail::open_tiff(file, "r", &err));
  if (!in) return err;
  TempTiff out;
  err = out.open(file);
  if (!err.empty()) return err;
  for (int p : pages) {
    err = p < 0 ? write_current(out.tiff.get(), *bitmap, *format) : copy_page_between(in.get(), p, out.tiff.get());
    if (!err.empty()) return err;
  }
  // Every page has been copied by now, so the source is closed before its name is given to the new
  // file.
  in.reset();
  return out.commit();
}

}  // namespace

int tiff_page_count(const fs::path& file, std::string* error) {
  TiffPtr t(detail::open_tiff(file, "r", error));
  if (!t) return -1;
  return count_pages(t.get());
}

// Returns "" when every page has acceptable sizes and its first and last pieces decode, else the
// reason for the first page that fails. Pieces in between are not decoded, which keeps the check
// quick on long files.
std::string check_tiff_view(const fs::path& file, uint64_t max_pixels) {
  std::string error;
  TiffPtr t(detail::open_tiff(file, "r", &error));
  if (!t) return error;
  for (int page = 0;; ++page) {
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h) || w == 0 ||
        h == 0)
      return "page " + std::to_string(page + 1) + " has no size";
    if (uint64_t{w} * h > max_pixels)
      return "page " + std::to_string(page + 1) + " has " + std::to_string(w) + "x" + std::to_string(h) +
             " pixels, more than " + std::to_string(max_pixels);
    if (std::string why = decode_bounds(t.get()); !why.empty()) return "page " + std::to_string(page + 1) + " has " + why;
    const bool tiled = TIFFIsTiled(t.get());
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(t.get()) : TIFFNumberOfStrips(t.get());
    const tmsize_t size = tiled ? TIFFTileSize(t.get()) : TIFFStripSize(t.get());
    if (pieces == 0 || size <= 0) return "page " + std::to_string(page + 1) + " has no image data";
    // decode_bounds has already held a strip or tile to 256 MB, which limits this allocation too.
    std::vector<unsigned char> buf(static_cast<size_t>(size));
    // A damaged or cut-off file tends to show at its ends. A page with a single piece has it
    // decoded twice.
    for (uint32_t piece : {0u, pieces - 1}) {
      detail::clear_tiff_error();
      const tmsize_t got = tiled ? TIFFReadEncodedTile(t.get(), piece, buf.data(), size)
                                 : TIFFReadEncodedStrip(t.get(), piece, buf.data(), size);
      // libtiff may report an error and still return data, so the stored text is looked at as well
      // as the result. That is why it is cleared before each read.
      if (got < 0 || !detail::last_tiff_error().empty())
        return tiff_failure("page " + std::to_string(page + 1) + " does not decode");
    }
    // TIFFReadDirectory returns 0 both at the end of the chain and for a damaged directory. With
    // the text cleared here, an error left afterwards means damage, and the page named is the next
    // one: index 0 plus 2 is page 2.
    detail::clear_tiff_error();
    if (!TIFFReadDirectory(t.get())) {
      if (!detail::last_tiff_error().empty()) return tiff_failure("page " + std::to_string(page + 2) + " is damaged");
      return {};
    }
  }
}

Bitmap read_tiff_page(const fs::path& file, int page, std::string* error) {
  TiffPtr t(detail::open_tiff(file, "r", error));
  if (!t) return {};
  if (page < 0 || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) {
    set_error(error, "no page " + std::to_string(page) + " in " + quoted(file));
    return {};
  }
  return read_current(t.get(), error);
}

namespace {

// TIFFGetField takes untyped pointers and the arguments differ from tag to tag, so each shape
// needs its own call. A tag that is not set, or has no single number to give, yields nullopt.
std::optional<double> tag_value(TIFF* t, int tag) {
  // Tags that libtiff hands back as arrays without a count: first element.
  switch (tag) {
    case TIFFTAG_STRIPOFFSETS:
    case TIFFTAG_STRIPBYTECOUNTS:
    case TIFFTAG_TILEOFFSETS:
    case TIFFTAG_TILEBYTECOUNTS: {
      uint64_t* v = nullptr;
      if (TIFFGetField(t, static_cast<ttag_t>(tag), &v) && v) return static_cast<double>(v[0]);
      return std::nullopt;
    }
    // libtiff returns these as two 16-bit values and needs room for both; the first is the answer,
    // for example the page's own number out of "page 2 of 5".
    case TIFFTAG_PAGENUMBER:
    case TIFFTAG_YCBCRSUBSAMPLING:
    case TIFFTAG_HALFTONEHINTS:
    case TIFFTAG_DOTRANGE: {
      uint16_t a = 0, b = 0;
      if (TIFFGetField(t, static_cast<ttag_t>(tag), &a, &b)) return a;
      return std::nullopt;
    }
    // These are arrays or sets of pointers with shapes the general call below does not provide
    // for, so they are turned away before it.
    case TIFFTAG_COLORMAP:
    case TIFFTAG_TRANSFERFUNCTION:
    case TIFFTAG_WHITEPOINT:
    case TIFFTAG_PRIMARYCHROMATICITIES:
    case TIFFTAG_REFERENCEBLACKWHITE:
    case TIFFTAG_YCBCRCOEFFICIENTS:
    case TIFFTAG_EXTRASAMPLES:
      return std::nullopt;
    default:
      break;
  }
  const TIFFField* f = TIFFFieldWithTag(t, static_cast<uint32_t>(tag));
  if (!f) return std::nullopt;
  TIFFDataType type = TIFFFieldDataType(f);
  // Bytes per value in memory, which differ from the file for rationals: libtiff hands them over
  // as float or double, and this size tells which.
  int size = TIFFFieldSetGetSize(f);
  auto from_bytes = [&](const void* p) -> std::optional<double> {
    switch (type) {
      case TIFF_FLOAT:
      case TIFF_RATIONAL:
      case TIFF_SRATIONAL:
      case TIFF_DOUBLE:
        return size == 8 ? *static_cast<const double*>(p) : *static_cast<const float*>(p);
      case TIFF_BYTE:
      case TIFF_UNDEFINED:
        return *static_cast<const uint8_t*>(p);
      case TIFF_SBYTE:
        return *static_cast<const int8_t*>(p);
      case TIFF_SHORT:
        return *static_cast<const uint16_t*>(p);
      case TIFF_SSHORT:
        return *static_cast<const int16_t*>(p);
      case TIFF_LONG:
      case TIFF_IFD:
        return *static_cast<const uint32_t*>(p);
      case TIFF_SLONG:
        return *static_cast<const int32_t*>(p);
      case TIFF_LONG8:
      case TIFF_IFD8:
        return static_cast<double>(*static_cast<const uint64_t*>(p));
      case TIFF_SLONG8:
        return static_cast<double>(*static_cast<const int64_t*>(p));
      default:
        return std::nullopt;
    }
  };
  // Such fields give a count and a pointer to memory that libtiff owns. The count is 16 or 32 bits
  // wide depending on the tag, and the variable must match; the first element is returned.
  if (TIFFFieldPassCount(f)) {
    void* data = nullptr;
    if (TIFFFieldSetGetCountSize(f) == 4) {
      uint32_t n = 0;
      if (!TIFFGetField(t, static_cast<ttag_t>(tag), &n, &data) || n == 0 || !data) return std::nullopt;
    } else {
      uint16_t n = 0;
      if (!TIFFGetField(t, static_cast<ttag_t>(tag), &n, &data) || n == 0 || !data) return std::nullopt;
    }
    return from_bytes(data);
  }
  if (type == TIFF_ASCII) return std::nullopt;
  // Receives a single value of any numeric type. It is aligned for the 8-byte types because
  // from_bytes reads it through a pointer of the real type.
  alignas(8) unsigned char value[16] = {};
  if (!TIFFGetField(t, static_cast<ttag_t>(tag), value)) return std::nullopt;
  return from_bytes(value);
}

}  // namespace

std::optional<double> read_tiff_tag(const fs::path& file, int page, int tag, std::string* error) {
  TiffPtr t(detail::open_tiff(file, "r", error));
  if (!t) return std::nullopt;
  if (page < 0 || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(page))) {
    set_error(error, "no page " + std::to_string(page) + " in " + quoted(file));
    return std::nullopt;
  }
  return tag_value(t.get(), tag);
}

// A missing file is created with this one page, whatever the position. In an existing file, a
// position past the end appends: with 3 pages, position 7 makes the fourth page. Any other
// position replaces that page through rewrite.
std::string save_tiff_page(const fs::path& file, int position, const Bitmap& bitmap, const PageFormat& format) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    TempTiff out;
    std::string err = out.open(file);
    if (!err.empty()) return err;
    err = write_current(out.tiff.get(), bitmap, format);
    if (!err.empty()) return err;
    return out.commit();
  }
  std::string err;
  int count = tiff_page_count(file, &err);
  if (count < 0) return err;
  if (position < 0) return "bad page position " + std::to_string(position);
  if (position >= count) {
    // Check the page can be written before touching the file.
    if (bitmap.empty()) return "empty bitmap";
    TiffPtr t(detail::open_tiff(file, "a", &err));
    if (!t) return err;
    err = write_current(t.get(), bitmap, format);
    return err;
  }
  std::vector<int> pages;
  // Replacing page 1 of 3 gives the list 0, -1, 2, where -1 stands for the new bitmap.
  for (int p = 0; p < count; ++p) pages.push_back(p == position ? -1 : p);
  return rewrite(file, pages, &bitmap, &format);
}

// Append mode creates `dst` when it does not exist. In that case a failure before close() leaves
// no new file, as the writer's destructor discards the temporary one.
std::string copy_tiff_page(const fs::path& src, int page, const fs::path& dst) {
  TiffReader r;
  std::string err = r.open(src);
  if (!err.empty()) return err;
  TiffWriter w;
  err = w.open(dst, TiffWriter::Mode::Append);
  if (!err.empty()) return err;
  err = w.copy_page(r, page);
  if (!err.empty()) return err;
  return w.close();
}

std::string delete_tiff_page(const fs::path& file, int page) {
  std::string err;
  int count = tiff_page_count(file, &err);
  if (count < 0) return err;
  if (page < 0 || page >= count) return "no page " + std::to_string(page) + " in " + quoted(file);
  // A TIFF needs at least one page, so removing the last one removes the file.
  if (count == 1) {
    std::error_code ec;
    fs::remove(file, ec);
    return ec ? "cannot remove " + quoted(file) + ": " + ec.message() : std::string();
  }
  std::vector<int> pages;
  for (int p = 0; p < count; ++p)
    if (p != page) pages.push_back(p);
  return rewrite(file, pages, nullptr, nullptr);
}

// ---- copy handles ----

struct TiffReader::Impl {
  TiffPtr tiff;
  fs::path path;
  // Counted once in open(), since counting walks the whole directory chain.
  int pages = 0;
};

TiffReader::TiffReader() : m_impl(std::make_unique<Impl>()) {}
TiffReader::~TiffReader() = default;

std::string TiffReader::open(const fs::path& file) {
  // A reader may be opened again. Whatever it held is closed first, so a failed open leaves it
  // closed rather than on the old file.
  close();
  std::string err;
  m_impl->tiff.reset(detail::open_tiff(file, "r", &err));
  if (!m_impl->tiff) return err;
  m_impl->path = file;
  m_impl->pages = count_pages(m_impl->tiff.get());
  return {};
}

void TiffReader::close() {
  m_impl->tiff.reset();
  m_impl->pages = 0;
}

int TiffReader::page_count() const { return m_impl->tiff ? m_impl->pages : -1; }

// Pages count from 0 and may be read in any order, as the directory is selected anew on each call.
Bitmap TiffReader::read_page(int page, std::string* error) {
  if (!m_impl->tiff) {
    set_error(error, "TIFF not open");
    return {};
  }
  if (page < 0 || !TIFFSetDirectory(m_impl->tiff.get(), static_cast<tdir_t>(page))) {
    set_error(error, "no page " + std::to_string(page) + " in " + quoted(m_impl->path));
    return {};
  }
  return read_current(m_impl->tiff.get(), error);
}

// Unlike read_page this gives no reason: a closed reader, a missing page and an absent tag all
// yield nullopt.
std::optional<double> TiffReader::tag(int page, int tag) {
  if (!m_impl->tiff || page < 0 || !TIFFSetDirectory(m_impl->tiff.get(), static_cast<tdir_t>(page)))
    return std::nullopt;
  return tag_value(m_impl->tiff.get(), tag);
}

struct TiffWriter::Impl {
  // At most one of `temp` and `append` is set; tiff() returns whichever it is, or null before
  // open() and after close().
  std::optional<TempTiff> temp;  // Create mode
  TiffPtr append;                // Append mode
  int written = 0;
  TIFF* tiff() { return temp ? temp->tiff.get() : append.get(); }
};

TiffWriter::TiffWriter() : m_impl(std::make_unique<Impl>()) {}
TiffWriter::~TiffWriter() = default;

std::string TiffWriter::open(const fs::path& file, Mode mode) {
  // A fresh Impl drops what an earlier open() left: an uncommitted temporary file is deleted, an
  // appended file is closed, and the page count returns to 0.
  m_impl = std::make_unique<Impl>();
  std::error_code ec;
  // Appending to a file that does not exist goes the same way as creating it, so it too appears
  // under its real name only when close() succeeds.
  if (mode == Mode::Create || !fs::exists(file, ec)) {
    m_impl->temp.emplace();
    std::string err = m_impl->temp->open(file);
    if (!err.empty()) m_impl->temp.reset();
    return err;
  }
  std::string err;
  m_impl->append.reset(detail::open_tiff(file, "a", &err));
  return err;
}

std::string TiffWriter::add_page(const Bitmap& bitmap, const PageFormat& format) {
  if (!m_impl->tiff()) return "TIFF not open for writing";
  std::string err = write_current(m_impl->tiff(), bitmap, format);
  if (err.empty()) ++m_impl->written;
  return err;
}

// Moves the reader's selected page. That does not disturb other reader calls, since read_page and
// tag select their own page each time.
std::string TiffWriter::copy_page(TiffReader& reader, int page) {
  if (!m_impl->tiff()) return "TIFF not open for writing";
  if (!reader.m_impl->tiff) return "TIFF not open for reading";
  std::string err = copy_page_between(reader.m_impl->tiff.get(), page, m_impl->tiff());
  if (err.empty()) ++m_impl->written;
  return err;
}

int TiffWriter::pages_written() const { return m_impl->written; }

// Required in create mode: without it the destructor deletes the temporary file and the target
// never changes. pages_written() keeps its value afterwards, until the next open().
std::string TiffWriter::close() {
  std::string err;
  if (m_impl->temp) {
    // Holds for create mode alone; an append that added nothing closes the file and reports no
    // error.
    if (m_impl->written == 0) {
      m_impl->temp.reset();  // nothing written: no file
      return "no page written";
    }
    err = m_impl->temp->commit();
    m_impl->temp.reset();
  } else if (m_impl->append) {
    TIFF* t = m_impl->append.release();
    TIFFClose(t);
  }
  return err;
}

}  // namespace platform::image
