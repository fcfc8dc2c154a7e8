#pragma once
// Purge dates from the file room's retention categories: a category counts
// days ("D"), months ("M") or years ("Y") from today.

#include <cstdint>
#include <string_view>

#include "records/room_context.h"
#include "xbase/record.h"

namespace recognition {

// The purge date `add_what` units of `use_which` after `today`: "D" adds
// days; "M" gives the same day that many months later (the month's last day
// when that month is shorter); "Y" adds add_what x 365 + add_what / 4 days.
// Any other unit gives the empty date.
xbase::Date purge_date(std::string_view use_which, int64_t add_what, const xbase::Date& today);

// The purge date of the category whose `rckey` is `category` in the room's
// `retention_categories` (opened shared when it is not open), counted from
// the clock's today. Empty when `category` is not above 0 or has no row.
xbase::Date category_purge_date(records::RoomContext& ctx, int64_t category);

}  // namespace recognition
