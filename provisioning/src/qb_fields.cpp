#include "provisioning/qb_fields.h"

#include <algorithm>
#include <set>

#include "records/field_values.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"

namespace provisioning {

using records::key_text;
using records::trim;

const std::vector<xbase::FieldSpec>& qb_fields_layout() {
  static const std::vector<xbase::FieldSpec> f{{"fld_name", xbase::FieldType::Char, 30},
                                               {"fld_type", xbase::FieldType::Char, 15},
                                               {"fld_cntct", xbase::FieldType::Char, 100}};
  return f;
}

namespace {

// The fields every list offers, under the list's entry name and its address
// element.
void add_common(std::vector<QbField>& rows, const std::string& type, const std::string& entry,
                const std::string& address) {
  // Joins entry, element and value step with dots. For a customer, "City" goes through
  // BillAddress, so its path begins customer.BillAddress.City before the last step is added.
  auto add = [&](const std::string& name, const std::string& elements) {
    rows.push_back({name, type, entry + "." + elements + "." + std::string(kQbValueStep)});
  };
  add("List ID", "ListID");
  add("Name", "Name");
  add("Is Active", "IsActive");
  add("Time Created", "TimeCreated");
  add("Time Modified", "TimeModified");
  add("First Name", "FirstName");
  add("Last Name", "LastName");
  add("Phone", "Phone");
  add("Alt Phone", "AltPhone");
  add("Fax", "Fax");
  add("Email", "Email");
  add("Address 1", address + ".Addr1");
  add("Address 2", address + ".Addr2");
  add("City", address + ".City");
  add("State", address + ".State");
  add("Zip", address + ".PostalCode");
}

// Gives 64 rows: 16 common ones for each of the three types, plus 7 for customers, 5 for vendors
// and 4 for employees.
std::vector<QbField> shipped_rows() {
  std::vector<QbField> rows;
  auto add = [&](const std::string& type, const std::string& name, const std::string& path) {
    rows.push_back({name, type, path});
  };
  add_common(rows, "CUSTOMER", "customer", "BillAddress");
  add("CUSTOMER", "Full Name", "customer.FullName.value");
  add("CUSTOMER", "Company Name", "customer.CompanyName.value");
  add("CUSTOMER", "Contact", "customer.Contact.value");
  add("CUSTOMER", "Account Number", "customer.AccountNumber.value");
  add("CUSTOMER", "Customer Type", "customer.CustomerTypeRef.FullName.value");
  add("CUSTOMER", "Balance", "customer.Balance.value");
  add("CUSTOMER", "Ship City", "customer.ShipAddress.City.value");

  add_common(rows, "VENDOR", "vendor", "VendorAddress");
  add("VENDOR", "Company Name", "vendor.CompanyName.value");
  add("VENDOR", "Contact", "vendor.Contact.value");
  add("VENDOR", "Account Number", "vendor.AccountNumber.value");
  add("VENDOR", "Vendor Type", "vendor.VendorTypeRef.FullName.value");
  add("VENDOR", "Balance", "vendor.Balance.value");

  add_common(rows, "EMPLOYEE", "employee", "EmployeeAddress");
  add("EMPLOYEE", "Mobile", "employee.Mobile.value");
  add("EMPLOYEE", "Employee Type", "employee.EmployeeType.value");
  add("EMPLOYEE", "Hired Date", "employee.HiredDate.value");
  add("EMPLOYEE", "Account Number", "employee.AccountNumber.value");
  return rows;
}

}  // namespace

const std::vector<QbField>& default_qb_fields() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for later
  // callers.
  static const std::vector<QbField> rows = shipped_rows();
  return rows;
}

bool make_qb_fields(const std::filesystem::path& prog_dir) {
  if (platform::fs::find_name(prog_dir, std::string(kQbFieldsTable) + ".dbf")) return true;
  try {
    const std::filesystem::path file = prog_dir / (std::string(kQbFieldsTable) + ".dbf");
    const std::filesystem::path part = prog_dir / (std::string(kQbFieldsTable) + ".dbf.part");
    // A creation killed before its rename left its part: made again.
    platform::fs::erase_file(part);
    {
      auto t = xbase::Table::create(part, qb_fields_layout());
      std::vector<xbase::FieldValues> rows;
      for (const QbField& f : default_qb_fields())
        rows.push_back({{"fld_name", f.name}, {"fld_type", f.type}, {"fld_cntct", f.path}});
      t->append_batch(rows);
    }
    // Renamed whole, so that a reader never meets half a table.
    std::filesystem::rename(part, file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Takes the first row whose name and type both match under key_text, and gives an empty path when
// there is none.
std::string qb_field_path(xbase::Table& qb_fields, std::string_view name, std::string_view list_type) {
  const std::string want_name = key_text(name), want_type = key_text(list_type);
  std::string path;
  qb_fields.scan([&](const xbase::Record& r) {
    if (key_text(r.text("fld_name")) != want_name || key_text(r.text("fld_type")) != want_type) return true;
    path = trim(r.text("fld_cntct"));
    // Returning false ends the scan, so a later duplicate row has no effect.
    return false;
  });
  return path;
}

std::vector<std::string> qb_field_names(xbase::Table& qb_fields, std::string_view list_type) {
  const std::string want_type = trim(list_type);
  // The set drops repeated names and hands them back sorted, whatever order the table holds them
  // in.
  std::set<std::string> names;
  qb_fields.scan([&](const xbase::Record& r) {
    if (trim(r.text("fld_type")) == want_type) names.insert(trim(r.text("fld_name")));
    return true;
  });
  return {names.begin(), names.end()};
}

}  // namespace provisioning
