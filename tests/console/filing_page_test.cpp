// The FILING page, the look-up lists and the directory picker on real file
// rooms and workstations made by the fixture builders; a scripted Ui answers
// the boxes and the picker.

#include <gtest/gtest.h>

#include "console/directory_picker.h"
#include "console/filing_page.h"
#include "console/lookup_lists.h"
#include "engine/error_handler.h"
#include "records/field_values.h"
#include "engine/table_loader.h"
#include "station.h"

namespace {

using startup_test::dir_of;
using startup_test::Station;
namespace fs = std::filesystem;

std::vector<std::string> column(const records::LookupList& l, const char* c) { return l.texts(c); }

// Members are destroyed in reverse order, so the page goes before the model and the station it was
// built on. The room builder takes its path from the station, which therefore has to be declared
// first.
struct Rig {
  Station s{false};
  fixture_room::FileRoomBuilder room{s.room};
  engine::ConsoleModel model;
  std::unique_ptr<console::FilingPage> page;

  // The drawers are chosen for what the page does with them: ACME is an ordinary one with two
  // folders, added out of alphabetical order, EMPTY has no folder to choose, and AUTO-MERGE and
  // BATCH each force the OCR choice. The tables are loaded last, once the room's content is on
  // disk.
  Rig() {
    room.create();
    room.add_folder("ACME", "INVOICES");
    room.add_folder("ACME", "BILLS");
    room.add_drawer("EMPTY");
    room.add_folder("AUTO-MERGE", "SAVE HERE");
    room.add_folder("BATCH", "BATCH");
    start();
  }
  // Brings the page to the state the tests begin from: the tables are loaded and the file room is
  // set before the page exists, then the cursors are updated for each mode and the grid is
  // refreshed.
  void start() {
    engine::brova_qan_load_tables(*s.ws, dir_of(s.room));
    s.ws->qan_props.fileroom = dir_of(s.room);
    page = std::make_unique<console::FilingPage>(*s.ws, model);
    for (auto mode : console::kCursorModes) page->update_cursors(mode);
    page->refresh();
  }
  console::FilingView& v() { return page->view; }
  // Makes the directory if it isn't there yet and returns it in the form dir_of gives, with its
  // trailing separator. Tests compare this string directly with the stored sweep_dir, so a path
  // built some other way could differ in spelling alone.
  std::string sweep(const std::string& name) {
    fs::create_directories(s.scratch.path() / "scans" / name);
    return dir_of(s.scratch.path() / "scans" / name);
  }
  // Picks `dir` through the browse button.
  void browse(const std::string& dir) {
    // The answer is queued before the click, because the picker asks the scripted Ui while
    // click_browse is still running.
    s.ui.answer_folder(dir);
    page->click_browse();
  }
  // Reads the sweep entries from the table itself rather than from the page's grid, so a test sees
  // what was really stored. The callback returns true to keep the scan going to the end.
  std::vector<xbase::Record> rows(bool deleted = false) {
    std::vector<xbase::Record> out;
    s.ws->own_tables().get("newdirlist")->scan([&](const xbase::Record& r) {
      out.push_back(r);
      return true;
    }, deleted);
    return out;
  }
  // Gives the titles of the boxes shown since the last forget(), in order. Comparing the whole
  // vector also catches a box too many, which looking at one title would miss.
  std::vector<std::string> titles() {
    std::vector<std::string> t;
    for (auto& b : s.ui.boxes()) t.push_back(b.title);
    return t;
  }
};

// Finds an entry by its value, not by the text shown, and the first match wins. A missing value is
// recorded as a failure, but ADD_FAILURE doesn't stop the test, so the caller goes on with -1.
int index_of(const console::ChoiceBox& b, const std::string& value) {
  for (int i = 0; i < b.size(); ++i)
    if (b.values[static_cast<size_t>(i)] == value) return i;
  ADD_FAILURE() << "no " << value;
  return -1;
}

std::string text(const xbase::Record& r, const char* f) { return records::field_text(r, f); }
int64_t num(const xbase::Record& r, const char* f) { return records::field_int(r, f); }

TEST(LookupLists, ListsOrderNoneAndBlankEntriesAndFallbacks) {
  Rig r;
  // PAYROLL is added before ACCOUNTING, and BILLS before AGED below, so the expected lists show
  // sorting and not the order of insertion.
  r.room.add_workflow("PAYROLL", {{1, "ANN"}}, "BOSS");
  r.room.add_workflow("ACCOUNTING", {{1, "ANN"}});
  r.room.add_template({"A TEMPLATE NAME LONGER THAN TWENTY"});
  r.room.add_autofolder({"BILLS", "F1"});
  r.room.add_autofolder({"AGED", "F2"});
  auto& ws = *r.s.ws;
  ASSERT_TRUE(console::build_lookup_lists(ws, "combos"));  // any case
  ASSERT_TRUE(console::build_lookup_lists(ws, "CBO_AUTOFOLDER"));
  // NONE takes its alphabetical place among the workflows, between ACCOUNTING and PAYROLL, so code
  // that looks for it can't count on a fixed index.
  EXPECT_EQ(column(ws.lists["cur_mainwkf"], "wkfdesc"), (std::vector<std::string>{"ACCOUNTING", "NONE", "PAYROLL"}));
  EXPECT_EQ(column(ws.lists["cur_templates"], "tmpltname"),
            (std::vector<std::string>{"A TEMPLATE NAME LONGER THAN TWENTY", "NONE"}));
  // The index list cuts names to 20 characters: "A TEMPLATE NAME LONGER THAN TWENTY" ends after
  // "LONG". The plain template list above keeps the full name.
  EXPECT_EQ(column(ws.lists["cur_templates_index"], "tmpltname"),
            (std::vector<std::string>{"A TEMPLATE NAME LONG", "NONE"}));
  // The blank entry comes after the sorted categories, although an empty string would sort first.
  EXPECT_EQ(column(ws.lists["cur_autofolders"], "category"), (std::vector<std::string>{"AGED", "BILLS", ""}));
  EXPECT_FALSE(console::build_lookup_lists(ws, "SOMETHING"));

  // A room without drawer types: the FILING list falls back, AUTOMATION's is empty.
  ws.room().close_all();
  // The room's tables are closed before the file is removed. A table still open could go on
  // serving its rows, and the fallback would not be reached.
  fs::remove(r.room.table_path("drtmast"));
  // Both builds still report success without the table; a false result is expected for a list name
  // that isn't known, as with SOMETHING above.
  ASSERT_TRUE(console::build_lookup_lists(ws, "COMBOS"));
  ASSERT_TRUE(console::build_lookup_lists(ws, "CBO_DRWRTYPE"));
  EXPECT_EQ(column(ws.lists["cur_drawertypes"], "drt_desc"), std::vector<std::string>{"DEFAULT"});
  EXPECT_TRUE(ws.lists["cur_drwrtypes"].rows.empty());

  // A drawer without folders shows the placeholder row.
  auto accounts = console::accounts_list(console::room_table(ws, "accounts"), "EMPTY");
  EXPECT_EQ(column(accounts, "accountid"), std::vector<std::string>{"(NO FOLDERS FOUND IN THIS DRAWER)"});
  EXPECT_EQ(column(accounts, "accountname"), std::vector<std::string>{"(No folders exist in drawer)"});
  EXPECT_EQ(column(console::accounts_list(console::room_table(ws, "accounts"), "ACME"), "accountid"),
            (std::vector<std::string>{"BILLS", "INVOICES"}));
}

TEST(DirectoryPicker, RefusalsInOrder) {
  Rig r;
  auto& ws = *r.s.ws;
  const std::string used = r.sweep("used");
  // The row is appended straight to the table, bypassing the page, which is enough to make the
  // directory count as taken.
  r.s.ws->own_tables().get("newdirlist")->append({{"sweep_dir", xbase::Value{used}}});
  const std::string autoexec = r.sweep("boot");
  test_support::write_file(fs::path(autoexec) / "AUTOEXEC.BAT", "x");
  const std::string three = r.sweep("three");
  // Three visible files and a hidden one: the confirmation further down says 3, so the dot file is
  // not counted.
  for (auto n : {"a.pdf", "b.pdf", "c.tif"}) test_support::write_file(fs::path(three) / n, "x");
  test_support::write_file(fs::path(three) / ".hidden", "x");
  const std::string windows = r.sweep("WINDOWS_IN");
  // A link to the used directory is that directory.
  const fs::path link_path = r.s.scratch.path() / "scans" / "link_to_used";
  fs::create_directory_symlink(fs::path(used), link_path);
  const std::string link = dir_of(link_path);

  // An empty title with no answer means the directory is accepted without a box. When an answer is
  // set, the confirmation box is expected whatever the title says, so the Yes case has an empty
  // title and still shows one box.
  struct Case {
    std::string dir;
    std::string title;  // "" accepted
    std::optional<platform::Answer> answer;
  } cases[] = {
      {autoexec, " CANNOT SELECT THIS SYSTEM DIRECTORY "},
      {"/", " CANNOT SELECT \"C:\\\" ROOT DIRECTORY "},
      {dir_of(r.s.room), " CANNOT SELECT A FILEROOM "},
      {dir_of(r.s.room / "data"), " CANNOT SELECT A FILEROOM "},  // its archives would be swept away
      {dir_of(r.s.prog), " CANNOT SELECT A WORK STATION DIRECTORY "},
      {windows, " CANNOT SELECT A WINDOWS DIRECTORY "},
      {"/usr/share/", " CANNOT SELECT A WINDOWS DIRECTORY "},
      {used, " PLEASE SELECT ANOTHER DIRECTORY "},
      {link, " PLEASE SELECT ANOTHER DIRECTORY "},
      {three, " CONFIRM DIRECTORY SELECTION ", platform::Answer::No},
      {three, "", platform::Answer::Yes},
      {r.sweep("empty"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    // Boxes and picks from the previous case are dropped first, so the count of boxes below
    // belongs to this case alone.
    r.s.ui.forget();
    r.s.ui.answer_folder(c.dir);
    if (c.answer) r.s.ui.answer_box(*c.answer);
    const std::string got = console::check_dir(ws, "/start/", "files for QAN to sweep");
    // The condition groups as (no title or answered Yes) ? dir : "". An accepted directory comes
    // back exactly as picked, while a refusal or a No gives the empty string. For `three`, No
    // therefore expects "" and Yes expects the path.
    EXPECT_EQ(got, c.title.empty() || c.answer == platform::Answer::Yes ? c.dir : "");
    auto boxes = r.s.ui.boxes();
    if (c.title.empty() && !c.answer) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    // A fatal check, since boxes[0] is read next and would be out of range if no box had been
    // shown.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, c.answer ? " CONFIRM DIRECTORY SELECTION " : c.title);
    if (c.answer) {
      EXPECT_EQ(boxes[0].text, " There are 3 files in \r \"" + three + "\" directory. \r        Continue with this selection? ");
      EXPECT_EQ(boxes[0].effective_default(), platform::Answer::Yes);
    }
  }
  // The picker opens where it was told, with its prompt and caption.
  r.s.ui.forget();
  // No folder has been queued since forget(), and the scripted Ui treats that as a cancelled
  // picker.
  EXPECT_EQ(console::check_dir(ws, "/start/", "AUTO INDEX files"), "");  // cancelled
  auto pick = std::get<platform::FolderPick>(r.s.ui.shown().at(0));
  EXPECT_EQ(pick.start_folder, "/start/");
  EXPECT_EQ(pick.prompt, " Select directory that will contain AUTO INDEX files");
  EXPECT_EQ(pick.caption, " Select Directory ");
  EXPECT_TRUE(r.s.ui.boxes().empty());

  // A remembered folder that is gone starts the picker in the program directory.
  console::remember_folder(ws, console::kLastFilingDirFile, used);
  EXPECT_EQ(console::start_folder(ws, console::kLastFilingDirFile), used);
  // The directory can be removed with a plain remove because no file was ever put in it.
  fs::remove(used);
  EXPECT_EQ(console::start_folder(ws, console::kLastFilingDirFile), dir_of(r.s.prog));
}

TEST(FilingPage, NewEntryWithOnlyADirectoryTakesTheDefaultsAndLocksThePages) {
  // Each value gets a Rig of its own, so the key, row count and remembered directory checked below
  // always start from an empty table.
  for (int crt_pwt : {0, 1}) {
    SCOPED_TRACE(crt_pwt);
    Rig r;
    // Set before click_new, which uses it for the entry's default: 0 gives Misfile, stored as "M"
    // with the type lists hidden, and 1 gives Create, stored as "C" with them shown.
    r.s.ws->qan_props.crt_pwt = crt_pwt;
    r.page->click_new();
    EXPECT_TRUE(r.v().panel.open);
    EXPECT_EQ(r.v().panel.list_height, 271);
    EXPECT_FALSE(r.v().panel.list_enterable());
    for (auto p : {engine::Page::system, engine::Page::automation, engine::Page::quickbooks, engine::Page::event_log})
      EXPECT_FALSE(r.model.tab(p).enabled);
    // From-name ticked: types (unless Misfile) and note shown, drawer and folder hidden.
    EXPECT_EQ(r.v().drawer_type.visible, crt_pwt == 1);
    EXPECT_TRUE(r.v().note_visible);
    EXPECT_FALSE(r.v().drawer.visible);
    EXPECT_FALSE(r.v().pages_visible);

    const std::string dir = r.sweep("in");
    // Picking a directory that doesn't exist is allowed. The is_directory check after Save then
    // proves that the page made it, since sweep's own copy is gone.
    fs::remove(dir);  // made at Save
    r.browse(dir);
    r.page->click_save();
    EXPECT_TRUE(r.s.ui.boxes().empty());
    EXPECT_FALSE(r.v().panel.open);
    // Save releases the tabs that New disabled; a tab left locked here would leave the user unable
    // to reach another page.
    for (const auto& t : r.model.tabs) EXPECT_TRUE(t.enabled) << t.name;
    EXPECT_TRUE(fs::is_directory(dir));
    auto rows = r.rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(num(row, "ndl_key"), 1);
    EXPECT_EQ(text(row, "sweep_dir"), dir);
    EXPECT_EQ(num(row, "from_name"), 1);
    EXPECT_EQ(text(row, "fn_desc"), "YES");
    EXPECT_EQ(text(row, "drawer"), "(get from name)");
    EXPECT_EQ(text(row, "folder"), "(get from name)");
    // The types are stored as DEFAULT in both runs, even with Misfile, where their lists are
    // hidden.
    EXPECT_EQ(text(row, "drt_desc"), "DEFAULT");
    EXPECT_EQ(text(row, "flt_desc"), "DEFAULT");
    EXPECT_EQ(text(row, "crt_mis"), crt_pwt ? "C" : "M");
    EXPECT_EQ(text(row, "ocr_desc"), "NO");
    // Without OCR the page range is stored as 0 to 0.
    EXPECT_EQ(num(row, "page_x"), 0);
    EXPECT_EQ(num(row, "page_y"), 0);
    EXPECT_EQ(text(row, "templ_desc"), "NONE");
    EXPECT_EQ(text(row, "tmplt_ltr"), "NO");
    EXPECT_EQ(text(row, "wkf_desc"), "NONE");
    EXPECT_EQ(row.text("over_write"), "F");
    EXPECT_EQ(num(row, "from_web"), 0);
    EXPECT_EQ(test_support::read_file(r.s.prog / "SAVE_LAST_FILING_SWEEP_DIR_SELECTED.TXT"), dir);
    EXPECT_TRUE(r.v().modify_enabled);
    ASSERT_EQ(r.v().grid.size(), 1u);
    EXPECT_EQ(r.v().grid[0][0], dir);
  }
}

// Save stops at the first check that fails, so each of the three clicks shows one box: first no
// directory, then no Create or Misfile choice, then no folder. Each gap is filled before the next
// click to reach the check after it.
TEST(FilingPage, SaveRefusalsInOrder) {
  Rig r;
  r.page->click_new();
  r.page->click_save();
  r.page->choose_crt_mis(0);  // N/A
  r.browse(r.sweep("a"));
  r.page->click_save();
  r.page->set_from_name(false);
  r.page->choose_drawer(index_of(r.v().drawer, "EMPTY"));
  EXPECT_EQ(r.v().folder.text(), "(NO FOLDERS FOUND IN THIS DRAWER)");
  r.page->click_save();
  // The boxes are never forgotten in this test, so the titles run across all three saves and
  // boxes[2] is the box of the last one.
  EXPECT_EQ(r.titles(), (std::vector<std::string>{" PLEASE SELECT DIRECTORY", " CREATE OR MISFILE?", " PLEASE SELECT FOLDER"}));
  auto boxes = r.s.ui.boxes();
  EXPECT_EQ(boxes[2].text, " No folders are found in selected drawer. \r  Please select a Drawer and Folder. ");
  EXPECT_TRUE(r.v().panel.open);
  EXPECT_TRUE(r.rows().empty());
}

// Sets up its own station instead of using Rig, whose constructor adds drawers. With a template
// chosen, the drawer and folder may stay blank and Save still goes through.
TEST(FilingPage, ATemplateEntrySavesInARoomWithoutDrawers) {
  Station s{false};
  fixture_room::FileRoomBuilder room{s.room};
  room.create();
  int ddf = room.add_document_type("INVOICE");
  // The template is tied to the document type through the id that add_document_type returned; the
  // same id is expected in the row's ddf_id.
  room.add_template({"INVOICES", {}, 0, ddf});
  engine::brova_qan_load_tables(*s.ws, dir_of(s.room));
  s.ws->qan_props.fileroom = dir_of(s.room);
  engine::ConsoleModel model;
  console::FilingPage page(*s.ws, model);
  for (auto mode : console::kCursorModes) page.update_cursors(mode);
  page.refresh();
  page.click_new();
  page.set_from_name(false);
  EXPECT_EQ(page.view.drawer.size(), 0);
  page.choose_template(index_of(page.view.templ, "INVOICES"));
  page.choose_crt_mis(index_of(page.view.crt_mis, "C"));
  // The template names the document type, which is then locked.
  EXPECT_EQ(page.view.doctype.text(), "INVOICE");
  EXPECT_TRUE(page.view.doctype.locked);
  EXPECT_TRUE(page.view.drawer_type.visible);
  EXPECT_FALSE(page.view.drawer.visible);
  EXPECT_TRUE(page.view.tmplt_ltr.visible);
  fs::create_directories(s.scratch.path() / "tpl");
  s.ui.answer_folder(dir_of(s.scratch.path() / "tpl"));
  page.click_browse();
  page.click_save();
  EXPECT_TRUE(s.ui.boxes().empty());
  // Record numbers start at 1, unlike the grid's rows, so this is the first entry of the table.
  xbase::Record row = s.ws->own_tables().get("newdirlist")->read(1);
  EXPECT_EQ(text(row, "drawer"), "");
  EXPECT_EQ(text(row, "folder"), "");
  EXPECT_EQ(text(row, "templ_desc"), "INVOICES");
  // With a template the stored word is "No", whereas an entry without one stores "NO". A
  // comparison that minds case has to allow for both.
  EXPECT_EQ(text(row, "tmplt_ltr"), "No");
  EXPECT_EQ(text(row, "ddf_desc"), "INVOICE");
  EXPECT_EQ(num(row, "ddf_id"), ddf);
  EXPECT_EQ(text(row, "drt_desc"), "DEFAULT");
}

TEST(FilingPage, AWebEntryGoesToTheRoomsWebFolderWhichIsThenTakenForAnyOtherEntry) {
  Rig r;
  r.page->click_new();
  // Ticking the web box fills in the directory and disables its field, so no browse is needed
  // before Save. The path is the room's own plus QANWEB, without a trailing separator.
  r.page->set_web(true);
  const std::string web = dir_of(r.s.room) + "QANWEB";
  EXPECT_EQ(r.v().directory, web);
  EXPECT_FALSE(r.v().directory_enabled);
  EXPECT_FALSE(r.v().from_name_visible);
  EXPECT_FALSE(r.v().templ.visible);
  EXPECT_TRUE(r.v().ocr.visible);
  r.page->choose_ocr(index_of(r.v().ocr, "LATER PAGES X THRU Y"));
  EXPECT_TRUE(r.v().pages_visible);
  EXPECT_EQ(r.v().page_x, "1");
  EXPECT_EQ(r.v().page_y, "2");
  // Replaces the range 1 to 2 that the OCR choice filled in, so the row shows that the typed pages
  // are the ones stored.
  r.page->set_pages("3", "999");
  r.page->click_save();
  EXPECT_TRUE(r.s.ui.boxes().empty());
  EXPECT_TRUE(fs::is_directory(web));
  xbase::Record row = r.rows().at(0);
  EXPECT_EQ(text(row, "sweep_dir"), web);
  EXPECT_EQ(text(row, "drawer"), "(get from web)");
  EXPECT_EQ(text(row, "folder"), "(get from web)");
  EXPECT_EQ(num(row, "from_web"), 1);
  EXPECT_EQ(num(row, "page_x"), 3);
  EXPECT_EQ(num(row, "page_y"), 999);

  // Picked again as an ordinary sweep directory, whose sweep would take in
  // and erase the return files: refused.
  r.page->click_new();
  // The entry was stored without the trailing separator and is picked here with one. It is still
  // recognised as taken, so the comparison doesn't rest on the exact spelling.
  r.browse(web + "/");
  EXPECT_EQ(r.v().directory, "");
  EXPECT_EQ(r.titles(), std::vector<std::string>{" PLEASE SELECT ANOTHER DIRECTORY "});
  r.page->click_cancel();
  EXPECT_EQ(r.rows().size(), 1u);
}

// A page range whose first page is after its last is refused; one page
// alone, or an OCR choice without a range, is saved.
TEST(FilingPage, SaveRefusesAPageRangeThatEndsBeforeItStarts) {
  // The equal pair 2-2 marks the boundary: a range is refused only when its first page is greater
  // than its last, as in 5-2 and 3-1.
  struct Case {
    const char* ocr;
    const char* first;
    const char* last;
    bool saved;
  } cases[] = {
      {"PAGES X THRU Y", "5", "2", false},
      {"LATER PAGES X THRU Y", "3", "1", false},
      {"PAGES X THRU Y", "2", "2", true},
      {"PAGES X THRU Y", "2", "5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ocr) + " " + c.first + "-" + c.last);
    // A new Rig for each case, so a saved entry gives exactly one row and a refused one gives
    // none.
    Rig r;
    r.page->click_new();
    r.browse(r.sweep("in"));
    r.page->choose_crt_mis(index_of(r.v().crt_mis, "M"));
    r.page->choose_ocr(index_of(r.v().ocr, c.ocr));
    EXPECT_TRUE(r.v().pages_visible);
    r.page->set_pages(c.first, c.last);
    r.s.ui.forget();
    r.page->click_save();
    EXPECT_EQ(r.rows().size(), c.saved ? 1u : 0u);
    if (c.saved) {
      EXPECT_TRUE(r.s.ui.boxes().empty());
      EXPECT_EQ(num(r.rows()[0], "page_x"), std::stoi(c.first));
      EXPECT_EQ(num(r.rows()[0], "page_y"), std::stoi(c.last));
    } else {
      EXPECT_EQ(r.titles(), std::vector<std::string>{" PLEASE CHECK THE PAGE RANGE"});
      // A refused range puts the focus on the first page's field and leaves the panel open, so the
      // entry can be corrected without typing it again.
      EXPECT_EQ(r.v().focus, "txt_page_from");
      EXPECT_TRUE(r.v().panel.open);
    }
  }
}

TEST(FilingPage, SpecialDrawersForceAndLockTheOcrChoice) {
  Rig r;
  r.page->click_new();
  r.page->set_from_name(false);
  EXPECT_TRUE(r.v().drawer.visible);
  EXPECT_FALSE(r.v().drawer_type.visible);
  EXPECT_FALSE(r.v().note_visible);
  // This drawer has a single folder, which is selected along with it. The forced choice fills the
  // page fields too, up to page 999.
  r.page->choose_drawer(index_of(r.v().drawer, "AUTO-MERGE"));
  EXPECT_EQ(r.v().folder.value(), "SAVE HERE");
  EXPECT_EQ(r.v().ocr.text(), "ALL PAGES");
  EXPECT_TRUE(r.v().ocr.locked);
  EXPECT_EQ(r.v().page_y, "999");
  r.page->choose_drawer(index_of(r.v().drawer, "BATCH"));
  EXPECT_EQ(r.v().ocr.text(), "NO");
  EXPECT_TRUE(r.v().ocr.locked);
  r.page->choose_drawer(index_of(r.v().drawer, "ACME"));
  EXPECT_FALSE(r.v().ocr.locked);
  EXPECT_EQ(r.v().ocr.text(), "NO");  // unlocked, the entry's own choice
  // An ordinary drawer after a special one gives back the choice the entry
  // had, its pages too.
  r.page->choose_ocr(index_of(r.v().ocr, "PAGES X THRU Y"));
  r.page->set_pages("2", "3");
  // The forced ALL PAGES must not overwrite the remembered choice of pages 2 to 3, or going back
  // to ACME could not restore it.
  r.page->choose_drawer(index_of(r.v().drawer, "AUTO-MERGE"));
  EXPECT_EQ(r.v().ocr.text(), "ALL PAGES");
  r.page->choose_drawer(index_of(r.v().drawer, "ACME"));
  EXPECT_FALSE(r.v().ocr.locked);
  EXPECT_EQ(r.v().ocr.text(), "PAGES X THRU Y");
  EXPECT_EQ(r.v().page_x, "2");
  EXPECT_EQ(r.v().page_y, "3");
  r.page->choose_folder(index_of(r.v().folder, "BILLS"));
  EXPECT_EQ(r.v().ocr.text(), "PAGES X THRU Y");
  // With the from-name box ticked the same drawer leaves it unlocked.
  r.page->choose_drawer(index_of(r.v().drawer, "AUTO-MERGE"));
  r.page->set_from_name(true);
  EXPECT_FALSE(r.v().ocr.locked);
  // Misfile hides the type lists; Create shows them again.
  r.page->choose_crt_mis(index_of(r.v().crt_mis, "M"));
  EXPECT_FALSE(r.v().drawer_type.visible);
  r.page->choose_crt_mis(index_of(r.v().crt_mis, "C"));
  EXPECT_TRUE(r.v().drawer_type.visible);
}

TEST(FilingPage, ModifyShowsTheEntryAndDeleteKeepsKeysAndButtonsRight) {
  Rig r;
  auto* t = r.s.ws->own_tables().get("newdirlist");
  const std::string a = r.sweep("a"), b = r.sweep("b");
  // The rows are written behind the page's back with keys 1 and 7; the gap lets the later key
  // check tell the highest key from the row count.
  t->append({{"ndl_key", int64_t{1}}, {"sweep_dir", a}, {"from_name", int64_t{0}}, {"drawer", std::string("ACME")},
             {"folder", std::string("INVOICES")}, {"crt_mis", std::string("N")}, {"ocr_desc", std::string("FIRST PAGE ONLY")},
             {"templ_desc", std::string("NONE")}, {"over_write", true}});
  t->append({{"ndl_key", int64_t{7}}, {"sweep_dir", b}, {"from_name", int64_t{1}}, {"drawer", std::string("(get from name)")},
             {"folder", std::string("(get from name)")}, {"crt_mis", std::string("C")}, {"ocr_desc", std::string("NO")}});
  // The grid doesn't follow the table by itself, so it is refreshed after the direct appends and
  // before a row is selected.
  r.page->refresh();
  ASSERT_EQ(r.v().grid.size(), 2u);
  // Grid rows count from 0 while records count from 1, so row 0 here is the record read back with
  // read(1).
  r.page->select_row(0);
  r.page->click_modify();
  EXPECT_EQ(r.v().directory, a);
  EXPECT_FALSE(r.v().from_name);
  EXPECT_EQ(r.v().drawer.text(), "ACME");
  EXPECT_EQ(r.v().folder.value(), "INVOICES");
  EXPECT_EQ(r.v().ocr.text(), "FIRST PAGE ONLY");
  EXPECT_EQ(r.v().crt_mis.value(), "M");  // stored N/A shows the default
  r.page->choose_folder(index_of(r.v().folder, "BILLS"));
  r.page->click_save();
  xbase::Record row = t->read(1);
  EXPECT_EQ(num(row, "ndl_key"), 1);
  EXPECT_EQ(text(row, "folder"), "BILLS");
  EXPECT_EQ(row.text("over_write"), "T");  // no control for it: kept
  EXPECT_EQ(text(row, "drt_desc"), "");    // from-name clear, no template

  // Delete the last row: the list stands on the new last row; the highest
  // key still counts for the next new entry.
  r.page->select_row(1);
  r.s.ui.answer_box(platform::Answer::Yes);
  r.page->click_delete();
  EXPECT_EQ(r.s.ui.boxes().back().text,
            " Are you sure you want to delete this entry for \r  Directory \"" + b + "\" ? ");
  EXPECT_EQ(r.v().current, 0);
  r.page->click_new();
  r.browse(r.sweep("c"));
  r.page->click_save();
  // The new key is 7 + 1 = 8, although the row with key 7 has just been deleted. Counting only the
  // remaining row would give 2 and reuse low numbers.
  EXPECT_EQ(num(r.rows().back(), "ndl_key"), 8);
  // No answer keeps the row; deleting every row disables Modify and Delete.
  r.page->select_row(0);
  r.page->click_delete();
  EXPECT_EQ(r.v().grid.size(), 2u);
  // Each deletion takes one queued answer. The row is not selected again between the two, so the
  // page has to keep a valid current row after the first.
  r.s.ui.answer_box(platform::Answer::Yes);
  r.page->click_delete();
  r.s.ui.answer_box(platform::Answer::Yes);
  r.page->click_delete();
  EXPECT_TRUE(r.v().grid.empty());
  EXPECT_FALSE(r.v().modify_enabled);
  EXPECT_FALSE(r.v().delete_enabled);
}

TEST(FilingPage, ADirectoryThatCannotBeMadeIsReportedAndTheRowStays) {
  Rig r;
  // A plain file stands where the parent directory should be, so creating "in" below it fails
  // whatever the user's rights are.
  test_support::write_file(r.s.scratch.path() / "plain-file", "x");
  const std::string dir = dir_of(r.s.scratch.path() / "plain-file" / "in");
  r.page->click_new();
  r.browse(dir);
  ASSERT_EQ(r.v().directory, dir);
  r.s.ws->errors().set_enabled(true);  // as the main program has it
  r.page->click_save();
  // The failed directory doesn't undo the entry: the row is stored and the panel closes as after
  // an ordinary save.
  ASSERT_EQ(r.rows().size(), 1u);
  EXPECT_EQ(text(r.rows()[0], "sweep_dir"), dir);
  EXPECT_FALSE(r.v().panel.open);
  // The error handler's box, and its "E" event.
  ASSERT_EQ(r.s.ui.boxes().size(), 1u);
  EXPECT_EQ(r.s.ui.boxes()[0].timeout, std::chrono::milliseconds(5000));
  bool logged = false;
  // The flag is or-ed with its earlier value, so events after the "E" one can't clear it again.
  r.s.ws->event_log()->scan([&](const xbase::Record& e) {
    logged = logged || records::trim(e.text("wake_sleep")) == "E";
    return true;
  });
  EXPECT_TRUE(logged);
}

}  // namespace
