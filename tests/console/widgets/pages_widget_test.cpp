// The FILING, AUTOMATION and EVENT LOG pages' widgets and the help windows
// on Qt's offscreen platform over a real workstation and file room; a
// scripted Ui answers the picker and boxes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QTest>

#include "forms/help_windows.h"
#include "provisioning/qb_fields.h"

#include "console/lookup_lists.h"
#include "records/field_values.h"
#include "engine/table_loader.h"
#include "forms/brova_qan.h"
#include "recording_host.h"
#include "station.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "pages_widget_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

struct Console {
  startup_test::Station s{false};
  fixture_room::FileRoomBuilder room{s.room};
  engine::QanProperties props;
  records::MainProps main;
  engine::ConsoleModel model;
  qan_test::RecordingHost host{props};
  engine::CycleOperations ops;
  console::SystemPage page{model, props, main, host, s.ui};
  engine::Cycle cycle{model, props, main, host, ops, s.ui, s.clock};
  std::unique_ptr<console::FilingPage> filing;
  std::unique_ptr<console::AutomationPage> automation;
  std::unique_ptr<console::EventLogPage> event_log;
  std::unique_ptr<console::QbPage> quickbooks;
  QApplication& a = app();
  std::unique_ptr<forms::BrovaQan> window;

  explicit Console(bool with_quickbooks = true) {
    room.create();
    provisioning::make_qb_fields(s.prog);
    room.add_folder("ACME", "INVOICES");
    room.add_workflow("PAYROLL", {{1, "ANN"}}, "BOSS");
    room.add_template({"INVOICES"});
    engine::brova_qan_load_tables(*s.ws, startup_test::dir_of(s.room));
    s.ws->qan_props.fileroom = startup_test::dir_of(s.room);
    host.program_dir = s.prog;
    host.drum.push_back({1, startup_test::dir_of(s.room), false});
    filing = std::make_unique<console::FilingPage>(*s.ws, model);
    automation = std::make_unique<console::AutomationPage>(*s.ws, main, model);
    event_log = std::make_unique<console::EventLogPage>(*s.ws);
    if (with_quickbooks) quickbooks = std::make_unique<console::QbPage>(*s.ws, main, model);
    for (auto mode : console::kCursorModes) filing->update_cursors(mode);
    window = std::make_unique<forms::BrovaQan>(
        forms::ConsoleParts{model, props, main, host, page, cycle, nullptr, filing.get(), automation.get(),
                            event_log.get(), s.ws.get(), quickbooks.get()});
    window->init("Brova Q.A.N. - Version 4.5.1229.2011");
    window->resize(1280, 900);
    window->show();
  }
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
  EXPECT_TRUE(w.chk_from_name->isChecked());
  EXPECT_TRUE(w.lbl_note->isVisible());
  EXPECT_FALSE(w.cbo_drawer->isVisible());
  EXPECT_FALSE(w.txt_page_from->isVisible());
  EXPECT_EQ(w.cbo_ocr->currentText(), "NO");
  EXPECT_EQ(w.cbo_template->currentText(), "NONE");
  EXPECT_FALSE(w.grd_dirlist->isEnabled());
  // The edit locks the console on this page.
  for (int i : {0, 1, 3, 4}) EXPECT_FALSE(c.window->pgf_qan()->isTabEnabled(i)) << i;

  // Clearing the from-name box brings the drawer and folder lists.
  w.chk_from_name->click();
  QApplication::processEvents();
  EXPECT_TRUE(w.cbo_drawer->isVisible());
  EXPECT_EQ(w.cbo_folder->currentText().toStdString().rfind("INVOICES", 0), 0u);

