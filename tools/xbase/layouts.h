#pragma once
// Tag definitions of known tables, for rebuilding an index whose header is
// gone: "fileroom" (a Korvane file room's tables) and "program" (the tables
// QAN keeps for itself).

#include <optional>
#include <string>
#include <vector>

#include "xbase/cdx.h"

// The tags `layout` gives the table with this file stem (any case); nullopt
// when the layout does not know the table. Throws std::invalid_argument for
// an unknown layout.
std::optional<std::vector<xbase::TagSpec>> layout_tags(const std::string& layout, const std::string& table);
