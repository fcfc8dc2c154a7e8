// The AUTOMATION and EVENT LOG pages and the help windows' texts on real
// workstations and file rooms made by the fixture builders.

#include <gtest/gtest.h>

#include "console/automation_page.h"
#include "console/event_log_page.h"
#include "console/help_texts.h"
#include "console/lookup_lists.h"
#include "records/field_values.h"
#include "records/main_props.h"
#include "engine/table_loader.h"
#include "station.h"

namespace {

using startup_test::dir_of;
using startup_test::Station;
namespace fs = std::filesystem;

// A missing value marks the test as failed but does not stop it, so the -1 still goes on to the
// page.
int index_of(const console::ChoiceBox& b, const std::string& value) {
  for (int i = 0; i < b.size(); ++i)
    if (b.values[static_cast<size_t>(i)] == value) return i;
  ADD_FAILURE() << "no " << value;
  return -1;
}

// A workstation, a file room and the AUTOMATION page put together. The order of the members
// matters: `room` is built from `s`, and `page`, made from the workstation, `main` and `model`, is
// declared last and so destroyed before them.
struct Rig {
  Station s{false};
  fixture_room::FileRoomBuilder room{s.room};
  engine::ConsoleModel model;
  records::MainProps main;
  std::unique_ptr<console::AutomationPage> page;

