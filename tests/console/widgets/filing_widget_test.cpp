// The FILING page's widgets on Qt's offscreen platform over a real
// workstation and file room; a scripted Ui answers the picker and boxes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "console/lookup_lists.h"
#include "engine/field_values.h"
#include "engine/table_loader.h"
#include "forms/brova_qan.h"
#include "recording_host.h"
#include "station.h"

namespace {

// Clicks through the FILING page and checks that the engine page behind it, the grid, the edit
// panel and the tab locks stay in step. Console first writes a small file room to disk, then loads
// its tables into the workstation, then builds the engine page and last the window, which receives
// a plain pointer to that page. Each step uses the result of the one before, so the order has to
// be kept. Tests open the page by its tab index, 2, and queue picker answers before the click that
// asks for them.
QApplication& app() {
  static int argc = 1;
  static char name[] = "filing_widget_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// The window is given a raw pointer to the page that filing owns, so window is declared after it
// and destroyed before it.
struct Console {
  startup_test::Station s{false};
  fixture_room::FileRoomBuilder room{s.room};
  engine::QanProperties props;
  engine::MainProps main;
  engine::ConsoleModel model;
  qan_test::RecordingHost host{props};
  engine::CycleOperations ops;
  engine::SystemPage page{model, props, main, host, s.ui};
  engine::Cycle cycle{model, props, main, host, ops, s.ui, s.clock};
  std::unique_ptr<engine::FilingPage> filing;
  QApplication& a = app();
  std::unique_ptr<forms::BrovaQan> window;

  Console() {
    room.create();
    // One folder, one workflow and one template give the drop-down lists something to offer. ACME
    // and INVOICES come back in the saved row.
    room.add_folder("ACME", "INVOICES");
    room.add_workflow("PAYROLL", {{1, "ANN"}}, "BOSS");
    room.add_template({"INVOICES"});
    // Loading comes after the room is written, so the workstation's tables see the finished
    // content.
    engine::brova_qan_load_tables(*s.ws, startup_test::dir_of(s.room));
    // The workstation has its own properties, apart from the props member that the SYSTEM page
    // uses, so the room is set here as well.
    s.ws->qan_props.fileroom = startup_test::dir_of(s.room);
    host.program_dir = s.prog;
    host.drum.push_back({1, startup_test::dir_of(s.room), false});
    filing = std::make_unique<engine::FilingPage>(*s.ws, model);
    // Every cursor mode is run before the window is built, so its lists have their data by the
    // time it is shown.
    for (auto mode : engine::kCursorModes) filing->update_cursors(mode);
    window = std::make_unique<forms::BrovaQan>(
        forms::ConsoleParts{model, props, main, host, page, cycle, nullptr, filing.get()});
    window->init("Brova Q.A.N. - Version 4.5.1229.2011");
    window->resize(1280, 900);
    window->show();
  }
  // Releases the window while the engine page and workstation behind it still exist.
  ~Console() { window->release(); }
  forms::FilingPageWidget& w() { return *window->filing_page(); }
};

TEST(FilingWidgets, NewPickSaveThroughTheButtonsAndThePageLocks) {
  Console c;
  c.window->pgf_qan()->setCurrentIndex(2);
  QApplication::processEvents();
  auto& w = c.w();
  EXPECT_TRUE(w.cmd_new->isVisible());
  EXPECT_FALSE(w.cmd_modify->isEnabled());
  EXPECT_FALSE(w.cmd_save->isVisible());
  EXPECT_EQ(w.txt_fileroom->text().toStdString(), startup_test::dir_of(c.s.room));
  EXPECT_EQ(w.grd_dirlist->horizontalHeaderItem(0)->text(), "Directory to sweep");

  QTest::mouseClick(w.cmd_new, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(w.cmd_save->isVisible());
  EXPECT_FALSE(w.cmd_new->isVisible());
  EXPECT_FALSE(w.cmd_exit->isVisible());
  // A new entry starts by taking drawer and folder from the file name, so the note is shown and
  // the drawer list is hidden.
  EXPECT_TRUE(w.chk_from_name->isChecked());
  EXPECT_TRUE(w.lbl_note->isVisible());
  EXPECT_FALSE(w.cbo_drawer->isVisible());
  EXPECT_FALSE(w.txt_page_from->isVisible());
  EXPECT_EQ(w.cbo_ocr->currentText(), "NO");
  EXPECT_EQ(w.cbo_template->currentText(), "NONE");
  // With the grid disabled, the selected row cannot change under the open panel.
  EXPECT_FALSE(w.grd_dirlist->isEnabled());
  // The edit locks the console on this page.
  for (int i : {0, 1, 3, 4}) EXPECT_FALSE(c.window->pgf_qan()->isTabEnabled(i)) << i;

  // Clearing the from-name box brings the drawer and folder lists.
  w.chk_from_name->click();
  QApplication::processEvents();
  EXPECT_TRUE(w.cbo_drawer->isVisible());
  // rfind from position 0 can match only at the start, so this is a prefix test that accepts
  // padding or other text after the name.
  EXPECT_EQ(w.cbo_folder->currentText().toStdString().rfind("INVOICES", 0), 0u);

  const auto dir = c.s.scratch.path() / "scans";
  std::filesystem::create_directories(dir);
  c.s.ui.answer_folder(startup_test::dir_of(dir));
  QTest::mouseClick(w.cmd_dir_target, Qt::LeftButton);
  EXPECT_EQ(w.txt_directory->text().toStdString(), startup_test::dir_of(dir));
  QTest::mouseClick(w.cmd_save, Qt::LeftButton);
  QApplication::processEvents();
  // An empty list of boxes shows that the save was accepted without a message.
  EXPECT_TRUE(c.s.ui.boxes().empty());
  EXPECT_FALSE(w.cmd_save->isVisible());
  // ASSERT guards the lines below: item() returns null for a row that does not exist.
  ASSERT_EQ(w.grd_dirlist->rowCount(), 1);
  // The test picked no drawer or folder. These are the ones the lists offered once the from-name
  // box was cleared.
  EXPECT_EQ(w.grd_dirlist->item(0, 4)->text(), "ACME");
  EXPECT_EQ(w.grd_dirlist->item(0, 5)->text(), "INVOICES");
  EXPECT_TRUE(w.cmd_modify->isEnabled());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(c.window->pgf_qan()->isTabEnabled(i)) << i;

  // Exit on this page goes back to the SYSTEM tab and leaves the console open.
  QTest::mouseClick(w.cmd_exit, Qt::LeftButton);
  EXPECT_EQ(c.window->pgf_qan()->currentIndex(), 0);
}

TEST(FilingWidgets, PagesNotBuiltYetSaySo) {
  Console c;
  // This Console hands the window only the FILING page, so tabs 1, 3 and 4 have no engine page and
  // show a placeholder label.
  for (int i : {1, 3, 4}) {
    auto* note = c.window->pgf_qan()->widget(i)->findChild<QLabel*>("lbl_not_built");
    ASSERT_NE(note, nullptr) << i;
    EXPECT_TRUE(note->text().contains("not available")) << i;
  }
}

// With QAN_SCREENSHOT_DIR set, saves the FILING page with an open panel.
TEST(FilingWidgets, ScreenshotOfTheFilingPage) {
  const char* dir = std::getenv("QAN_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "QAN_SCREENSHOT_DIR not set";
  Console c;
  auto* t = c.s.ws->own_tables().get("newdirlist");
  // The row goes straight into the table the grid lists, without the edit panel. Integers and
  // strings are typed explicitly so that each field gets the intended kind of value.
  t->append({{"ndl_key", int64_t{1}}, {"sweep_dir", std::string("/srv/scans/invoices/")}, {"from_name", int64_t{1}},
             {"fn_desc", std::string("YES")}, {"drawer", std::string("(get from name)")},
             {"folder", std::string("(get from name)")}, {"drt_desc", std::string("DEFAULT")},
             {"flt_desc", std::string("DEFAULT")}, {"crt_mis", std::string("C")}, {"ocr_desc", std::string("ALL PAGES")},
             {"page_x", int64_t{1}}, {"page_y", int64_t{999}}, {"templ_desc", std::string("NONE")},
             {"tmplt_ltr", std::string("NO")}, {"wkf_desc", std::string("NONE")}});
  c.window->pgf_qan()->setCurrentIndex(2);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/filing_page_list.png");
  // The row is selected on the engine page, and the Modify click then opens the panel for it.
  c.filing->select_row(0);
  QTest::mouseClick(c.w().cmd_modify, Qt::LeftButton);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/filing_page_panel.png");
  c.window->pgf_qan()->setCurrentIndex(0);
}

}  // namespace
