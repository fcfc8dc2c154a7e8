#include "emf.h"

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

namespace platform::image::detail {

namespace {

// libemf2svg brings libuemf, which exports symbols of the same names as the
// WMF library that ImageMagick's WMF coder uses (wmf_free and others); in one
// symbol scope the WMF coder calls into the wrong library and crashes. So
// the converter is loaded privately, with its own symbols bound first.
using Emf2Svg = int (*)(char*, size_t, char**, size_t*, generatorOptions*);

Emf2Svg converter(std::string* why) {
  static Emf2Svg fn = nullptr;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    int flags = RTLD_NOW | RTLD_LOCAL;
#if !defined(__SANITIZE_ADDRESS__)
    flags |= RTLD_DEEPBIND;  // not available under AddressSanitizer
#endif
    void* lib = dlopen("libemf2svg.so.1", flags);
    if (!lib) lib = dlopen("libemf2svg.so", flags);
    if (!lib) {
      const char* e = dlerror();
      failure = std::string("EMF support not installed: ") + (e ? e : "libemf2svg missing");
      return;
    }
    fn = reinterpret_cast<Emf2Svg>(dlsym(lib, "emf2svg"));
    if (!fn) failure = "EMF support not usable: no emf2svg entry point";
  });
  if (!fn && why) *why = failure;
  return fn;
}

int32_t le32(const std::string& b, size_t off) {
  uint32_t v = static_cast<uint8_t>(b[off]) | static_cast<uint8_t>(b[off + 1]) << 8 |
               static_cast<uint8_t>(b[off + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[off + 3])) << 24;
  return static_cast<int32_t>(v);
}

void fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

Bitmap render_emf(const std::string& bytes, std::string* error) {
  if (bytes.size() < 88) {
    fail(error, "damaged EMF");
    return {};
  }
  // The header: type, size, bounds (device units, offsets 8 to 24), then the
  // frame (offsets 24 to 40: left, top, right, bottom) in hundredths of a
  // millimetre, which gives the drawing's size on paper.
  const double frame_w = (static_cast<double>(le32(bytes, 32)) - le32(bytes, 24)) / 100.0;
  const double frame_h = (static_cast<double>(le32(bytes, 36)) - le32(bytes, 28)) / 100.0;
  constexpr double kDpi = 300;
  int w = static_cast<int>(std::lround(frame_w / 25.4 * kDpi));
  int h = static_cast<int>(std::lround(frame_h / 25.4 * kDpi));
  if (w <= 0 || h <= 0) {
    w = 1000;
    h = 1000;
  }
  w = std::clamp(w, 16, 6000);
  h = std::clamp(h, 16, 6000);

  generatorOptions opts{};
  // No namespace prefix: plain SVG elements, which the SVG reader takes.
  opts.nameSpace = nullptr;
  opts.verbose = false;
  opts.emfplus = true;
  opts.svgDelimiter = true;
  opts.imgWidth = w;
  opts.imgHeight = h;
  char* svg = nullptr;
  size_t svg_len = 0;
  std::string copy = bytes;  // the converter takes a mutable buffer
  std::string why;
  Emf2Svg emf2svg_fn = converter(&why);
  if (!emf2svg_fn) {
    fail(error, why);
    return {};
  }
  if (!emf2svg_fn(copy.data(), copy.size(), &svg, &svg_len, &opts) || !svg) {
    std::free(svg);
    fail(error, "cannot convert EMF");
    return {};
  }
  GError* gerr = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), svg_len, &gerr);
  std::free(svg);
  if (!handle) {
    fail(error, std::string("cannot read converted EMF: ") + (gerr ? gerr->message : "?"));
    if (gerr) g_error_free(gerr);
    return {};
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
  gboolean ok = rsvg_handle_render_document(handle, cr, &viewport, &gerr);
  cairo_destroy(cr);
  g_object_unref(handle);
  Bitmap out;
  if (!ok) {
    fail(error, std::string("cannot render EMF: ") + (gerr ? gerr->message : "?"));
    if (gerr) g_error_free(gerr);
  } else {
    cairo_surface_flush(surface);
    out = Bitmap(w, h, 24);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
      const uint32_t* s = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      uint8_t* d = out.row(y);
      for (int x = 0; x < w; ++x) {
        d[3 * x] = static_cast<uint8_t>(s[x] >> 16);
        d[3 * x + 1] = static_cast<uint8_t>(s[x] >> 8);
        d[3 * x + 2] = static_cast<uint8_t>(s[x]);
      }
    }
    out.set_resolution(kDpi, kDpi);
  }
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace platform::image::detail
