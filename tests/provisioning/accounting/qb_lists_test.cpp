// The import-list definitions as the QUICKBOOKS page loads, saves and
// compares them, on a room's real `qan_qb_list`.

#include <gtest/gtest.h>

#include <algorithm>

#include "records/field_values.h"
#include "provisioning/qb_fields.h"
#include "console/qb_list_page.h"
#include "qb_station.h"

namespace accounting_test {
namespace {

using console::QbListPage;
using provisioning::qb_number;
using provisioning::qb_set;
using provisioning::qb_text;

// Each test builds its own station and checks what the page's load, save and compare steps leave
// in the room's table; the last one looks up the field table instead. The edit mode lives in the
// station's `props`, which the page also writes to, while the values being edited live in
// `page.qb_values`. A test therefore sets the mode, loads, changes values and saves, in that
// order. Stored rows are read back through the workstation's tables and not through the page, so a
// value that only stayed on the controls cannot pass.
xbase::Table& qb_table(QbStation& s) { return *s.ws->own_tables().get("qan_qb_list"); }

// Adds a list as the page does: New, values on the controls, Save.
int64_t add_list(QbStation& s, QbListPage& page, const std::string& desc, int dest = 1) {
  // The mode goes back to SHOW only after the save, so load and save both run as ADD. Later loads
  // in a test then read the list named by `qb_list_id`.
  s.props.qb_editmode = "ADD";
  page.load_qb_vars();
  qb_set(page.qb_values, "qql_desc", desc);
  qb_set(page.qb_values, "qql_list", std::string("CUSTOMER"));
  qb_set(page.qb_values, "qql_dest", int64_t{dest});
  page.save_qb_vars();
  s.props.qb_editmode = "SHOW";
  return page.qb_list_id;
}

TEST(QbLists, FirstListOfARoomStartsWithDefaultsAndEnablesTheInnerPages) {
  QbStation s;
  QbListPage page(*s.ws, s.props);
  page.open_page();
  page.load_qb_vars();
  // With no list saved yet, opening and loading leave the inner pages off; the first save turns
  // them on.
  EXPECT_FALSE(page.inner_pages_enabled);

  EXPECT_EQ(add_list(s, page, "Customers"), 1);
  EXPECT_TRUE(page.inner_pages_enabled);
  xbase::Table& t = qb_table(s);
  ASSERT_EQ(t.record_count(), 1u);
  xbase::Record r = t.read(1);
  EXPECT_EQ(records::value_int(r.get("qql_id")), 1);
  // `add_list` never sets this field, so the 1 is a default from the page.
  EXPECT_EQ(records::value_int(r.get("qql_srvr")), 1);
  EXPECT_EQ(records::value_int(r.get("qql_dest")), 1);
  EXPECT_EQ(r.text("qql_f1fl"), "");
  EXPECT_EQ(r.text("qql_fm1"), "");
  EXPECT_TRUE(std::get<xbase::DateTime>(r.get("qql_lstm")).empty());
}

TEST(QbLists, NewIdFollowsTheHighestVisibleId) {
  QbStation s;
  xbase::Table& t = qb_table(s);
  for (int64_t id : {1, 2, 7, 9}) t.append({{"qql_id", id}, {"qql_list", std::string("VENDOR")}});
  // The argument is the record number, not the id: the fourth row holds id 9. With it hidden the
  // highest id is 7, so the new list gets 8; counting the deleted row would give 10.
  t.mark_deleted(4);  // id 9
  QbListPage page(*s.ws, s.props);
  EXPECT_EQ(add_list(s, page, "Vendors"), 8);
}

TEST(QbLists, LastRunTimeSurvivesOnlyAnUnchangedSave) {
  QbStation s;
  QbListPage page(*s.ws, s.props);
  const int64_t id = add_list(s, page, "Customers");
  const xbase::DateTime ran{{2026, 2, 1}, 3600000};
  // Written straight to the table, behind the page's back, so the page has to load again before it
  // compares or saves.
  qb_table(s).replace(1, {{"qql_lstm", ran}});

  page.qb_list_id = id;
  page.load_qb_vars();
  EXPECT_FALSE(page.changes_made());
  page.save_qb_vars();
  EXPECT_EQ(std::get<xbase::DateTime>(qb_table(s).get(1, "qql_lstm")), ran);

  page.load_qb_vars();
  qb_set(page.qb_values, "qql_desc", std::string("Customers "));  // trailing blanks do not count
  EXPECT_FALSE(page.changes_made());
  // Case does count: "customers" against the stored "Customers" is a change, and saving it empties
  // the run time.
  qb_set(page.qb_values, "qql_desc", std::string("customers"));
  EXPECT_TRUE(page.changes_made());
  page.save_qb_vars();
  EXPECT_TRUE(std::get<xbase::DateTime>(qb_table(s).get(1, "qql_lstm")).empty());
  EXPECT_EQ(qb_table(s).read(1).text("qql_desc"), "customers");
}

TEST(QbLists, LongTypeDescriptionIsStoredCut) {
  QbStation s;
  QbListPage page(*s.ws, s.props);
  s.props.qb_editmode = "ADD";
  page.load_qb_vars();
  qb_set(page.qb_values, "qql_drtp", std::string("A DRAWER TYPE LONGER THAN TWENTY"));
  page.save_qb_vars();
  // Exactly the first 20 characters are kept, and the save raises no complaint.
  EXPECT_EQ(qb_table(s).read(1).text("qql_drtp"), "A DRAWER TYPE LONGER");
}

TEST(QbLists, FolderListShowsFolderFieldsLabelledFromItsTypeAndStoresSlotsUpTo15) {
  QbStation s;
  const int type = s.builder->add_folder_type("CLIENT FILE");
  s.builder->append_row("fldttmplt", {{"flt_id", int64_t{type}}, {"flt_fldno", int64_t{2}},
                                      {"flt_udfld", std::string("accountname")},
                                      {"flt_flddsc", std::string("Client")}, {"flt_vis", true}});
  s.builder->append_row("fldttmplt", {{"flt_id", int64_t{type}}, {"flt_fldno", int64_t{3}},
                                      {"flt_udfld", std::string("contactname")},
                                      {"flt_flddsc", std::string("Hidden")}, {"flt_vis", false}});
  // A template row numbered above the 15 slots.
  s.builder->append_row("fldttmplt", {{"flt_id", int64_t{0}}, {"flt_fldno", int64_t{16}},
                                      {"flt_udfld", std::string("custom2")},
                                      {"flt_flddsc", std::string("Extra")}, {"flt_vis", true}});
  // The station was already loaded when it was built. The look-up lists must be built again to
  // take in the template rows added above.
  s.load();

  QbListPage page(*s.ws, s.props);
  s.props.qb_editmode = "ADD";
  page.load_qb_vars();
  qb_set(page.qb_values, "qql_dest", int64_t{2});
  qb_set(page.qb_values, "qql_fltp", std::string("client file"));
  // The type has to be on the controls before the map is filled, since the labels come from it.
  // Its name is found although it is written in lower case.
  page.load_qbfieldmap(2, page.qb_list_id);
  ASSERT_GE(page.qb_fieldlist_curs.size(), 3u);
  EXPECT_EQ(page.qb_fieldlist_curs[0].kv_fld, "Folder ID");
  EXPECT_EQ(page.qb_fieldlist_curs[1].kv_fld, "Client");
  // Field 3 is not visible in the type. It keeps its place in the map with an empty label, so the
  // rows after it do not move up.
  EXPECT_EQ(page.qb_fieldlist_curs[2].kv_fld, "");
  // Every row gets a name, the one numbered 16 too. That name has no slot to be saved in, so it
  // must come back empty after the load below.
  for (auto& row : page.qb_fieldlist_curs) row.qb_fld = "Name " + std::to_string(row.fnum);
  page.save_qb_vars();
  s.props.qb_editmode = "SHOW";

  xbase::Record r = qb_table(s).read(1);
  EXPECT_EQ(r.text("qql_fm1"), "Name 1");
  EXPECT_EQ(r.text("qql_fm15"), "");  // the default template has 14 fields
  page.load_qb_vars();
  EXPECT_EQ(s.props.qb_addto, 2);
  EXPECT_EQ(page.qb_fieldlist_curs[1].kv_fld, "Client");
  EXPECT_EQ(page.qb_fieldlist_curs[1].qb_fld, "Name 2");
  EXPECT_EQ(page.qb_fieldlist_curs.back().fnum, 16);
  EXPECT_EQ(page.qb_fieldlist_curs.back().qb_fld, "");
}

TEST(QbLists, ShownIdWithoutRowKeepsTheControlsAndSaysSo) {
  QbStation s;
  QbListPage page(*s.ws, s.props);
  add_list(s, page, "Customers");
  page.load_qb_vars();
  // No row has this id. The load must leave the values of the previous load in place and not blank
  // them.
  page.qb_list_id = 42;
  page.load_qb_vars();
  EXPECT_EQ(qb_text(page.qb_values, "qql_desc"), "Customers");
  auto notices = s.ui.notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().text, "Bad ID passed to LOAD_QB_VARS");
}

TEST(QbFields, ShippedWithTheProgramAndFoundByNameAndTypeInAnyCase) {
  QbStation s;
  xbase::Table* t = s.ws->tables().open("qb_fields", xbase::OpenMode::Shared);
  ASSERT_NE(t, nullptr);
  // Blanks around the name are ignored, as is the case of both name and list type.
  EXPECT_EQ(provisioning::qb_field_path(*t, " list id ", "customer"), "customer.ListID.value");
  EXPECT_EQ(provisioning::qb_field_path(*t, "City", "VENDOR"), "vendor.VendorAddress.City.value");
  // A name that this list type lacks gives an empty path, not an error.
  EXPECT_EQ(provisioning::qb_field_path(*t, "Mobile", "CUSTOMER"), "");
  auto names = provisioning::qb_field_names(*t, "EMPLOYEE");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "Hired Date"), names.end());
}

}  // namespace
}  // namespace accounting_test