  // With `categories` false no automatic folders are added, though the drawer type and the
  // template still are.
  explicit Rig(bool categories = true) {
    room.create();
    if (categories) {
      room.add_autofolder({"BILLS", "F1"});
      room.add_autofolder({"AGED", "F2"});
    }
    room.add_drawer_type("Clients");
    room.add_template({"INVOICES"});
    // The room's rows are written before this load, and the lookup lists are built after it, so
    // that the page's boxes have them to offer.
    engine::brova_qan_load_tables(*s.ws, dir_of(s.room));
    s.ws->qan_props.fileroom = dir_of(s.room);
    page = std::make_unique<console::AutomationPage>(*s.ws, main, model);
    for (auto mode : console::kCursorModes) console::build_lookup_lists(*s.ws, mode);
    page->refresh();
  }
  console::AutomationView& v() { return page->view; }
  std::string dir(const std::string& name) {
    fs::create_directories(s.scratch.path() / name);
    return dir_of(s.scratch.path() / name);
  }
  // The tests read rows straight from the table, past the page, and so check what was stored and
  // not what the view shows.
  xbase::Table& drawers() { return *s.ws->own_tables().get("qan_auto_drawers"); }
  xbase::Table& index() { return *s.ws->own_tables().get("qan_auto_index"); }
};

// Follows one entry from New to its stored row. While the panel is open the index list's buttons
// and the system tab are disabled; a save refused for want of a directory shows a box, and the
// save that succeeds enables every tab again.
TEST(AutomationPage, DrawersEntryStoresCategoryAndTypeAndLocksThePages) {
  Rig r;
  r.page->new_drawers();
  EXPECT_TRUE(r.v().drawers_panel.open);
  EXPECT_EQ(r.v().drawers_panel.list_height, 127);
  EXPECT_FALSE(r.v().index.buttons_enabled);  // the other list waits
  EXPECT_FALSE(r.model.tab(engine::Page::system).enabled);
  // The box stands on AGED before anything is chosen, though BILLS was added to the room first.
  EXPECT_EQ(r.v().autofolder.text(), "AGED");
  r.page->save_drawers();  // no directory yet
  // An ASSERT, because the next lines index into the list and need the box to be there.
  ASSERT_EQ(r.s.ui.boxes().size(), 1u);
  EXPECT_EQ(r.s.ui.boxes()[0].text, " The directory path cannot be blank. ");
  EXPECT_EQ(r.s.ui.boxes()[0].title, " PLEASE SELECT DIRECTORY ");

  const std::string d = r.dir("lists");
  // Answers are queued before the call that asks for them, here and in the other tests.
  r.s.ui.answer_folder(d);
  r.page->browse_drawers();
  r.page->choose_autofolder(index_of(r.v().autofolder, "BILLS"));
  r.page->choose_drwrtype(index_of(r.v().drwrtype, "Clients"));  // as stored
  r.page->set_overwrite_drawers(true);
  r.page->save_drawers();
  EXPECT_FALSE(r.v().drawers_panel.open);
  for (const auto& t : r.model.tabs) EXPECT_TRUE(t.enabled) << t.name;
  xbase::Record row = r.drawers().read(1);
  EXPECT_EQ(records::trim(row.text("ad_windir")), d);
  // The category fills 30 places and the drawer type follows: BILLS takes 5, so 25 blanks come
  // before Clients.
  EXPECT_EQ(row.text("autofolder"), "BILLS" + std::string(25, ' ') + "Clients");
  EXPECT_EQ(row.text("over_write"), "T");
  // The save also leaves the directory in a file of its own in the program folder.
  EXPECT_EQ(test_support::read_file(r.s.prog / "SAVE_LAST_DRAWERS_WINDIR_SELECTED.TXT"), d);
  ASSERT_EQ(r.v().drawers.grid.size(), 1u);

  // The same directory again, for the other list: refused by the picker.
  r.page->new_index();
  r.s.ui.answer_folder(d);
  r.page->browse_index();
  EXPECT_EQ(r.v().index_dir, "");
  r.page->cancel_index();
}

TEST(AutomationPage, ModifyKeepsNoAutofoldersAndTheDirectory) {
  Rig r;
  const std::string d = r.dir("old");
  r.drawers().append({{"ad_windir", d}, {"autofolder", console::autofolder_field("NO AUTOFOLDERS", "Clients")}});
  // The row was appended behind the page's back, so the page must read the table again before it
  // can modify the entry.
  r.page->refresh();
  r.page->modify_drawers();
  EXPECT_FALSE(r.v().drawers_browse_enabled);  // an entry's directory stays
  EXPECT_EQ(r.v().autofolder.text(), "NO AUTOFOLDERS");
  EXPECT_EQ(r.v().drwrtype.text(), "Clients");
  r.page->save_drawers();
  // Automatic folders stay off until the operator chooses a category.
  EXPECT_EQ(r.drawers().read(1).text("autofolder"), records::trim(console::autofolder_field("NO AUTOFOLDERS", "Clients")));
  r.page->modify_drawers();
  r.page->choose_autofolder(index_of(r.v().autofolder, "AGED"));
  r.page->save_drawers();
  // The expected text is trimmed because the field reads back without its trailing blanks.
  EXPECT_EQ(r.drawers().read(1).text("autofolder"), records::trim(console::autofolder_field("AGED", "Clients")));
}

TEST(AutomationPage, WithoutCategoriesOrTypesTheFieldIsBlankFilled) {
  Rig r(false);
  // The room's tables are closed before the file is removed, so that no open drtmast can still
  // supply drawer types.
  r.s.ws->room().close_all();
  fs::remove(r.room.table_path("drtmast"));
  r.page->new_drawers();
  EXPECT_EQ(r.v().autofolder.size(), 1);  // the blank entry alone
  EXPECT_EQ(r.v().drwrtype.size(), 0);
  r.s.ui.answer_folder(r.dir("x"));
  r.page->browse_drawers();
  r.page->save_drawers();
  // 30 blanks of category and 20 of drawer type: all blank as read back.
  EXPECT_EQ(r.drawers().read(1).text("autofolder"), "");
}

// Takes one index entry through two saves, first with a page range and a template, then with the
// template set back to NONE, and at last deletes it.
TEST(AutomationPage, IndexEntryTemplateLaterAndPages) {
  Rig r;
  r.page->new_index();
  EXPECT_EQ(r.v().ocr_index.text(), "NO");
  EXPECT_EQ(r.v().template_index.text(), "NONE");
  EXPECT_FALSE(r.v().pages_visible);
  EXPECT_FALSE(r.v().tmplt_ltr_index.visible);
  r.s.ui.answer_folder(r.dir("mdb"));
  r.page->browse_index();
  r.page->choose_ocr_index(index_of(r.v().ocr_index, "PAGES X THRU Y"));
  EXPECT_TRUE(r.v().pages_visible);
  EXPECT_EQ(r.v().page_to, "2");
  r.page->choose_template_index(index_of(r.v().template_index, "INVOICES"));
  EXPECT_TRUE(r.v().tmplt_ltr_index.visible);
  r.page->choose_mie_ext_index(index_of(r.v().mie_ext_index, "MIE"));
  r.page->choose_ocr_ext_index(index_of(r.v().ocr_ext_index, "TXT"));
  r.page->save_index();
  xbase::Record row = r.index().read(1);
  EXPECT_EQ(records::trim(row.text("ocr_desc")), "PAGES X THRU Y");
  // No page number was entered: 1 and 2 are the range the page offers by itself.
  EXPECT_EQ(records::field_int(row, "page_x"), 1);
  EXPECT_EQ(records::field_int(row, "page_y"), 2);
  EXPECT_EQ(records::trim(row.text("templ_desc")), "INVOICES");
  EXPECT_EQ(records::trim(row.text("tmplt_ltr")), "");  // never chosen
  EXPECT_EQ(records::trim(row.text("mie_ext")), "MIE");
  EXPECT_EQ(records::trim(row.text("ocr_ext")), "TXT");
  // Either an empty o_record or a blank first value will do. The test for empty comes first, since
  // the second half reads element 0.
  EXPECT_TRUE(r.s.ws->o_record.empty() || records::trim(records::value_text(r.s.ws->o_record[0].second)).empty());

  r.page->modify_index();
  EXPECT_FALSE(r.v().index_browse_enabled);
  // The page fields show again without a new choice, so the range setting was read back from the
  // stored row.
  EXPECT_TRUE(r.v().pages_visible);
  r.page->choose_template_index(index_of(r.v().template_index, "NONE"));
  r.page->save_index();
  // Setting the template to NONE stores NO here, unlike the blank left by the first save, where a
  // template was chosen and this field was not.
  EXPECT_EQ(records::trim(r.index().read(1).text("tmplt_ltr")), "NO");

  // Deleting the only row disables Modify and Delete.
  r.s.ui.answer_box(platform::Answer::Yes);
  r.page->delete_index();
  EXPECT_EQ(r.s.ui.boxes().back().title, " REMOVE THIS ITEM");
  EXPECT_TRUE(r.v().index.grid.empty());
  EXPECT_FALSE(r.v().index.modify_enabled);
}

// `page` is constructed before the constructor body loads the tables, so each test calls select()
// before it looks at the view. The empty room path will do, as the log belongs to the workstation.
struct LogRig {
  Station s;
  console::EventLogPage page{*s.ws};
  LogRig() { engine::brova_qan_load_tables(*s.ws, ""); }
  // Rows are numbered from 1, so the text of a row tells its place in the log before a purge.
  void fill(int n) {
    std::vector<xbase::FieldValues> rows;
    for (int i = 1; i <= n; ++i)
      rows.push_back({{"fileroom", std::string("/ROOM/")}, {"wake_sleep", std::string("W")},
                      {"descrip", "event " + std::to_string(i)}, {"docs_found", int64_t{i}}});
    s.ws->event_log()->append_batch(rows);
  }
};

TEST(EventLogPage, PurgeKeepsTheLastThousand) {
  // 1000 is the largest log that is left whole, 1001 the smallest that is purged, by a single row.
  for (int n : {1000, 1001, 5000}) {
    SCOPED_TRACE(n);
    LogRig r;
    r.fill(n);
    r.page.select();
    EXPECT_EQ(r.page.view.count, std::to_string(n) + " records in this Log");
    // A log this long opens scrolled back; the three rows of the next test do not.
    EXPECT_TRUE(r.page.view.scrolled_back);
    r.s.ui.answer_box(platform::Answer::Yes);
    r.page.purge();
    auto boxes = r.s.ui.boxes();
    if (n == 1000) {
      // With nothing to purge there is one box, a notice in place of the question.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].title, " ONLY 1000 RECORDS ");
      EXPECT_EQ(r.s.ws->event_log()->record_count(), 1000u);
      continue;
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, " Purge the first " + std::to_string(n - 1000) +
                                 " records from \r QAN_EVENT_LOG file? (in other words, keep the last 1000 records)");
    EXPECT_EQ(boxes[1].text, " There are 1000\r records remaining in QAN_EVENT_LOG file. ");
    EXPECT_EQ(r.s.ws->event_log()->record_count(), 1000u);
    // The oldest rows are the ones that go: of 5000, the first 4000 are removed and "event 4001"
    // becomes row 1.
    EXPECT_EQ(records::trim(r.s.ws->event_log()->read(1).text("descrip")), "event " + std::to_string(n - 999));
    EXPECT_EQ(r.page.view.count, "1000 records in this Log");
    // The view counts rows from 0, so 999 is the last of the 1000 left.
    EXPECT_EQ(r.page.view.current, 999);
  }
}

// Covers an unanswered question, two saves in a row and a save with the log closed. The boxes add
// up over the whole test, so their counts depend on the order of these steps.
TEST(EventLogPage, SaveWritesTheCsvWithItsHeaderLine) {
  LogRig r;
  r.fill(3);
  r.page.select();
  EXPECT_FALSE(r.page.view.scrolled_back);
  // Third row, fourth column: both count from 0, and descrip comes after fileroom, wake_sleep and
  // timestamp.
  EXPECT_EQ(r.page.view.grid.at(2).at(3), "event 3");
  r.page.save_to_file();  // no answer: nothing written
  EXPECT_FALSE(fs::exists(r.s.prog / "QAN_EVENT_LOG.CSV"));
  for (int i = 0; i < 2; ++i) {  // a second save replaces the file without asking
    r.s.ui.answer_box(platform::Answer::Yes);
    r.page.save_to_file();
  }
  const std::string csv = test_support::read_file(r.s.prog / "QAN_EVENT_LOG.CSV");
  // The cut is made at the line feed, so the carriage return before it stays in the expected text.
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "fileroom,wake_sleep,timestamp,descrip,docs_found\r");
  EXPECT_NE(csv.find("event 3"), std::string::npos);
  EXPECT_EQ(r.s.ui.boxes().back().title, " LOG FILE SAVED ");
  // Each save shows the question and then the notice, so 1 + 2 * 2 boxes.
  EXPECT_EQ(r.s.ui.boxes().size(), 5u);  // the unanswered question, then two saves

  // With the log closed: the page says so.
  r.s.ws->tables().close("QAN_event_log");
  // The question still comes before the log is found closed, so an answer is needed here too.
  r.s.ui.answer_box(platform::Answer::Yes);
  r.page.save_to_file();
  EXPECT_EQ(r.s.ui.boxes().back().title, " FILE NOT OPEN ");
}

// The built-in name holds until the file is there; then its text is used without the line end.
// Both calls use the same workstation, so the name is looked up afresh.
TEST(HelpTexts, ProductNameAndFieldList) {
  Station s;
  EXPECT_EQ(console::product_name(*s.ws), "Korvane");
  test_support::write_file(s.prog / "korvane.sig", "Records Vault\r\n");
  EXPECT_EQ(console::product_name(*s.ws), "Records Vault");
  console::FieldListReport r = console::auto_index_field_list(*s.ws);
  ASSERT_FALSE(r.rows.empty());
  EXPECT_EQ(r.rows[1][0], "drawerid");
  // Without the layout table the call throws and does not return an empty list.
  fs::remove(s.prog / "BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.dbf");
  EXPECT_THROW(console::auto_index_field_list(*s.ws), std::exception);
}

}  // namespace
