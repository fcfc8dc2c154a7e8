/*
 * Turns a multipage TIFF into a PDF through Leptonica, writing to a side file that takes the
 * target's name only once the conversion has succeeded.
 */
#include "platform/image/pdf_pages.h"

#include <leptonica/allheaders.h>

#include <system_error>

#include "platform/image/tiff.h"

namespace platform::image {

std::string tiff_to_pdf(const std::filesystem::path& tiff, const std::filesystem::path& pdf) {
  if (tiff_page_count(tiff) < 1) return "not a readable TIFF: " + tiff.string();
  const std::filesystem::path part = pdf.string() + ".part";
  std::error_code ec;
  // A leftover from an earlier run would let the exists check below pass.
  std::filesystem::remove(part, ec);
  if (convertTiffMultipageToPdf(tiff.c_str(), part.c_str()) != 0 || !std::filesystem::exists(part)) {
    std::filesystem::remove(part, ec);
    return "cannot write the PDF " + pdf.string();
  }
  std::filesystem::rename(part, pdf, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return "cannot write the PDF " + pdf.string();
  }
  return "";
}

}  // namespace platform::image
