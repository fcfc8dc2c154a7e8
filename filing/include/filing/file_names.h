#pragma once
// Drawer, folder and title carried by a swept file's name, as in
// "ACME CORP+INVOICES+March bill.pdf".

#include <string>
#include <string_view>

#include "records/text.h"

namespace filing {

struct NamesFromFile {
  std::string drawer;   // upper case; "UNKNOWN" when the name carries none
  std::string folder;   // upper case; "UNKNOWN" likewise
  std::string title;    // `title_from_name`
  std::string docname;  // the document row's file name: the title, keeping the extension
  std::string ext;      // `ext_from_name`: the name's extension in upper case
};

// `get_names`: the name split at every "+", pieces trimmed (an empty last
// piece dropped). Three or more pieces give drawer, folder and title (the
// third piece; further pieces are dropped, but `docname` keeps the
// document's extension); an empty drawer or folder piece gives
// "UNKNOWN"/"UNKNOWN". Fewer pieces give "UNKNOWN"/"UNKNOWN" with the whole
// name as title.
NamesFromFile get_names(std::string_view file_name);

// The title a sweep directory with its own drawer and folder gives: the part
// of the name after its second "+", all of it when it has fewer.
std::string title_after_second_plus(std::string_view file_name);

}  // namespace filing
