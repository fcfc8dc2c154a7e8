#pragma once
// Security rows that the new-patient and customer steps give the drawers
// and folders they make: the first default-rights row, then their own marks.

#include <string>
#include <string_view>

#include "records/field_values.h"
#include "records/file_room.h"
#include "xbase/table.h"

namespace filing::detail {

inline std::string field_name(const xbase::Field& f) {
  std::string n = f.long_name.empty() ? f.name : f.long_name;
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n;
}

// Every field of `target` that the first `dflags` row has, with its value
// there; nothing when `dflags` has no row.
inline xbase::FieldValues first_default_rights(records::FileRoom& room, xbase::Table& target) {
  xbase::FieldValues values;
  xbase::Table* dflags = room.get("dflags");
  if (!dflags) dflags = room.open("dflags", xbase::OpenMode::Shared);
  if (!dflags) return values;
  std::optional<xbase::Record> first;
  dflags->scan([&](const xbase::Record& r) {
    first = r;
    return false;
  });
  if (!first) return values;
  for (const xbase::Field* f : target.user_fields()) {
    const std::string name = field_name(*f);
    bool present = false;
    for (const xbase::Field* g : dflags->user_fields()) present = present || field_name(*g) == name;
    if (!present) continue;
    try {
      values.emplace_back(name, first->get(name));
    } catch (const std::exception&) {
    }
  }
  return values;
}

inline xbase::Table* shared_table(records::FileRoom& room, std::string_view alias) {
  if (xbase::Table* t = room.get(alias)) return t;
  return room.open(alias, xbase::OpenMode::Shared);
}

}  // namespace filing::detail
