#pragma once
// Turning documents into page images with outside programs.
//
// LibreOffice runs headless with a user profile of its own for each run (so
// runs never share or damage a profile, and one left locked by a crash does
// not block the next). It exits 0 even when it could not convert, so every
// result is judged by the output file. Ghostscript renders PDFs to TIFF; a
// 1-bit view is rendered grey and thresholded, never dithered, so text on
// grey or tinted paper stays readable.
// Both run as separate processes under a time limit; outputs come into place
// by rename, so a failed run leaves no partial file under the output name.
//
// Results: an empty string is success, anything else is the error text. The
// text names the cause: a page too large for a view gives its size on paper
// and in pixels and the limit (see kMaxPagePixels); a program that failed
// gives its own last words.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace platform::convert {

// Pixels a page of a view may have: an A0 sheet at 300 dpi. A few pages of
// that size are in memory at once while a view is made; a larger page is
// refused before it is rendered (a PDF's pages are measured first) or as
// soon as Ghostscript starts on it (PostScript).
inline constexpr long long kMaxPagePixels = 150'000'000;

struct TiffOptions {
  int bits = 1;        // 1 (thresholded, CCITT G4), 8 (grey) or 24 (colour)
  int dpi = 300;
  int fill_order = 1;  // 1 or 2, for 1-bit output
};

// Office document (anything LibreOffice opens) -> PDF.
std::string office_to_pdf(const std::filesystem::path& input, const std::filesystem::path& output_pdf,
                          std::chrono::milliseconds timeout = std::chrono::seconds(180));

// PDF (or PostScript) -> multi-page TIFF.
std::string pdf_to_tiff(const std::filesystem::path& pdf, const std::filesystem::path& output_tiff,
                        const TiffOptions& options = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(180));

// Any printable document -> multi-page TIFF: PDF and PostScript straight
// through Ghostscript, everything else through a PDF made by LibreOffice.
std::string document_to_tiff(const std::filesystem::path& input, const std::filesystem::path& output_tiff,
                             const TiffOptions& options = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(240));

// LibreOffice run headless with `args` after its fixed options, with its
// profile, home and temporary files in `scratch`, under a memory limit.
platform::process::Result run_office(const std::filesystem::path& scratch, const std::vector<std::string>& args,
                                     std::chrono::milliseconds timeout);

// Whether the programs are installed.
bool office_available();
bool ghostscript_available();

}  // namespace platform::convert
