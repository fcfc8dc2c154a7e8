// Finds barcodes on a page with ZXing and makes new ones as 1-bit images. One table ties the local
// formats to the library's and to display names; reading, making and naming all search it. Reading
// repeats a search over a grey version of the page, painting out each hit so the next round meets
// something else. Making returns a separate image, which draw then stamps onto a page.
#define ZX_USE_UTF8 1
#include "platform/barcode/barcode.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace platform::barcode {
using platform::image::Bitmap;

namespace {

struct Pair {
  Format ours;
  ZXing::BarcodeFormat theirs;
  const char* name;
};

// Format::Other has no row here, so lookups that find nothing fall back to it or to "other", and
// make_barcode refuses it.
constexpr Pair kFormats[] = {
    {Format::Code128, ZXing::BarcodeFormat::Code128, "Code 128"},
    {Format::Code39, ZXing::BarcodeFormat::Code39, "Code 39"},
    {Format::Code93, ZXing::BarcodeFormat::Code93, "Code 93"},
    {Format::Codabar, ZXing::BarcodeFormat::Codabar, "Codabar"},
    {Format::Ean8, ZXing::BarcodeFormat::EAN8, "EAN-8"},
    {Format::Ean13, ZXing::BarcodeFormat::EAN13, "EAN-13"},
    {Format::UpcA, ZXing::BarcodeFormat::UPCA, "UPC-A"},
    {Format::Itf, ZXing::BarcodeFormat::ITF, "ITF"},
    {Format::QrCode, ZXing::BarcodeFormat::QRCode, "QR Code"},
    {Format::DataMatrix, ZXing::BarcodeFormat::DataMatrix, "Data Matrix"},
    {Format::Pdf417, ZXing::BarcodeFormat::PDF417, "PDF417"},
    {Format::Aztec, ZXing::BarcodeFormat::Aztec, "Aztec"},
};

Format ours(ZXing::BarcodeFormat f) {
  for (const Pair& p : kFormats)
    if (p.theirs == f) return p.ours;
  return Format::Other;
}

// Linear is whatever is not listed as 2-D, Other included. A 2-D format added to the table must be
// added here too, or it would be drawn from its first row alone.
bool is_linear(Format f) {
  return f != Format::QrCode && f != Format::DataMatrix && f != Format::Pdf417 && f != Format::Aztec;
}

}  // namespace

const char* format_name(Format format) {
  for (const Pair& p : kFormats)
    if (p.ours == format) return p.name;
  return "other";
}

std::vector<Found> read_barcodes(const Bitmap& page, int max_count) {
  std::vector<Found> found;
  if (page.empty()) return found;
  Bitmap grey = platform::image::to_grey8(page);
  const int w = grey.width(), h = grey.height();
  ZXing::DecodeHints hints;
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  for (int round = 0; round < max_count; ++round) {
    // The view only points at grey's pixels, so the blanking below shows in the next round. The
    // stride is passed because rows may be longer than w.
    ZXing::ImageView view(grey.data().data(), w, h, ZXing::ImageFormat::Lum, static_cast<int>(grey.stride()));
    ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid()) break;
    Found f;
    f.text = r.text();
    f.format = ours(r.format());
    // The box starts inside out, so the first corner replaces all four values.
    int l = w, t = h, rr = -1, b = -1;
    for (const auto& p : r.position()) {
      l = std::min(l, p.x);
      t = std::min(t, p.y);
      rr = std::max(rr, p.x);
      b = std::max(b, p.y);
    }
    f.left = std::clamp(l, 0, w - 1);
    f.top = std::clamp(t, 0, h - 1);
    f.right = std::clamp(rr, 0, w - 1);
    f.bottom = std::clamp(b, 0, h - 1);
    // Blank the code so the next search finds another one. A linear code's
    // position may be a single scan line: grow it over the bars' full height.
    const int margin = 8;
    int bl = std::max(0, f.left - margin), br = std::min(w - 1, f.right + margin);
    int bt = std::max(0, f.top - margin), bb = std::min(h - 1, f.bottom + margin);
    if (is_linear(f.format)) {
      // Looks across the widened columns, and growth stops at the first row with no pixel under
      // 128. With bars on rows 60 to 140 and a hit on row 100, the margin gives 92 to 108 and the
      // loops extend that to 60 and 140.
      auto dark_row = [&](int y) {
        const uint8_t* row = grey.row(y);
        for (int x = bl; x <= br; ++x)
          if (row[x] < 128) return true;
        return false;
      };
      while (bt > 0 && dark_row(bt - 1)) --bt;
      while (bb < h - 1 && dark_row(bb + 1)) ++bb;
      f.top = bt;
      f.bottom = bb;
    }
    // The box edges are inclusive but fill's end is not, hence the + 1.
    for (int y = bt; y <= bb; ++y) std::fill(grey.row(y) + bl, grey.row(y) + br + 1, uint8_t{255});
    found.push_back(std::move(f));
  }
  return found;
}

Bitmap make_barcode(const std::string& text, Format format, int module, int height, std::string* error) {
  const Pair* pair = nullptr;
  for (const Pair& p : kFormats)
    if (p.ours == format) pair = &p;
  if (!pair || module <= 0) {
    if (error) *error = "unsupported barcode format";
    return {};
  }
  try {
    ZXing::MultiFormatWriter writer(pair->theirs);
    // The quiet zone is added by hand below, so the library must not add its own.
    writer.setMargin(0);
    // Size 0 asks for the code's natural size: one pixel per module.
    ZXing::BitMatrix m = writer.encode(text, 0, 0);
    const int quiet = 10 * module;
    const int cols = m.width(), rows = m.height();
    const bool linear = is_linear(format);
    // With height 0, module 6 gives 180 pixels, while module 2 gives 60 and is raised to 120.
    const int bar_height = linear ? (height > 0 ? height : std::max(60 * module / 2, 120)) : rows * module;
    Bitmap out(cols * module + 2 * quiet, bar_height + 2 * quiet, 1);
    for (int y = 0; y < bar_height; ++y) {
      const int my = linear ? 0 : y / module;
      for (int x = 0; x < cols * module; ++x)
        if (m.get(x / module, std::min(my, rows - 1))) out.set_black(quiet + x, quiet + y, true);
    }
    return out;
  } catch (const std::exception& e) {
    if (error) *error = std::string("cannot encode barcode: ") + e.what();
  }
  return {};
}

void draw(Bitmap& page, const Bitmap& code, int x, int y) {
  for (int cy = 0; cy < code.height(); ++cy) {
    const int py = y + cy;
    if (py < 0 || py >= page.height()) continue;
    for (int cx = 0; cx < code.width(); ++cx) {
      const int px = x + cx;
      if (px < 0 || px >= page.width()) continue;
      // White pixels are written too, so the quiet zone clears whatever the page had there. Parts
      // beyond the page edge are skipped, so x and y may be negative.
      page.set_black(px, py, code.grey_at(cx, cy) == 0);
    }
  }
}

}  // namespace platform::barcode
