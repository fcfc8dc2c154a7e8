#pragma once
// A PDF's own pages, kept as they are, with invisible text laid over them:
// each text layer is a one-page, text-only PDF (as an OCR engine writes
// it), placed over the whole page as a form XObject. Everything else in the
// file (images, fonts, forms, tags, metadata) is written back unchanged.

#include <filesystem>
#include <string>
#include <vector>

namespace platform::pdf {

// What a PDF holds that decides whether text can be laid over it.
struct PdfPages {
  // Why the file cannot be taken apart and written again as it is
  // (encrypted, damaged, not a PDF); empty when it can.
  std::string error;
  int count = 0;
  // Per page: whether its content (or a form it draws) already shows text.
  std::vector<bool> has_text;
};
PdfPages inspect(const std::filesystem::path& pdf);

// Writes `out`: `original` with layers[i] (a PDF whose first page is the
// text of page i; an empty path for none) laid over page i, scaled to the
// page's media box and turned with the page's own rotation. "" or the error
// (`out` is then not written). `original` must be one that `inspect`
// accepts.
std::string lay_text_over(const std::filesystem::path& original, const std::vector<std::filesystem::path>& layers,
                          const std::filesystem::path& out);

}  // namespace platform::pdf
