#pragma once
// libtiff plumbing shared by the TIFF page code: error capture and handles.

#include <tiffio.h>

#include <filesystem>
#include <string>

namespace platform::image::detail {

// Opens a TIFF with errors captured (never printed); nullptr on failure,
// with the reason in `error`.
TIFF* open_tiff(const std::filesystem::path& file, const char* mode, std::string* error);
// Last libtiff error of this thread (cleared by open_tiff).
std::string last_tiff_error();
void clear_tiff_error();

struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t) TIFFClose(t);
  }
};

inline void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

inline std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

}  // namespace platform::image::detail
