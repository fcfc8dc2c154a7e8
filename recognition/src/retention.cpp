/*
 * Works out when a document may be purged: category_purge_date finds the category's row and hands
 * its unit and amount to purge_date, which adds them to today's date. An empty date comes back
 * whenever no purge date can be derived.
 */
#include "recognition/retention.h"

#include "records/field_values.h"

namespace recognition {

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_days(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

// Units are "D", "M" and "Y"; any other gives an empty date.
xbase::Date purge_date(std::string_view use_which, int64_t add_what, const xbase::Date& today) {
  if (today.empty()) return {};
  const std::string unit = records::key_text(use_which);
  if (unit == "D") return xbase::Date::from_julian(today.julian() + static_cast<int32_t>(add_what));
  if (unit == "Y") {
    // Years are added as days, with one extra day for every four years: 10 years add 3650 + 2 =
    // 3652 days.
    return xbase::Date::from_julian(today.julian() + static_cast<int32_t>(add_what * 365 + add_what / 4));
  }
  if (unit == "M") {
    // Counting months from zero lets the year carry over: December 2023 plus 1 is 24288, which is
    // 2024 with remainder 0, so January.
    const int64_t months = int64_t{today.year} * 12 + (today.month - 1) + add_what;
    xbase::Date d;
    d.year = static_cast<int>(months / 12);
    d.month = static_cast<int>(months % 12) + 1;
    // The day is held to the month's length, so 31 January 2023 plus one month is 28 February.
    d.day = std::min(today.day, month_days(d.year, d.month));
    return d;
  }
  return {};
}

xbase::Date category_purge_date(records::RoomContext& ctx, int64_t category) {
  if (category <= 0) return {};
  xbase::Table* table = ctx.room.get("retention_categories");
  if (!table) {
    if (!ctx.room.has_table("retention_categories")) return {};
    table = ctx.room.open("retention_categories", xbase::OpenMode::Shared);
    if (!table) return {};
  }
  const platform::LocalDateTime now = ctx.clock.now_local();
  const xbase::Date today{now.year, now.month, now.day};
  xbase::Date found;
  table->scan([&](const xbase::Record& r) {
    // Returning true goes on to the next row; the first matching row ends the scan.
    if (records::field_int(r, "rckey") != category) return true;
    found = purge_date(records::field_text(r, "use_which"), records::field_int(r, "add_what"), today);
    return false;
  });
  return found;
}

}  // namespace recognition
