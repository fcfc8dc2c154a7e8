#pragma once
// Dates read off documents (zone-template fields, leader-page entries, barcode
// text) arrive written month/day/year.

#include <string_view>

#include "xbase/record.h"

namespace records {

// A month/day/year text of at most 10 characters with two slashes becomes
// that date; a year of fewer than four characters becomes 2000 plus its last
// two digits (an empty year 2000). Anything else, and any combination that is
// no calendar date, gives the empty date. Callers pass the text trimmed.
xbase::Date dDateConv(std::string_view cdate);

}  // namespace records
