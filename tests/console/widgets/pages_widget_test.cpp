// The FILING, AUTOMATION and EVENT LOG pages' widgets and the help windows
// on Qt's offscreen platform over a real workstation and file room; a
// scripted Ui answers the picker and boxes. Every page on a 1280 x 720
// screen.

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollArea>
#include <QTabBar>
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

// Created on the first call and kept until the process ends, because every widget needs it. argc
// and argv are static as Qt holds on to them.
QApplication& app() {
  static int argc = 1;
  static char name[] = "pages_widget_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Two sets of state live side by side. The SYSTEM page and the cycle use the recording host and
// the props here; the other pages work on the real workstation in s, with its own qan_props. That
// is why the constructor names the room twice, once for each. The window is declared last, so it
// goes before the pages it points to.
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
  // Pointers, because these pages are built in the constructor's body, after the room, its entries
  // and the workstation's tables are ready.
  std::unique_ptr<console::FilingPage> filing;
  std::unique_ptr<console::AutomationPage> automation;
  std::unique_ptr<console::EventLogPage> event_log;
  std::unique_ptr<console::QbPage> quickbooks;
  QApplication& a = app();
  std::unique_ptr<forms::BrovaQan> window;

  explicit Console(bool with_quickbooks = true) {
    // The room must exist before folders, a workflow and a template are added to it, and all of
    // them before the tables are loaded, so that the pages find them in their lists.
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
    // Without this page its pointer stays null, and the window then shows a note in place of the
    // QUICKBOOKS controls.
    if (with_quickbooks) quickbooks = std::make_unique<console::QbPage>(*s.ws, main, model);
    // Fills the drop-down lists for every cursor mode before the window is built and reads them.
    for (auto mode : console::kCursorModes) filing->update_cursors(mode);
    // The nullptr stands in the place of the optional Ui, which the pages here do not need from
    // the window.
    window = std::make_unique<forms::BrovaQan>(
        forms::ConsoleParts{model, props, main, host, page, cycle, nullptr, filing.get(), automation.get(),
                            event_log.get(), s.ws.get(), quickbooks.get()});
    window->init("Brova Q.A.N. - Version 4.5.1229.2011");
    window->resize(1280, 720);
    window->show();
  }
  // The window turns down an ordinary close, so the fixture ends it by release() while the pages
  // it refers to still exist.
  ~Console() { window->release(); }
  forms::FilingPageWidget& w() { return *window->filing_page(); }
};

// The controls of `root` an operator uses: buttons, boxes, lists and grids,
// not the parts Qt builds inside them.
std::vector<QWidget*> controls_in(QWidget* root) {
  std::vector<QWidget*> out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // Lists, grids and text boxes are scroll areas in Qt and count as controls. A plain
    // QScrollArea is the page's own scroller and does not.
    auto list_or_text = [](QWidget* x) { return qobject_cast<QAbstractScrollArea*>(x) && !qobject_cast<QScrollArea*>(x); };
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) &&
        !list_or_text(w))
      continue;
    bool inner = false;
    // Climbs from the control towards root and drops it if a list, combo box or tab bar lies in
    // between, such as the line edit inside an editable combo box or the scroll buttons of a tab
    // bar.
    for (QWidget* p = w->parentWidget(); p && p != root && !inner; p = p->parentWidget())
      inner = list_or_text(p) || qobject_cast<QComboBox*>(p) || qobject_cast<QTabBar*>(p);
    if (!inner) out.push_back(w);
  }
  return out;
}

// What an operator sees of `w` in the window: its rectangle cut by every
// widget it lies in.
QRect seen_of(QWidget* w, QWidget* window) {
  // Everything is brought into window coordinates before cutting. A control 100 wide at x 1230
  // keeps 50 in a window 1280 wide; one scrolled fully out of view leaves an empty rectangle.
  QRect seen(w->mapTo(window, QPoint(0, 0)), w->size());
  for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    seen &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
  return seen & window->rect();
}

// Width x height + x + y, so the full screen reads 1280x720+0+0. Comparing these texts makes a
// failed check print both rectangles readably.
std::string text_of(QRect r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
         std::to_string(r.y());
}

// Names a control in failure output by object name, caption if it is a button, and class, since
// many controls differ only in one of them.
std::string named(QWidget* w) {
  std::string n = w->objectName().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) n += " \"" + b->text().toStdString() + "\"";
  return n + " (" + w->metaObject()->className() + ")";
}

// A page in one of its modes: the page's position and what opens the mode.
struct PageMode {
  const char* name;
  int page;
  std::function<void(Console&)> open;
};