  const auto dir = c.s.scratch.path() / "scans";
  std::filesystem::create_directories(dir);
  c.s.ui.answer_folder(startup_test::dir_of(dir));
  QTest::mouseClick(w.cmd_dir_target, Qt::LeftButton);
  EXPECT_EQ(w.txt_directory->text().toStdString(), startup_test::dir_of(dir));
  QTest::mouseClick(w.cmd_save, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(c.s.ui.boxes().empty());
  EXPECT_FALSE(w.cmd_save->isVisible());
  ASSERT_EQ(w.grd_dirlist->rowCount(), 1);
  EXPECT_EQ(w.grd_dirlist->item(0, 4)->text(), "ACME");
  EXPECT_EQ(w.grd_dirlist->item(0, 5)->text(), "INVOICES");
  EXPECT_TRUE(w.cmd_modify->isEnabled());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(c.window->pgf_qan()->isTabEnabled(i)) << i;

  QTest::mouseClick(w.cmd_exit, Qt::LeftButton);
  EXPECT_EQ(c.window->pgf_qan()->currentIndex(), 0);
}

TEST(FilingWidgets, PagesNotBuiltYetSaySo) {
  Console c(false);
  for (int i : {3}) {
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
  t->append({{"ndl_key", int64_t{1}}, {"sweep_dir", std::string("/srv/scans/invoices/")}, {"from_name", int64_t{1}},
             {"fn_desc", std::string("YES")}, {"drawer", std::string("(get from name)")},
             {"folder", std::string("(get from name)")}, {"drt_desc", std::string("DEFAULT")},
             {"flt_desc", std::string("DEFAULT")}, {"crt_mis", std::string("C")}, {"ocr_desc", std::string("ALL PAGES")},
             {"page_x", int64_t{1}}, {"page_y", int64_t{999}}, {"templ_desc", std::string("NONE")},
             {"tmplt_ltr", std::string("NO")}, {"wkf_desc", std::string("NONE")}});
  c.window->pgf_qan()->setCurrentIndex(2);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/filing_page_list.png");
  c.filing->select_row(0);
  QTest::mouseClick(c.w().cmd_modify, Qt::LeftButton);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/filing_page_panel.png");
  c.window->pgf_qan()->setCurrentIndex(0);
}

TEST(AutomationWidgets, NewDrawersEntryThroughTheButtons) {
  Console c;
  c.window->pgf_qan()->setCurrentIndex(1);
  QApplication::processEvents();
  auto& w = *c.window->automation_page();
  EXPECT_FALSE(w.pnl_drawers->isVisible());
  QTest::mouseClick(w.cmd_new_drawers, Qt::LeftButton);
  EXPECT_TRUE(w.pnl_drawers->isVisible());
  EXPECT_FALSE(w.cmd_new_index->isEnabled());
  EXPECT_FALSE(c.window->pgf_qan()->isTabEnabled(0));
  const auto dir = c.s.scratch.path() / "lists";
  std::filesystem::create_directories(dir);
  c.s.ui.answer_folder(startup_test::dir_of(dir));
  QTest::mouseClick(w.cmd_drawers_dir_target, Qt::LeftButton);
  EXPECT_EQ(w.txt_drawers_dir->text().toStdString(), startup_test::dir_of(dir));
  QTest::mouseClick(w.cmd_save_drawers, Qt::LeftButton);
  EXPECT_FALSE(w.pnl_drawers->isVisible());
  ASSERT_EQ(w.grd_auto_drawers->rowCount(), 1);
  EXPECT_TRUE(c.window->pgf_qan()->isTabEnabled(0));
  // The help windows open from their buttons and close with Exit.
  std::vector<QString> opened;
  w.run_help = [&](QDialog& d) {
    opened.push_back(d.windowTitle());
    QTest::mouseClick(d.findChild<QPushButton*>("cmd_exit"), Qt::LeftButton);
  };
  QTest::mouseClick(w.cmd_show_example, Qt::LeftButton);
  QTest::mouseClick(w.cmd_auto_index, Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<QString>{"Examples of file layouts to automatically add Drawers",
                                          "Instructions for Auto Index files"}));
}

TEST(HelpWindows, FieldListPrintsToPdfAndAMissingTableIsReported) {
  Console c;
  forms::AutoIndexExamples d(*c.s.ws);
  EXPECT_TRUE(d.product_line().endsWith("create a record in Korvane"));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const auto pdf = c.s.scratch.path() / "fields.pdf";
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  d.display_field_list(&printer);
  EXPECT_EQ(test_support::read_file(pdf).substr(0, 5), "%PDF-");
  QTextDocument doc;
  forms::AutoIndexExamples::field_list_document(*c.s.ws, doc);
  EXPECT_TRUE(doc.toPlainText().contains("drawerid"));

  std::filesystem::remove(c.s.prog / "BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.dbf");
  std::string error;
  d.on_error = [&](const std::exception& e) { error = e.what(); };
  d.display_field_list(&printer);
  EXPECT_NE(error.find("BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST"), std::string::npos);
}

TEST(EventLogWidgets, GridCountAndPurgeButton) {
  Console c;
  std::vector<xbase::FieldValues> rows;
  for (int i = 1; i <= 1001; ++i)
    rows.push_back({{"fileroom", std::string("/ROOM/")}, {"wake_sleep", std::string(i % 7 ? "W" : "E")},
                    {"descrip", "event " + std::to_string(i)}, {"docs_found", int64_t{i % 3}}});
  c.s.ws->event_log()->append_batch(rows);
  c.window->pgf_qan()->setCurrentIndex(4);
  QApplication::processEvents();
  auto& w = *c.window->event_log_page();
  EXPECT_EQ(w.grd_event_log->rowCount(), 1001);
  EXPECT_EQ(w.lbl_count->text(), "1001 records in this Log");
  EXPECT_EQ(w.grd_event_log->horizontalHeaderItem(4)->text(), "# Docs Found");
  c.s.ui.answer_box(platform::Answer::Yes);
  QTest::mouseClick(w.cmd_purge, Qt::LeftButton);
  EXPECT_EQ(w.lbl_count->text(), "1000 records in this Log");
  EXPECT_EQ(w.grd_event_log->item(0, 3)->text(), "event 2");
}

// With QAN_SCREENSHOT_DIR set, saves the AUTOMATION page with an open index
// panel, the EVENT LOG page and the help windows.
TEST(AutomationWidgets, ScreenshotsOfTheOtherPages) {
  const char* dir = std::getenv("QAN_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "QAN_SCREENSHOT_DIR not set";
  Console c;
  c.s.ws->own_tables().get("qan_auto_drawers")->append(
      {{"ad_windir", std::string("/srv/scans/drawer-lists/")},
       {"autofolder", console::autofolder_field("CLIENTS", "Customers")}, {"over_write", true}});
  c.s.ws->own_tables().get("qan_auto_index")->append(
      {{"ai_windir", std::string("/srv/scans/index/")}, {"ocr_desc", std::string("ALL PAGES")},
       {"page_x", int64_t{1}}, {"page_y", int64_t{999}}, {"templ_desc", std::string("NONE")},
       {"tmplt_ltr", std::string("NO")}});
  c.window->pgf_qan()->setCurrentIndex(1);
  QApplication::processEvents();
  c.automation->modify_index();
  c.automation->choose_ocr_index(3);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/automation_page.png");
  c.automation->cancel_index();
  for (int i = 1; i <= 40; ++i)
    c.s.ws->event_log()->append({{"fileroom", std::string("/srv/rooms/main/")},
                                 {"wake_sleep", std::string(i % 9 ? "W" : "E")},
                                 {"timestamp", xbase::DateTime{{2026, 3, 4}, (8 * 3600 + i * 60) * 1000}},
                                 {"descrip", i % 9 ? "Filed JONES+INVOICES+bill" + std::to_string(i) + ".pdf"
                                                   : std::string("Could not open file-\"/srv/scans/in/locked.pdf\"")},
                                 {"docs_found", int64_t{i % 9 ? 1 : 0}}});
  c.window->pgf_qan()->setCurrentIndex(4);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/event_log_page.png");
  forms::AutoIndexExamples help(*c.s.ws);
  help.resize(700, 600);
  help.show();
  QApplication::processEvents();
  help.grab().save(QString(dir) + "/auto_index_examples.png");
  forms::DrawerLayoutExamples layouts;
  layouts.resize(1100, 500);
  layouts.show();
  QApplication::processEvents();
  layouts.grab().save(QString(dir) + "/drawer_layout_examples.png");
  c.window->pgf_qan()->setCurrentIndex(0);
}

TEST(QbWidgets, NewListThenItsDefinitionThroughTheControls) {
  Console c;
  c.window->pgf_qan()->setCurrentIndex(3);
  QApplication::processEvents();
  auto& w = *c.window->qb_page();
  EXPECT_FALSE(w.cmd_modify->isEnabled());
  EXPECT_FALSE(w.Pageframe1->isTabEnabled(1));
  QTest::mouseClick(w.cmd_new, Qt::LeftButton);
  EXPECT_TRUE(w.edit1->isVisible());
  EXPECT_FALSE(w.cmd_exit->isEnabled());
  EXPECT_FALSE(c.window->pgf_qan()->isTabEnabled(0));
  QTest::keyClicks(w.txt_description, "Clinic customers");
  c.quickbooks->set_list_type(0);
  QTest::mouseClick(w.cmd_save1, Qt::LeftButton);
  EXPECT_FALSE(w.edit1->isVisible());
  ASSERT_EQ(w.grd_qblist->rowCount(), 1);
  EXPECT_EQ(w.grd_qblist->item(0, 1)->text(), "Clinic customers");
  EXPECT_TRUE(w.Pageframe1->isTabEnabled(1));
  EXPECT_TRUE(c.window->pgf_qan()->isTabEnabled(0));

  w.Pageframe1->setCurrentIndex(1);
  QApplication::processEvents();
  EXPECT_EQ(w.lbl_map->text(), "Korvane 'DRAWER' -> to QuickBooks 'CUSTOMER LIST'  Field Map.");
  EXPECT_FALSE(w.grd_fieldmap->isEnabled());
  QTest::mouseClick(w.cmd_modify2, Qt::LeftButton);
  EXPECT_TRUE(w.grd_fieldmap->isEnabled());
  emit w.grd_fieldmap->cellDoubleClicked(0, 1);
  EXPECT_TRUE(w.sel2->isVisible());
  w.lst_fields2->setCurrentRow(1);
  QTest::mouseClick(w.cmd_select2, Qt::LeftButton);
  EXPECT_FALSE(w.sel2->isVisible());
  EXPECT_EQ(w.grd_fieldmap->item(0, 1)->text(), w.lst_fields2->item(1)->text());
  QTest::mouseClick(w.cmd_save2, Qt::LeftButton);
  EXPECT_TRUE(w.cmd_modify2->isVisible());
}

TEST(QbWidgets, ScreenshotOfTheQuickbooksPage) {
  const char* dir = std::getenv("QAN_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "QAN_SCREENSHOT_DIR not set";
  Console c;
  c.window->pgf_qan()->setCurrentIndex(3);
  c.quickbooks->click_new();
  c.quickbooks->set_list_type(0);
  c.quickbooks->set_description("Clinic customers");
  c.quickbooks->click_save();
  c.quickbooks->select_inner(2);
  c.quickbooks->modify_definition();
  c.quickbooks->open_field_selector(0);
  c.quickbooks->selector_select(1);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/quickbooks_definition.png");
  c.quickbooks->click_cancel();
  c.quickbooks->select_inner(1);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/quickbooks_lists.png");
  c.window->pgf_qan()->setCurrentIndex(0);
}

}  // namespace
