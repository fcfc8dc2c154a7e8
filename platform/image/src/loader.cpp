#include "platform/image/loader.h"

#include <Magick++.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <fstream>
#include <mutex>

#include "emf.h"
#include "platform/image/tiff.h"
#include "platform/image/transform.h"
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

// What a JPEG's markers say: whether an Adobe marker is there (its CMYK
// samples are then stored inverted, as Photoshop writes them) and whether
// the data runs on to the end-of-image marker (a file cut off does not).
struct JpegMarkers {
  bool jpeg = false;
  bool adobe = false;
  bool whole = false;
};

JpegMarkers jpeg_markers(const std::string& b) {
  JpegMarkers m;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
  if (b.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return m;
  m.jpeg = true;
  size_t pos = 2;
  while (pos < b.size()) {
    // Bytes that are no marker (the extraneous bytes libjpeg warns about)
    // are passed over, as libjpeg does.
    while (pos < b.size() && byte(pos) != 0xFF) ++pos;
    while (pos < b.size() && byte(pos) == 0xFF) ++pos;
    if (pos >= b.size()) break;
    const uint8_t marker = byte(pos++);
    if (marker == 0xD9) {
      m.whole = true;
      break;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (pos + 2 > b.size()) break;
    const size_t length = static_cast<size_t>(byte(pos)) << 8 | byte(pos + 1);
    if (length < 2 || pos + length > b.size()) break;
    if (marker == 0xEE && length >= 7 && b.compare(pos + 2, 5, "Adobe") == 0) m.adobe = true;
    pos += length;
    if (marker == 0xDA) {
      // Coded data up to the next marker that is neither a stuffed 0xFF nor
      // a restart marker.
      while (pos + 1 < b.size()) {
        if (byte(pos) == 0xFF && byte(pos + 1) != 0x00 && !(byte(pos + 1) >= 0xD0 && byte(pos + 1) <= 0xD7)) break;
        ++pos;
      }
    }
  }
  return m;
}

// BMP writers that add a byte or so past the size their header gives; the
// pixels are all there, only ImageMagick's size check refuses them. The
// header is made to tell the truth (in our copy of the bytes); a file
// shorter than its header says is left to be refused.
void fit_bmp_size(std::string& b) {
  if (b.size() < 14 || b.compare(0, 2, "BM") != 0) return;
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[i])); };
  const uint32_t declared = byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24;
  if (declared == 0 || declared >= b.size() || b.size() > UINT32_MAX) return;
  const auto actual = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[2 + static_cast<size_t>(i)] = static_cast<char>((actual >> (8 * i)) & 0xFF);
}

Bitmap from_magick(Magick::Image& img, const JpegMarkers& jpeg) {
  const int w = static_cast<int>(img.columns()), h = static_cast<int>(img.rows());
  if (w <= 0 || h <= 0) return {};
  if (img.colorSpace() == Magick::CMYKColorspace) {
    // ImageMagick reads every CMYK JPEG as inverted; one without the Adobe
    // marker holds plain ink amounts.
    if (jpeg.jpeg && !jpeg.adobe) img.negate();
    img.colorSpace(Magick::sRGBColorspace);
  }
  if (img.matte()) {
    // Transparent parts are paper.
    img.backgroundColor(Magick::Color("white"));
    img.alphaChannel(Magick::RemoveAlphaChannel);
  }
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  // Decided from the pixels: coders report palette files as colour.
  const MagickCore::ImageType type = MagickCore::IdentifyImageType(img.constImage(), ex);
  const bool mono = type == MagickCore::BilevelType;
  const bool grey = mono || type == MagickCore::GrayscaleType || type == MagickCore::GrayscaleMatteType;
  MagickCore::DestroyExceptionInfo(ex);

  Bitmap out(w, h, mono ? 1 : grey ? 8 : 24);
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h * (grey ? 1 : 3));
  img.write(0, 0, static_cast<size_t>(w), static_cast<size_t>(h), grey ? "I" : "RGB", Magick::CharPixel, buf.data());
  for (int y = 0; y < h; ++y) {
    uint8_t* r = out.row(y);
    const uint8_t* s = buf.data() + static_cast<size_t>(y) * w * (grey ? 1 : 3);
    if (mono) {
      for (int x = 0; x < w; ++x)
        if (s[x] < 128) r[x >> 3] = static_cast<uint8_t>(r[x >> 3] | (0x80 >> (x & 7)));
    } else {
      std::copy_n(s, out.stride(), r);
    }
  }
  double xr = img.xResolution(), yr = img.yResolution();
  if (img.resolutionUnits() == Magick::PixelsPerCentimeterResolution) {
    xr *= 2.54;
    yr *= 2.54;
  }
  // PNG's pHYs and JFIF's density without a unit give only the pixels'
  // shape, no size on paper.
  const std::string coder = img.magick();
  if (img.resolutionUnits() == Magick::UndefinedResolution && (coder == "PNG" || coder == "JPEG")) xr = yr = 0;
  out.set_resolution(xr, yr);
  // The way up the file's EXIF data says (a camera's, say). ImageMagick's
  // own orientation is not taken: for some formats (TGA) it tells where the
  // rows were stored from, and the pixels are upright already.
  int orientation = 1;
  try {
    const std::string exif = img.attribute("exif:Orientation");
    if (exif.size() == 1 && exif[0] >= '1' && exif[0] <= '8') orientation = exif[0] - '0';
  } catch (const std::exception&) {
  }
  return orientation > 1 ? orient(out, orientation) : out;
}

