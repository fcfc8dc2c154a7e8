#pragma once
// Which security groups a new drawer or an automatic folder gets rows for.
// Plain functions over the group ids read from the tables, so that the
// rules stand apart from the table work.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace records {

// The groups assigned to a drawer type, in the order of the `drtypgrp` rows
// (`type_groups`: the `groupid` of every row whose `drt_id` is the type);
// the single group 0 when the room has no such table or no row matched.
std::vector<int64_t> drawer_type_groups(bool has_type_group_table, const std::vector<int64_t>& type_groups);

// The groups of `groups` that get a drawer-security row: those that exist
// (`known`, the `elves` group ids), in order, each once.
std::vector<int64_t> drawer_security_groups(const std::vector<int64_t>& groups, const std::set<int64_t>& known);

// Which `dflags` row carries a group's default rights: the group's own row,
// else the first row; nothing when `dflags` is empty. `dflags_groups` holds
// the `groupid` of each `dflags` row in stored order.
std::optional<size_t> default_rights_row(const std::vector<int64_t>& dflags_groups, int64_t group);

// The drawer groups an automatic folder gets rows for. `drawer_groups` are
// the distinct groups of the drawer's `fairies` rows; `codes` is the
// category row's `stype_desc`, each character's code naming an allowed
// group (trailing blanks do not count). Empty codes, or codes that name no
// drawer group that `known` holds, allow every drawer group.
std::set<int64_t> autofolder_allowed_groups(const std::set<int64_t>& drawer_groups, std::string_view codes,
                                            const std::set<int64_t>& known);

}  // namespace records
