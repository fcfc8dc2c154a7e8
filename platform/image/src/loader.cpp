/*
 * Reads an image file whole, picks a decoder from its leading bytes and returns one of its images
 * as a bitmap or counts them; it also encodes bitmaps into a file. TIFF is passed on by path, EMF
 * goes to its own renderer, and DCX is cut into single PCX images here. Everything else goes to
 * ImageMagick, with a coder name where the hint or extension gives one. Counting and loading share
 * the same detection, and exceptions thrown while ImageMagick decodes or encodes become error
 * texts.
 */
#include "platform/image/loader.h"

#include <Magick++.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>

#include "emf.h"
#include "platform/image/tiff.h"
#include "tiff_support.h"

namespace platform::image {
namespace fs = std::filesystem;
using detail::quoted;
using detail::set_error;

namespace {

// Reading a whole file into memory; image files of any size we file fit.
constexpr uintmax_t kMaxFileBytes = 512ull * 1024 * 1024;

// The size is checked before the buffer is allocated, so an oversized file costs no memory. An
// empty file passes with no bytes.
bool slurp(const fs::path& file, std::string& bytes, std::string* error) {
  std::error_code ec;
  uintmax_t size = fs::file_size(file, ec);
  if (ec) {
    set_error(error, "cannot read " + quoted(file) + ": " + ec.message());
    return false;
  }
  if (size > kMaxFileBytes) {
    set_error(error, quoted(file) + " is too large");
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  bytes.assign(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    set_error(error, "cannot read " + quoted(file));
    return false;
  }
  return true;
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

enum class Kind { Tiff, Emf, Dcx, Magick };

Kind sniff(const std::string& b) {
  auto at = [&](size_t off, std::string_view sig) { return b.size() >= off + sig.size() && b.compare(off, sig.size(), sig) == 0; };
  if (at(0, "II*\0") || at(0, "MM\0*") || at(0, "II+\0") || at(0, "MM\0+")) return Kind::Tiff;
  // Both marks are required, since the first four bytes alone are too common to identify an EMF.
  if (at(0, std::string_view("\x01\0\0\0", 4)) && at(40, " EMF")) return Kind::Emf;
  if (at(0, "\xB1\x68\xDE\x3A")) return Kind::Dcx;
  return Kind::Magick;
}

// ImageMagick coder for formats whose files carry no signature it trusts.
std::string magick_format(const fs::path& file, const std::string& hint) {
  // The caller's hint wins over the file name. Case and a leading dot do not matter: ".cal"
  // becomes "CAL" and selects CALS. An empty result leaves the choice to ImageMagick's own
  // detection.
  std::string f = upper(hint.empty() ? file.extension().string() : hint);
  if (!f.empty() && f[0] == '.') f.erase(0, 1);
  if (f == "TGA" || f == "ICB" || f == "VDA" || f == "VST") return "TGA";
  if (f == "CALS" || f == "CAL" || f == "CT1" || f == "RAS" || f == "C4") return "CALS";
  if (f == "WMF" || f == "APM") return "WMF";
  if (f == "PCX") return "PCX";
  return {};
}

void init_magick() {
  static std::once_flag once;
  // Magick++ has to be initialised before its first use; call_once keeps this to one run even when
  // several threads arrive together.
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

Bitmap from_magick(Magick::Image& img) {
  const int w = static_cast<int>(img.columns()), h = static_cast<int>(img.rows());
  if (w <= 0 || h <= 0) return {};
  if (img.matte()) {
    // Transparent parts are paper.
    img.backgroundColor(Magick::Color("white"));
    // Blends the image onto the background colour, so that colour has to be set first.
    img.alphaChannel(Magick::RemoveAlphaChannel);
  }
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  // Decided from the pixels: coders report palette files as colour.
  const MagickCore::ImageType type = MagickCore::IdentifyImageType(img.constImage(), ex);
  const bool mono = type == MagickCore::BilevelType;
  // A bilevel page counts as grey too, so it is exported at one byte per pixel and packed into
  // bits below.
  const bool grey = mono || type == MagickCore::GrayscaleType || type == MagickCore::GrayscaleMatteType;
  MagickCore::DestroyExceptionInfo(ex);

  Bitmap out(w, h, mono ? 1 : grey ? 8 : 24);
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h * (grey ? 1 : 3));
  img.write(0, 0, static_cast<size_t>(w), static_cast<size_t>(h), grey ? "I" : "RGB", Magick::CharPixel, buf.data());
  for (int y = 0; y < h; ++y) {
    uint8_t* r = out.row(y);
    const uint8_t* s = buf.data() + static_cast<size_t>(y) * w * (grey ? 1 : 3);
    if (mono) {
      // The new bitmap starts white, with all bits 0, so only samples below 128 need a bit set.
      for (int x = 0; x < w; ++x)
        if (s[x] < 128) r[x >> 3] = static_cast<uint8_t>(r[x >> 3] | (0x80 >> (x & 7)));
    } else {
      // At 8 and 24 bits the stride is w or 3 * w bytes, exactly one row of the buffer, so whole
      // rows can be copied.
      std::copy_n(s, out.stride(), r);
    }
  }
  double xr = img.xResolution(), yr = img.yResolution();
  if (img.resolutionUnits() == Magick::PixelsPerCentimeterResolution) {
    // Dots per centimetre become dots per inch: 118.11 * 2.54 is about 300.
    xr *= 2.54;
    yr *= 2.54;
  }
  out.set_resolution(xr, yr);
  return out;
}

Bitmap load_magick(const std::string& bytes, const std::string& coder, int index, std::string* error,
                   const fs::path& file) {
  init_magick();
  Magick::Image img;
  try {
    Magick::Blob blob(bytes.data(), bytes.size());
    if (!coder.empty()) img.magick(coder);
    // Metafiles are drawn on this; transparent parts become paper.
    img.backgroundColor(Magick::Color("white"));
    img.subImage(static_cast<size_t>(index));
    img.subRange(1);
    // Warnings must be raised for the handlers below to see them; a quiet image would drop them
    // and a partial page could pass.
    img.quiet(false);
    try {
      img.read(blob);
    } catch (const Magick::WarningCorruptImage& w) {
      // A cut-off or damaged file would give a partial page: refuse it.
      set_error(error, "cannot load " + quoted(file) + ": " + w.what());
      return {};
    } catch (const Magick::Warning&) {
      // Other warnings (odd chunks, profiles) leave a good image, if any.
    }
    Bitmap out = from_magick(img);
    if (out.empty()) set_error(error, "cannot load " + quoted(file) + ": no image in it");
    return out;
  } catch (const std::exception& e) {
    set_error(error, "cannot load " + quoted(file) + ": " + e.what());
  }
  return {};
}

// Reads the little-endian offset in table slot `slot`, after the 4-byte signature: slot 2 lies at
// byte 4 + 4 * 2 = 12. A slot outside the file reads as 0, the same as the end mark.
uint32_t dcx_offset(const std::string& b, size_t slot) {
  const size_t off = 4 + 4 * slot;
  if (off + 4 > b.size()) return 0;
  return static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8 |
         static_cast<uint8_t>(b[off + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[off + 3])) << 24;
}

int dcx_count(const std::string& b) {
  // DCX: a signature, then up to 1023 page offsets ended by 0.
  int n = 0;
  for (size_t off = 4; off + 4 <= b.size() && n < 1023; off += 4, ++n) {
    uint32_t v = static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8 |
                 static_cast<uint8_t>(b[off + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[off + 3])) << 24;
    if (v == 0) break;
    // One offset at or past the end of the file condemns the whole table, so each slot below a
    // valid count is a usable start position.
    if (v >= b.size()) return -1;
  }
  return n;
}

}  // namespace

int image_count(const fs::path& file, std::string* error, const std::string& format) {
  std::string bytes;
  if (!slurp(file, bytes, error)) return -1;
  switch (sniff(bytes)) {
    case Kind::Tiff:
      return tiff_page_count(file, error);
    case Kind::Emf:
      return 1;
    case Kind::Dcx: {
      int n = dcx_count(bytes);
      if (n < 0) set_error(error, "damaged DCX " + quoted(file));
      return n;
    }
    case Kind::Magick:
      break;
  }
  init_magick();
  try {
    Magick::Blob blob(bytes.data(), bytes.size());
    std::string coder = magick_format(file, format);
    // GIF frames are counted by decoding them all. Other formats are only pinged, which reads the
    // image's properties without its pixels, and count as one image.
    if (upper(bytes.substr(0, 3)) == "GIF") {
      std::vector<Magick::Image> frames;
      Magick::ReadOptions opts;
      opts.quiet(true);
      Magick::readImages(&frames, blob, opts);
      return static_cast<int>(frames.size());
    }
    Magick::Image img;
    if (!coder.empty()) img.magick(coder);
    img.quiet(true);
    img.ping(blob);
    return img.columns() > 0 ? 1 : -1;
  } catch (const std::exception& e) {
    set_error(error, "cannot read " + quoted(file) + " as an image: " + e.what());
  }
  return -1;
}

Bitmap load_image(const fs::path& file, int index, std::string* error, const std::string& format) {
  if (index < 0) {
    set_error(error, "bad image number");
    return {};
  }
  std::string bytes;
  if (!slurp(file, bytes, error)) return {};
  switch (sniff(bytes)) {
    case Kind::Tiff:
      return read_tiff_page(file, index, error);
    case Kind::Emf:
      if (index != 0) break;
      return detail::render_emf(bytes, error);
    case Kind::Dcx: {
      // Each image is a whole PCX file at its offset: cut it out and read it.
      const int n = dcx_count(bytes);
      // This also catches a damaged table, where n is -1, and an empty one.
      if (index >= n) break;
      const uint32_t start = dcx_offset(bytes, static_cast<size_t>(index));
      uint32_t end = index + 1 < n ? dcx_offset(bytes, static_cast<size_t>(index) + 1) : 0;
      // The last image, or one whose successor is stored before it, runs to the end of the file.
      // Offsets 4100 and 9000 in a 20000-byte file give the ranges 4100 to 9000 and 9000 to 20000.
      if (end <= start || end > bytes.size()) end = static_cast<uint32_t>(bytes.size());
      return load_magick(bytes.substr(start, end - start), "PCX", 0, error, file);
    }
    // Counting reads and parses the file a second time, so it is skipped for image 0.
    case Kind::Magick:
      // ImageMagick hands back the last image for an index past the end.
      if (index > 0 && index >= image_count(file, nullptr, format)) break;
      return load_magick(bytes, magick_format(file, format), index, error, file);
  }
  set_error(error, "no image " + std::to_string(index) + " in " + quoted(file));
  return {};
}

std::string write_image(const fs::path& file, const std::vector<Bitmap>& pages, const std::string& format) {
  if (pages.empty()) return "no page to write";
  init_magick();
  try {
    std::vector<Magick::Image> images;
    for (const Bitmap& page : pages) {
      // Every depth goes through RGB so that one Image constructor fits all; the type set below
      // brings back bilevel or grey.
      Bitmap rgb = to_rgb24(page);
      Magick::Image img(static_cast<size_t>(rgb.width()), static_cast<size_t>(rgb.height()), "RGB",
                        Magick::CharPixel, rgb.data().data());
      if (page.bits_per_pixel() == 1) {
        img.type(Magick::BilevelType);
      } else if (page.bits_per_pixel() == 8) {
        img.type(Magick::GrayscaleType);
      }
      // An unknown resolution (0) is left unset; others are rounded to whole dpi, so 199.6 becomes
      // 200.
      if (page.x_resolution() > 0) {
        img.resolutionUnits(Magick::PixelsPerInchResolution);
        img.density(Magick::Geometry(static_cast<size_t>(page.x_resolution() + 0.5),
                                     static_cast<size_t>(page.y_resolution() + 0.5)));
      }
      img.magick(upper(format));
      images.push_back(std::move(img));
    }
    // Encoding is finished in memory before the file is opened, so a failed encoding leaves an
    // existing file as it was.
    Magick::Blob blob;
    if (images.size() == 1) {
      images.front().write(&blob);
    } else {
      Magick::writeImages(images.begin(), images.end(), &blob, true);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.length()));
    if (!out) return "cannot write " + quoted(file);
  } catch (const std::exception& e) {
    return "cannot write " + quoted(file) + ": " + e.what();
  }
  return {};
}

}  // namespace platform::image
