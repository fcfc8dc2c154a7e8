#pragma once
// Page images as a PDF.

#include <filesystem>
#include <string>

namespace platform::image {

// Writes every page of a multi-page TIFF as one page of a PDF (written
// under a temporary name and renamed into place). "" or the error text.
std::string tiff_to_pdf(const std::filesystem::path& tiff, const std::filesystem::path& pdf);

}  // namespace platform::image
