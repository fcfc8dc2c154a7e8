// The QUICKBOOKS page's inner pages, edit modes and selectors over a real
// workstation and file room.

#include <gtest/gtest.h>

#include "console/qb_page.h"
#include "records/field_values.h"
#include "records/main_props.h"
#include "engine/table_loader.h"
#include "provisioning/qb_fields.h"
#include "station.h"

namespace {

using startup_test::dir_of;
using startup_test::Station;

struct Rig {
  Station s;
  engine::ConsoleModel model;
  records::MainProps main;
  std::unique_ptr<console::QbPage> page;
  Rig() {
    // The list fields are made in the program directory before the tables are loaded, and the page
    // is opened last, when the workstation and its file room are set.
    provisioning::make_qb_fields(s.prog);
    engine::brova_qan_load_tables(*s.ws, dir_of(s.room));
    s.ws->qan_props.fileroom = dir_of(s.room);
    page = std::make_unique<console::QbPage>(*s.ws, main, model);
    page->open_page();
  }
  console::QbView& v() { return page->view; }
  // Looks the table up on each call, so no pointer is held across the page's saves. Tests read
  // back the first saved list with read(1).
  xbase::Table& table() { return *s.ws->own_tables().get("qan_qb_list"); }
  // A saved customer list, shown.
  void add_list(const std::string& desc) {
    // Goes through the page's own New and Save, so the console is unlocked again afterwards. List
    // type 0 is the one the grid shows as CUSTOMER.
    page->click_new();
    page->set_list_type(0);
    page->set_description(desc);
    page->click_save();
  }
};

TEST(QbPage, WithoutListsOnlyImportListsIsUsableAndNewLocksTheConsole) {
  Rig r;
  EXPECT_FALSE(r.v().modify_enabled);
  // Inner pages 2 and 3 work on a selected list, so they stay disabled until one exists. The index
  // is the inner page's own number, as select_inner takes it.
  EXPECT_FALSE(r.v().inner_enabled[2]);
  EXPECT_FALSE(r.v().inner_enabled[3]);
  r.page->click_new();
  EXPECT_EQ(r.v().editing, 1);
  EXPECT_TRUE(r.v().list_type.visible);
  EXPECT_FALSE(r.v().exit_enabled);
  EXPECT_FALSE(r.model.tab(engine::Page::system).enabled);
  EXPECT_TRUE(r.model.tab(engine::Page::quickbooks).enabled);
  // Cancel has to undo both effects of New: the tabs come back, while Modify and the inner pages
  // stay disabled because there is still no list.
  r.page->click_cancel();
  EXPECT_FALSE(r.v().modify_enabled);
  EXPECT_FALSE(r.v().inner_enabled[2]);
  for (const auto& t : r.model.tabs) EXPECT_TRUE(t.enabled) << t.name;

  r.add_list("Customers of the clinic");
  ASSERT_EQ(r.v().grid.size(), 1u);
  EXPECT_EQ(r.v().grid[0][0], "CUSTOMER");
  EXPECT_EQ(r.v().grid[0][1], "Customers of the clinic");
  EXPECT_TRUE(r.v().modify_enabled);
  EXPECT_TRUE(r.v().inner_enabled[2]);

  // Delete asks first; Yes leaves no list and the inner pages disabled.
  r.s.ui.answer_box(platform::Answer::Yes);
  r.page->click_delete();
  EXPECT_EQ(r.s.ui.boxes().back().title, "Confirm Delete");
  EXPECT_TRUE(r.v().grid.empty());
  EXPECT_FALSE(r.v().inner_enabled[2]);
}

TEST(QbPage, CancelledCompanyFilePickerKeepsTheStoredFile) {
  Rig r;
  r.add_list("Vendors");
  r.page->select_inner(2);
  r.page->modify_definition();
  r.s.ui.answer_file("/srv/books/clinic.qbw");
  r.page->browse_company_file();
  r.page->click_save();
  EXPECT_EQ(records::trim(r.table().read(1).text("qql_cmpy")), "/srv/books/clinic.qbw");
  // The save ended the edit mode, so it is entered again before the second browse.
  r.page->modify_definition();
  // No second file was queued, which the scripted Ui treats as a cancel. The earlier path must
  // survive in the view and, after the save, in the record.
  r.page->browse_company_file();  // cancelled
  EXPECT_EQ(r.v().company_file, "/srv/books/clinic.qbw");
  r.page->click_save();
  EXPECT_EQ(records::trim(r.table().read(1).text("qql_cmpy")), "/srv/books/clinic.qbw");
}

TEST(QbPage, FieldMapSelectorAndDestinationChange) {
  Rig r;
  r.add_list("Clients");
  r.page->select_inner(2);
  // The caption shows both sides of the map: destination 1 reads DRAWER, and after the change to 2
  // it reads FOLDER.
  EXPECT_EQ(r.v().map_caption, "Korvane 'DRAWER' -> to QuickBooks 'CUSTOMER LIST'  Field Map.");
  ASSERT_FALSE(r.v().map.empty());
  // Fatal, because field_names[1] is read below.
  ASSERT_GT(r.v().field_names.size(), 1u);
  r.page->open_field_selector(0);  // not editing: nothing
  EXPECT_FALSE(r.v().selector_open);
  r.page->modify_definition();
  r.page->open_field_selector(0);
  EXPECT_TRUE(r.v().selector_open);
  EXPECT_FALSE(r.v().exit_visible);
  r.page->selector_select(1);
  EXPECT_EQ(r.v().map[0].qb_fld, r.v().field_names[1]);
  EXPECT_FALSE(r.v().selector_open);

  // Folders instead, answered No: all stays; Yes: the folder map, unmapped.
  r.page->set_destination(2);
  EXPECT_EQ(r.s.ui.boxes().back().title, "Confirm Destination Selection");
  EXPECT_EQ(r.v().destination, 1);
  EXPECT_EQ(r.v().map[0].qb_fld, r.v().field_names[1]);
  r.s.ui.answer_box(platform::Answer::Yes);
  r.page->set_destination(2);
  EXPECT_EQ(r.v().destination, 2);
  EXPECT_TRUE(r.v().drawer.visible);
  EXPECT_FALSE(r.v().drawer_type.visible);
  // The old mappings belonged to drawer fields, so none is carried over to the folder map.
  for (const auto& row : r.v().map) EXPECT_EQ(row.qb_fld, "");
  EXPECT_EQ(r.v().map_caption, "Korvane 'FOLDER' -> to QuickBooks 'CUSTOMER LIST'  Field Map.");
  // The selector's Cancel removes a row's mapping.
  r.page->open_field_selector(0);
  r.page->selector_select(2);
  r.page->open_field_selector(0);
  // Cancel here is not a plain way out: row 0 was mapped just before, and it ends up empty, which
  // the save stores as a blank qql_fm1.
  r.page->selector_cancel();
  EXPECT_EQ(r.v().map[0].qb_fld, "");
  r.page->click_save();
  EXPECT_EQ(records::field_int(r.table().read(1), "qql_dest"), 2);
  EXPECT_EQ(records::trim(r.table().read(1).text("qql_fm1")), "");
}

TEST(QbPage, FiltersTakeTheirFieldFromTheSelectorAndARangeEnd) {
  Rig r;
  r.add_list("Clients");
  r.page->select_inner(3);
  r.page->set_filter(1);  // not editing: nothing
  EXPECT_FALSE(r.v().filter_selector_open);
  r.page->modify_filters();
  EXPECT_FALSE(r.v().inner_enabled[1]);
  // Filters are numbered from 1 in the page's methods and in the field names, but the view's
  // vector starts at 0, so filter 2 is filters[1] and is stored in the qql_f2 fields.
  r.page->set_filter(2);
  EXPECT_TRUE(r.v().filter_selector_open);
  r.page->filter_select(1);
  r.page->set_filter_value(2, "A");
  r.page->set_range(2, true);
  r.page->set_filter_to(2, "M");
  // The end "M" was typed while the range was on. It has to be cleared with the box, or the save
  // would store a range end for a filter that has none.
  r.page->set_range(2, false);  // clearing the box empties the range end
  EXPECT_EQ(r.v().filters[1].to, "");
  r.page->click_save();
  xbase::Record row = r.table().read(1);
  EXPECT_EQ(records::trim(row.text("qql_f2fl")), r.v().field_names[1]);
  EXPECT_EQ(records::trim(row.text("qql_f2vl")), "A");
  EXPECT_EQ(records::trim(row.text("qql_f2to")), "");
  EXPECT_EQ(r.v().editing, 0);
  for (const auto& t : r.model.tabs) EXPECT_TRUE(t.enabled) << t.name;
}

}  // namespace