// Width and height as a PNG, JPEG or BMP header gives them; 0 x 0 for
// other formats or a header that cannot be read.
std::pair<uint64_t, uint64_t> header_size(const std::string& b) {
  auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(b[i])); };
  auto be = [&](size_t i, int n) {
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | byte(i + static_cast<size_t>(k));
    return v;
  };
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
    return {be(16, 4), be(20, 4)};
  if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
    const auto le32 = [&](size_t i) { return static_cast<int32_t>(byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24); };
    const int64_t w = le32(18), h = le32(22);
    return {static_cast<uint64_t>(w < 0 ? -w : w), static_cast<uint64_t>(h < 0 ? -h : h)};
  }
  if (b.size() >= 4 && byte(0) == 0xFF && byte(1) == 0xD8) {
    size_t pos = 2;
    while (pos + 9 < b.size() && byte(pos) == 0xFF) {
      const uint64_t marker = byte(pos + 1);
      const size_t length = static_cast<size_t>(be(pos + 2, 2));
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) return {be(pos + 7, 2), be(pos + 5, 2)};
      if (marker == 0xDA || length < 2) break;
      pos += 2 + length;
    }
  }
  return {0, 0};
}

// Why ImageMagick gave no image. Its coders may give up on an image beyond
// its resource limits without a word, so the image's size is found (from
// ImageMagick's quick look, else from the file's header) and named with the
// limits; ImageMagick's own words where it has any and no size is known.
std::string why_no_image(const std::string& bytes, const std::string& coder, int index) {
  Magick::Image probe;
  std::string said;
  try {
    Magick::Blob blob(bytes.data(), bytes.size());
    if (!coder.empty()) probe.magick(coder);
    probe.subImage(static_cast<size_t>(index));
    probe.subRange(1);
    probe.quiet(false);
    probe.ping(blob);
  } catch (const std::exception& e) {
    said = e.what();
  }
  auto [w, h] = std::pair<uint64_t, uint64_t>{probe.columns(), probe.rows()};
  if (w == 0 || h == 0) std::tie(w, h) = header_size(bytes);
  if (w == 0 || h == 0) return said.empty() ? "no image in it" : said;
  auto limit = [](MagickCore::ResourceType r) { return MagickCore::GetMagickResourceLimit(r); };
  auto mib = [&](MagickCore::ResourceType r) { return std::to_string(limit(r) >> 20) + " MiB"; };
  const bool beyond = w > limit(MagickCore::WidthResource) || h > limit(MagickCore::HeightResource) ||
                      w * h > limit(MagickCore::AreaResource);
  if (!beyond)
    return "the image library read no image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels from it";
  return "its image of " + std::to_string(w) + " x " + std::to_string(h) +
         " pixels is more than the image library may hold (at most " + std::to_string(limit(MagickCore::WidthResource)) +
         " x " + std::to_string(limit(MagickCore::HeightResource)) + " pixels, " + mib(MagickCore::MemoryResource) +
         " of memory, " + mib(MagickCore::DiskResource) + " of disk)";
}

Bitmap load_magick(std::string bytes, const std::string& coder, int index, std::string* error,
                   const fs::path& file) {
  init_magick();
  Magick::Image img;
  fit_bmp_size(bytes);
  const JpegMarkers jpeg = jpeg_markers(bytes);
  try {
    Magick::Blob blob(bytes.data(), bytes.size());
    if (!coder.empty()) img.magick(coder);
    // Metafiles are drawn on this; transparent parts become paper.
    img.backgroundColor(Magick::Color("white"));
    img.subImage(static_cast<size_t>(index));
    img.subRange(1);
    img.quiet(false);
    try {
      img.read(blob);
    } catch (const Magick::WarningCorruptImage& w) {
      // A cut-off or damaged file would give a partial page: refuse it. A
      // JPEG with stray bytes between its segments is whole all the same
      // when its data runs to its end marker.
      const bool stray_bytes = jpeg.whole && std::string_view(w.what()).find("extraneous bytes") != std::string_view::npos;
      if (!stray_bytes) {
        set_error(error, "cannot load " + quoted(file) + ": " + w.what());
        return {};
      }
    } catch (const Magick::Warning&) {
      // Other warnings (odd chunks, profiles) leave a good image, if any.
    }
    Bitmap out = from_magick(img, jpeg);
    if (out.empty()) set_error(error, "cannot load " + quoted(file) + ": " + why_no_image(bytes, coder, index));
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
  fit_bmp_size(bytes);
  try {
    Magick::Blob blob(bytes.data(), bytes.size());
    std::string coder = magick_format(file, format);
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
