#pragma once
// GNU Ocrad: a second, independent OCR engine (cheap to start, 1-bit and
// grey pages). One instance per thread.

#include <string>

#include "platform/image/bitmap.h"

namespace platform::ocr {

class OcradEngine {
 public:
  // Text of the page, lines ended by '\n'; empty on failure (with `error`).
  std::string recognise(const platform::image::Bitmap& page, std::string* error = nullptr);
};

}  // namespace platform::ocr