// Puts the row straight into the table, past the page. The page does not know of it until
// filing->refresh() is called or the page is entered.
void add_sweep_row(Console& c) {
  c.s.ws->own_tables().get("newdirlist")->append(
      {{"ndl_key", int64_t{1}}, {"sweep_dir", std::string("/srv/scans/invoices/")}, {"from_name", int64_t{1}},
       {"fn_desc", std::string("YES")}, {"drawer", std::string("(get from name)")},
       {"folder", std::string("(get from name)")}, {"drt_desc", std::string("DEFAULT")},
       {"flt_desc", std::string("DEFAULT")}, {"crt_mis", std::string("C")}, {"ocr_desc", std::string("ALL PAGES")},
       {"page_x", int64_t{1}}, {"page_y", int64_t{999}}, {"templ_desc", std::string("NONE")},
       {"tmplt_ltr", std::string("NO")}, {"wkf_desc", std::string("NONE")}});
}

// Goes through the page's own steps, in the order an operator would: the entry must be opened
// before its type and description can be set, and saved before its inner pages can be used.
void add_quickbooks_list(Console& c) {
  c.quickbooks->click_new();
  c.quickbooks->set_list_type(0);
  c.quickbooks->set_description("Clinic customers");
  c.quickbooks->click_save();
}

// On a 1280 x 720 screen every page, in each mode that opens a panel or a
// selector, keeps each of its controls within reach: whole in the window or
// brought into view by the page's scrolling, never sideways, and no caption
// cut short.
TEST(ConsoleFits, EveryPageInEachModeAt1280By720) {
  const PageMode modes[] = {
      {"system", 0, [](Console&) {}},
      {"system_running", 0, [](Console& c) { c.page.toggle_run(); }},
      {"automation", 1, [](Console&) {}},
      {"automation_drawers", 1, [](Console& c) { c.automation->new_drawers(); }},
      {"automation_index", 1,
       [](Console& c) {
         // The row is added behind the page's back, so refresh has to follow before modify_index
         // can find something to open.
         c.s.ws->own_tables().get("qan_auto_index")->append(
             {{"ai_windir", std::string("/srv/scans/index/")}, {"ocr_desc", std::string("ALL PAGES")},
              {"page_x", int64_t{1}}, {"page_y", int64_t{999}}, {"templ_desc", std::string("NONE")},
              {"tmplt_ltr", std::string("NO")}});
         c.automation->refresh();
         c.automation->modify_index();
         c.automation->choose_ocr_index(3);
       }},
      {"filing", 2, [](Console& c) { add_sweep_row(c); c.filing->refresh(); }},
      {"filing_panel", 2,
       [](Console& c) {
         add_sweep_row(c);
         c.filing->refresh();
         c.filing->select_row(0);
         c.filing->click_modify();
       }},
      {"quickbooks", 3, [](Console& c) { add_quickbooks_list(c); }},
      {"quickbooks_new", 3, [](Console& c) { c.quickbooks->click_new(); }},
      {"quickbooks_definition", 3,
       [](Console& c) {
         add_quickbooks_list(c);
         // select_inner counts from 1: 1 is the lists, 2 the field definition, 3 the filters. The
         // inner page is chosen before its edit is opened.
         c.quickbooks->select_inner(2);
         c.quickbooks->modify_definition();
         c.quickbooks->open_field_selector(0);
       }},
      {"quickbooks_filters", 3,
       [](Console& c) {
         add_quickbooks_list(c);
         c.quickbooks->select_inner(3);
         c.quickbooks->modify_filters();
         c.quickbooks->set_range(1, true);
         c.quickbooks->set_filter(1);
       }},
      {"event_log", 4,
       [](Console& c) {
         // Forty rows make the grid longer than it can show at once. Every ninth is an E row, four
         // in all.
         for (int i = 1; i <= 40; ++i)
           c.s.ws->event_log()->append({{"fileroom", std::string("/srv/rooms/main/")},
                                        {"wake_sleep", std::string(i % 9 ? "W" : "E")},
                                        {"descrip", "Filed JONES+INVOICES+bill" + std::to_string(i) + ".pdf"},
                                        {"docs_found", int64_t{1}}});
       }},
  };
  const QSize screen(1280, 720);
  const char* shots = std::getenv("QAN_SCREENSHOT_DIR");
  for (const PageMode& m : modes) {
    SCOPED_TRACE(m.name);
    // Each mode gets its own console, so rows, open panels and locked tabs of one mode cannot
    // reach the next.
    Console c;
    auto* window = c.window.get();
    auto* tabs = window->pgf_qan();
    // The page is chosen before its mode is opened, because an open edit disables the tabs of the
    // other pages.
    tabs->setCurrentIndex(m.page);
    QApplication::processEvents();
    m.open(c);
    // The modes are opened on the page objects and not through widgets, so the window has to be
    // told to take over the new state.
    window->sync();
    QApplication::processEvents();
    // Opening a panel may have stretched the window, so the size is asked for again before
    // anything is measured.
    window->resize(screen);
    QApplication::processEvents();
    EXPECT_LE(window->minimumSizeHint().width(), screen.width());
    EXPECT_LE(window->minimumSizeHint().height(), screen.height());
    // A window cannot be made smaller than its layout's minimum. If the content needed more than
    // the screen, the size would not be what was asked for.
    EXPECT_EQ(text_of(window->rect()), text_of(QRect(QPoint(0, 0), screen)));
    QWidget* page = tabs->currentWidget();
    // The page scrolls up and down where it must, never sideways.
    for (auto* sa : page->findChildren<QScrollArea*>())
      if (sa->widget()) {
        // Content whose least width exceeds the viewport could only be reached by scrolling
        // sideways.
        EXPECT_LE(sa->widget()->minimumSizeHint().width(), sa->viewport()->width()) << named(sa->widget());
      }
    if (shots) window->grab().save(QString(shots) + "/fit_" + m.name + ".png");
    for (QWidget* w : controls_in(page)) {
      // Leaves out controls hidden in this mode. Asking for visibility relative to the window
      // ignores whether the window itself is on a screen.
      if (!w->isVisibleTo(window)) continue;
      SCOPED_TRACE(named(w));
      // Every scroll area around the control is moved, not only the nearest, since one may lie
      // inside another.
      for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* sa = qobject_cast<QScrollArea*>(p)) sa->ensureWidgetVisible(w, 0, 0);
      QApplication::processEvents();
      // Measured only now, because scrolling has moved the control within the window.
      const QRect whole(w->mapTo(window, QPoint(0, 0)), w->size());
      const QRect seen = seen_of(w, window);
      if (qobject_cast<QAbstractScrollArea*>(w)) {
        // A list or grid scrolls itself: enough of it shows to use it.
        EXPECT_GE(seen.height(), std::min(whole.height(), 60)) << text_of(seen);
        EXPECT_GE(seen.width(), std::min(whole.width(), 200)) << text_of(seen);
      } else {
        EXPECT_EQ(text_of(seen), text_of(whole));
      }
      // A button narrower than its minimum hint would cut its caption. Buttons without text have
      // none to cut.
      if (auto* b = qobject_cast<QPushButton*>(w); b && !b->text().isEmpty()) {
        EXPECT_GE(b->width(), b->minimumSizeHint().width());
      }
    }
    // Labels with word wrap are left out: they break their text over lines, so their width says
    // nothing about a cut caption.
    for (QLabel* l : page->findChildren<QLabel*>())
      if (l->isVisibleTo(window) && !l->wordWrap() && !l->text().isEmpty()) {
        EXPECT_GE(l->width(), l->minimumSizeHint().width()) << l->text().toStdString();
      }
  }
}

