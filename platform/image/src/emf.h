#pragma once
// EMF metafiles: converted to SVG (libemf2svg) and rasterised (librsvg).

#include <string>

#include "platform/image/bitmap.h"

namespace platform::image::detail {

// Renders the metafile at 300 dpi by its frame (24-bit, white paper).
Bitmap render_emf(const std::string& bytes, std::string* error);

}  // namespace platform::image::detail
