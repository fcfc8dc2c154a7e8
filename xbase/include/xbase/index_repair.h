#pragma once
// Putting back a table's structural index from its rows, for an operator
// whose .cdx is damaged or gone (the `xbase repair` verb).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "xbase/cdx.h"

namespace xbase {

struct IndexRepair {
  std::filesystem::path index;  // the index written
  std::vector<TagSpec> tags;    // the tags built, in order
  bool from_header = false;     // the tags came from the old index's header, not from a layout
  std::string old_problem;      // why the old index could not be opened ("" when it could, or was missing)
  std::vector<std::string> repairs;  // what was mended in the table and its memo file first
};

// Takes the table for exclusive use (Error while it is open elsewhere),
// builds every tag from the rows into a new index beside the table under a
// temporary name, syncs it and renames it into place; the rows are never
// written (only the header's index flag, when it was off; a count past
// the rows on disk and a zeroed memo header are mended first, as a writable
// open mends them). The tags are
// `layout` when given, else those named by the present index's header;
// Error when there is none or it cannot be read, and the old index stays.
IndexRepair repair_index(const std::filesystem::path& dbf, const std::optional<std::vector<TagSpec>>& layout);

}  // namespace xbase