TEST(FilingWidgets, NewPickSaveThroughTheButtonsAndThePageLocks) {
  Console c;
  c.window->pgf_qan()->setCurrentIndex(2);
  QApplication::processEvents();
  auto& w = c.w();
  EXPECT_TRUE(w.cmd_new->isVisible());
  // Nothing can be modified while the list has no row; the same button is checked again after the
  // save.
  EXPECT_FALSE(w.cmd_modify->isEnabled());
  EXPECT_FALSE(w.cmd_save->isVisible());
  EXPECT_EQ(w.txt_fileroom->text().toStdString(), startup_test::dir_of(c.s.room));
  EXPECT_EQ(w.grd_dirlist->horizontalHeaderItem(0)->text(), "Directory to sweep");

  QTest::mouseClick(w.cmd_new, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(w.cmd_save->isVisible());
  EXPECT_FALSE(w.cmd_new->isVisible());
  EXPECT_FALSE(w.cmd_exit->isVisible());
  // A new entry starts by taking drawer and folder from the file name, which is why the two lists
  // stay hidden until the box is cleared.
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
  // Only the beginning is compared, as the list entry may carry more after the folder's name.
  // rfind with position 0 looks at the start and nowhere else.
  EXPECT_EQ(w.cbo_folder->currentText().toStdString().rfind("INVOICES", 0), 0u);

  const auto dir = c.s.scratch.path() / "scans";
  std::filesystem::create_directories(dir);
  // The picker's answer is set beforehand, because the click runs the whole handler and asks at
  // once.
  c.s.ui.answer_folder(startup_test::dir_of(dir));
  QTest::mouseClick(w.cmd_dir_target, Qt::LeftButton);
  EXPECT_EQ(w.txt_directory->text().toStdString(), startup_test::dir_of(dir));
  QTest::mouseClick(w.cmd_save, Qt::LeftButton);
  QApplication::processEvents();
  // No box means that the entry passed every check on saving. The row then shows the drawer and
  // folder in columns 4 and 5, and all five tabs are open again.
  EXPECT_TRUE(c.s.ui.boxes().empty());
  EXPECT_FALSE(w.cmd_save->isVisible());
  ASSERT_EQ(w.grd_dirlist->rowCount(), 1);
  EXPECT_EQ(w.grd_dirlist->item(0, 4)->text(), "ACME");
  EXPECT_EQ(w.grd_dirlist->item(0, 5)->text(), "INVOICES");
  EXPECT_TRUE(w.cmd_modify->isEnabled());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(c.window->pgf_qan()->isTabEnabled(i)) << i;

  // Exit on this page leads back to SYSTEM; it does not close the window.
  QTest::mouseClick(w.cmd_exit, Qt::LeftButton);
  EXPECT_EQ(c.window->pgf_qan()->currentIndex(), 0);
}

TEST(FilingWidgets, PagesNotBuiltYetSaySo) {
  // false leaves the QUICKBOOKS page out, so the window has to put a labelled note on that tab
  // instead of controls.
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
  // The row is added before the FILING tab is chosen, so the page finds it when it is entered.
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
  // A row has to be selected before Modify can open the panel for it.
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
  // Only one of the two entries can be open at a time: while the drawers panel is up, a new index
  // entry cannot be started and the other pages are locked.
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
  // Takes the place of running the dialog. It notes the title, presses the dialog's own Exit
  // button and returns, so the click that opened the help does not wait for a person.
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
  // A PDF file starts with these five characters, so a proper file was written and not just an
  // empty one.
  EXPECT_EQ(test_support::read_file(pdf).substr(0, 5), "%PDF-");
  QTextDocument doc;
  // The same list as a document, whose text can be searched directly without reading the PDF.
  forms::AutoIndexExamples::field_list_document(*c.s.ws, doc);
  EXPECT_TRUE(doc.toPlainText().contains("drawerid"));

  // The table is taken away after one good print. The list is read anew for each display, so the
  // second call must find it gone and hand the error to on_error, with the table's name in it,
  // instead of letting it escape.
  std::filesystem::remove(c.s.prog / "BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST.dbf");
  std::string error;
  d.on_error = [&](const std::exception& e) { error = e.what(); };
  d.display_field_list(&printer);
  EXPECT_NE(error.find("BROVA_QAN_IMPORT_DOC_FILES_LAYOUT_LIST"), std::string::npos);
}

TEST(EventLogWidgets, GridCountAndPurgeButton) {
  Console c;
  std::vector<xbase::FieldValues> rows;
  // 1001 rows are one more than a purge keeps. Purging removes just the oldest, "event 1", so the
  // count falls to 1000 and "event 2" moves up to the first row.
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
  // The purge asks first, and this Yes must be waiting when the button is clicked.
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
  // Rows for both grids of the page are in place before the tab is chosen. autofolder_field puts
  // its two values into the table's single field.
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
  // The open index panel locks the other tabs, so it is cancelled before EVENT LOG is chosen
  // below.
  c.automation->cancel_index();
  // The time of day is given in milliseconds: row 1 is (8 * 3600 + 60) * 1000 = 28860000, or
  // 08:01, and row 40 is 08:40. Rows 9, 18, 27 and 36 show a file that could not be opened, with 0
  // documents.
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
  // The help windows are built directly and only shown, not run as dialogs, so the test can take
  // their pictures and go on.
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
  // With no list saved there is nothing to modify and no definition to look at, so the button and
  // the second inner tab are both disabled.
  EXPECT_FALSE(w.cmd_modify->isEnabled());
  EXPECT_FALSE(w.Pageframe1->isTabEnabled(1));
  QTest::mouseClick(w.cmd_new, Qt::LeftButton);
  EXPECT_TRUE(w.edit1->isVisible());
  // While the entry panel is open neither Exit nor another tab may be used, so the entry can only
  // end by saving or cancelling.
  EXPECT_FALSE(w.cmd_exit->isEnabled());
  EXPECT_FALSE(c.window->pgf_qan()->isTabEnabled(0));
  QTest::keyClicks(w.txt_description, "Clinic customers");
  // The type is set on the page object, while the description above is typed into its box; saving
  // must bring the two together in one row.
  c.quickbooks->set_list_type(0);
  QTest::mouseClick(w.cmd_save1, Qt::LeftButton);
  EXPECT_FALSE(w.edit1->isVisible());
  ASSERT_EQ(w.grd_qblist->rowCount(), 1);
  EXPECT_EQ(w.grd_qblist->item(0, 1)->text(), "Clinic customers");
  EXPECT_TRUE(w.Pageframe1->isTabEnabled(1));
  EXPECT_TRUE(c.window->pgf_qan()->isTabEnabled(0));

  // The widget counts inner pages from 0, so this is the page that select_inner(2) opens
  // elsewhere.
  w.Pageframe1->setCurrentIndex(1);
  QApplication::processEvents();
  EXPECT_EQ(w.lbl_map->text(), "Korvane 'DRAWER' -> to QuickBooks 'CUSTOMER LIST'  Field Map.");
  EXPECT_FALSE(w.grd_fieldmap->isEnabled());
  QTest::mouseClick(w.cmd_modify2, Qt::LeftButton);
  EXPECT_TRUE(w.grd_fieldmap->isEnabled());
  // Sent directly in place of a real double click: row 0, column 1 is the cell whose field is to
  // be chosen, and it opens the selector.
  emit w.grd_fieldmap->cellDoubleClicked(0, 1);
  EXPECT_TRUE(w.sel2->isVisible());
  w.lst_fields2->setCurrentRow(1);
  QTest::mouseClick(w.cmd_select2, Qt::LeftButton);
  EXPECT_FALSE(w.sel2->isVisible());
  // The text of the chosen entry, row 1 of the selector's list, must now stand in the cell that
  // was double-clicked.
  EXPECT_EQ(w.grd_fieldmap->item(0, 1)->text(), w.lst_fields2->item(1)->text());
  QTest::mouseClick(w.cmd_save2, Qt::LeftButton);
  EXPECT_TRUE(w.cmd_modify2->isVisible());
}

// The list grid stands at the top of its page, its buttons (or the entry
// panel) right under it, the rest of the page below them, in both modes.
TEST(QbWidgets, TheListGridStandsAtTheTopWithItsButtonsUnderIt) {
  Console c;
  c.window->pgf_qan()->setCurrentIndex(3);
  auto& w = *c.window->qb_page();
  // The plain list comes first, because click_new leaves the panel open and it is cancelled only
  // after the loop.
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "new list" : "lists");
    if (editing) c.quickbooks->click_new();
    QApplication::processEvents();
    // Grid and widget are both measured in the coordinates of the grid's parent, since their own
    // positions may refer to different parents.
    QWidget* page = w.grd_qblist->parentWidget();
    const QRect grid(w.grd_qblist->mapTo(page, QPoint(0, 0)), w.grd_qblist->size());
    // While editing, the entry panel takes the place of the buttons under the grid. The cast gives
    // both branches one common pointer type.
    QWidget* under = editing ? w.edit1 : static_cast<QWidget*>(w.cmd_new);
    const int below = under->mapTo(page, QPoint(0, 0)).y();
    EXPECT_LE(grid.top(), 12);
    // QRect::bottom() is top + height - 1. A grid at 10 that is 200 high ends at 209, so what
    // follows it must start at 209 or lower down, but not past 225.
    EXPECT_GE(below, grid.bottom());
    EXPECT_LE(below - grid.bottom(), 16);
    // More than 40 pixels must stay free beneath, which shows that spare height is given to the
    // lower part of the page and not put between grid and buttons.
    EXPECT_GT(page->height() - (below + under->height()), 40) << "the page's room is below";
  }
  // Ends the edit, which unlocks the tabs so that SYSTEM can be chosen again.
  c.quickbooks->click_cancel();
  c.window->pgf_qan()->setCurrentIndex(0);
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
  // The list must be saved by now, as the definition page opens only for an existing list.
  c.quickbooks->select_inner(2);
  c.quickbooks->modify_definition();
  c.quickbooks->open_field_selector(0);
  c.quickbooks->selector_select(1);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/quickbooks_definition.png");
  // Gives up the definition edit before going back to inner page 1 for the second picture.
  c.quickbooks->click_cancel();
  c.quickbooks->select_inner(1);
  QApplication::processEvents();
  c.window->grab().save(QString(dir) + "/quickbooks_lists.png");
  c.window->pgf_qan()->setCurrentIndex(0);
}

}  // namespace
