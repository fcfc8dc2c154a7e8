#pragma once
// `qb_fields`: the accounting package's fields that an import list can map
// or filter on, per list type, with the element path that reads each value
// from one list entry. Supplied with the program in its directory and only
// read.
//
// An element path is the entry's name for its list ("customer", "vendor",
// "employee"), the nested element names, and the value step "value", all
// separated by dots: "customer.BillAddress.City.value".

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/table.h"

namespace provisioning {

inline constexpr std::string_view kQbFieldsTable = "qb_fields";
inline constexpr std::string_view kQbValueStep = "value";

struct QbField {
  std::string name;  // `fld_name`
  std::string type;  // `fld_type`: "CUSTOMER", "VENDOR" or "EMPLOYEE"
  std::string path;  // `fld_cntct`
};

const std::vector<xbase::FieldSpec>& qb_fields_layout();
// The rows the program ships.
const std::vector<QbField>& default_qb_fields();

// Writes `qb_fields.dbf` with the shipped rows into the program directory
// when it has none. False when it is missing and cannot be made.
bool make_qb_fields(const std::filesystem::path& prog_dir);

// The row whose name and type equal the given ones (trimmed, without regard
// to case); its trimmed path, "" when there is none.
std::string qb_field_path(xbase::Table& qb_fields, std::string_view name, std::string_view list_type);

// The field selectors' rows: the distinct trimmed names of a list type,
// sorted by name.
std::vector<std::string> qb_field_names(xbase::Table& qb_fields, std::string_view list_type);

}  // namespace provisioning
