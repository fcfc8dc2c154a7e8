#include "filing/file_names.h"

#include <vector>

#include "records/text.h"

using records::trim_blanks;
using records::upper_case;
using records::upper_extension;

namespace filing {

namespace {

std::string_view extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

}  // namespace

std::string title_after_second_plus(std::string_view file_name) {
  auto first = file_name.find('+');
  if (first == std::string_view::npos) return std::string(file_name);
  auto second = file_name.find('+', first + 1);
  if (second == std::string_view::npos) return std::string(file_name);
  return std::string(file_name.substr(second + 1));
}

NamesFromFile get_names(std::string_view file_name) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (;;) {
    auto plus = file_name.find('+', from);
    pieces.push_back(trim_blanks(file_name.substr(from, plus == std::string_view::npos ? plus : plus - from)));
    if (plus == std::string_view::npos) break;
    from = plus + 1;
  }
  if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();

  NamesFromFile n;
  n.ext = upper_extension(file_name);
  n.drawer = "UNKNOWN";
  n.folder = "UNKNOWN";
  if (pieces.size() < 3) {
    n.title = std::string(file_name);
    n.docname = n.title;
    return n;
  }
  n.title = std::string(pieces[2]);
  n.docname = n.title;
  if (pieces.size() > 3) {
    // The title is the third piece alone, but the stored file name must keep
    // the document's type, which the last piece carries.
    std::string_view ext = extension_of(pieces.back());
    if (!ext.empty()) n.docname += "." + std::string(ext);
  }
  // An empty drawer or folder piece ("A++x.pdf") is misfiled rather than
  // filed under an empty name.
  if (!pieces[0].empty() && !pieces[1].empty()) {
    n.drawer = upper_case(pieces[0]);
    n.folder = upper_case(pieces[1]);
  }
  return n;
}

}  // namespace filing
