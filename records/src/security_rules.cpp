/*
 * Works out group numbers and rights rows from lists the caller has already read. Where nothing
 * fits, a default mostly takes over, but drawer_security_groups can return an empty list.
 */
#include "records/security_rules.h"

#include <algorithm>

namespace records {

std::vector<int64_t> drawer_type_groups(bool has_type_group_table, const std::vector<int64_t>& type_groups) {
  if (!has_type_group_table || type_groups.empty()) return {0};
  return type_groups;
}

std::vector<int64_t> drawer_security_groups(const std::vector<int64_t>& groups, const std::set<int64_t>& known) {
  std::vector<int64_t> out;
  for (int64_t g : groups) {
    if (!known.contains(g)) continue;
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  }
  return out;
}

// A group without a row of its own gets row 0. With {4, 7}, group 7 gives 1 and group 9 gives 0.
std::optional<size_t> default_rights_row(const std::vector<int64_t>& dflags_groups, int64_t group) {
  for (size_t i = 0; i < dflags_groups.size(); ++i)
    if (dflags_groups[i] == group) return i;
  if (dflags_groups.empty()) return std::nullopt;
  return 0;
}

// With drawer groups {65, 66}, both known, "A" allows 65 alone. "Z" matches neither, so both
// groups come back.
std::set<int64_t> autofolder_allowed_groups(const std::set<int64_t>& drawer_groups, std::string_view codes,
                                            const std::set<int64_t>& known) {
  while (!codes.empty() && codes.back() == ' ') codes.remove_suffix(1);
  if (codes.empty()) return drawer_groups;
  std::set<int64_t> allowed;
  for (char c : codes) {
    // The code is the byte value as stored (code page), 0 to 255.
    int64_t g = static_cast<unsigned char>(c);
    if (drawer_groups.contains(g) && known.contains(g)) allowed.insert(g);
  }
  if (allowed.empty()) return drawer_groups;
  return allowed;
}

}  // namespace records
