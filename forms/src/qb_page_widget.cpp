/*
 * Shows the console's QuickBooks import page as three inner tabs and passes the user's actions on
 * to it. The constructor builds the tabs, binds the page's on_changed to sync() and then draws
 * once. From there on control runs in a circle: a click or an edit calls a method of m_page, the
 * page reports a change, and sync() copies m_page.view into the controls. m_syncing is true during
 * that copy, so that signals caused by the redraw are not sent back as user actions. The view's
 * editing number decides which tab can be edited: 0 none, 1 the lists, 2 the definition, 3 the
 * filters.
 */
#include "forms/qb_page_widget.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "forms/qt_ui.h"
#include "page_parts.h"

namespace forms {
namespace {

// Hands back two things: the returned widget, which holds the row of buttons, and `group`, which
// is set to a new button group owned by that widget. Disabling the widget disables all its buttons
// at once.
QWidget* options(QWidget* parent, QButtonGroup*& group, const QStringList& names) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  group = new QButtonGroup(w);
  for (int i = 0; i < names.size(); ++i) {
    auto* r = new QRadioButton(names[i], w);
    // Ids count from 1, in the order of the names: "Local" is 1, "Remote" 2 and "On-Line" 3. The
    // view's connection and destination use the same numbers, so a change in the order of the
    // names changes what a click means.
    group->addButton(r, i + 1);
    l->addWidget(r);
  }
  l->addStretch();
  return w;
}

void draw_list(QListWidget* list, const std::vector<std::string>& rows) {
  if (list->count() == static_cast<int>(rows.size())) return;
  list->clear();
  for (const auto& r : rows) list->addItem(QString::fromStdString(r));
}

}  // namespace

// Ties a new drop-down list to the page method given as a member pointer, which receives the row
// index counted from 0. The signal is `activated`, which Qt sends for a user's choice and not for
// setCurrentIndex.
QComboBox* QbPageWidget::combo(QWidget* parent, void (console::QbPage::*choose)(int)) {
  auto* c = new QComboBox(parent);
  connect(c, &QComboBox::activated, this, [this, choose](int i) {
    if (!m_syncing) (m_page.*choose)(i);
  });
  return c;
}

QbPageWidget::QbPageWidget(console::QbPage& page, QWidget* parent) : QWidget(parent), m_page(page) {
  setObjectName("pg_qb");
  // The controls below are created with the page as parent, but adding them to this layout moves
  // them onto the scrolled body.
  auto* top = new QVBoxLayout(scrolled_body(this));
  auto* room = new QHBoxLayout;
  auto* lbl = new QLabel("File Room", this);
  lbl->setObjectName("Label10");
  room->addWidget(lbl);
  txt_fileroom = new QLineEdit(this);
  txt_fileroom->setObjectName("txt_fileroom");
  txt_fileroom->setReadOnly(true);
  room->addWidget(txt_fileroom);
  room->addStretch();
  cmd_exit = named_button(this, "Back to System Tab", "cmd_exit");
  room->addWidget(cmd_exit);
  top->addLayout(room);
  Pageframe1 = new QTabWidget(this);
  Pageframe1->setObjectName("Pageframe1");
  Pageframe1->addTab(build_lists(), "Import Lists");
  Pageframe1->addTab(build_definition(), "List Definition");
  Pageframe1->addTab(build_filters(), "List Filters");
  top->addWidget(Pageframe1, 1);
  // Connected after the tabs are added, since adding the first tab already emits currentChanged.
  // Qt counts tabs from 0 and the page from 1, so a click on "List Definition" (1) calls
  // select_inner(2). The signal also comes when sync() switches tabs, hence the test of m_syncing.
  connect(Pageframe1, &QTabWidget::currentChanged, this, [this](int i) {
    if (!m_syncing) m_page.select_inner(i + 1);
  });
  connect(cmd_exit, &QPushButton::clicked, this, [this] { m_page.click_back(); });
  // Bound only now that the three tabs exist, because sync() touches the controls of all of them.
  // The direct call after it draws the first state.
  m_page.on_changed = [this] { sync(); };
  sync();
}

// Builds the grid with its buttons and, below them, the small form for one entry. Both are always
// created; sync() shows the form and hides the New, Modify and Delete buttons while an entry is
// being edited.
QWidget* QbPageWidget::build_lists() {
  auto* w = new QWidget(this);
  w->setObjectName("Page1");
  auto* l = new QVBoxLayout(w);
  grd_qblist = new QTableWidget(w);
  grd_qblist->setObjectName("grd_qblist");
  setup_grid(grd_qblist, {{"Import List", 100}, {"Description", 250}}, false);
  l->addWidget(grd_qblist);
  // Sent for a user's move and also when draw_grid sets the current cell, so the test of m_syncing
  // keeps a redraw from selecting a row again.
  connect(grd_qblist, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!m_syncing) m_page.select_row(row);
  });
  auto* b = new QHBoxLayout;
  cmd_new = named_button(w, "\\<New", "cmd_new");
  cmd_modify = named_button(w, "\\<Modify", "cmd_modify");
  cmd_delete = named_button(w, "\\<Delete", "cmd_delete");
  for (auto* x : {cmd_new, cmd_modify, cmd_delete}) b->addWidget(x);
  b->addStretch();
  l->addLayout(b);
  edit1 = new QWidget(w);
  auto* f = new QFormLayout(edit1);
  cbo_list_type = combo(edit1, &console::QbPage::set_list_type);
  cbo_list_type->setObjectName("Combo1");
  f->addRow("List to Import", cbo_list_type);
  txt_description = new QLineEdit(edit1);
  txt_description->setObjectName("Text1");
  f->addRow("Description", txt_description);
  auto* sc = new QHBoxLayout;
  cmd_save1 = named_button(edit1, "\\<Save", "cmd_save");
  cmd_cancel1 = named_button(edit1, "\\<Cancel", "cmd_cancel");
  sc->addWidget(cmd_save1);
  sc->addWidget(cmd_cancel1);
  sc->addStretch();
  f->addRow(sc);
  l->addWidget(edit1);
  // The grid has the height its mode gives it: what is left stays below,
  // so that the grid stands at the top with its buttons under it.
  l->addStretch(1);
  // textEdited is sent for typing but not for setText, so this connection needs no test of
  // m_syncing.
  connect(txt_description, &QLineEdit::textEdited, this,
          [this](const QString& t) { m_page.set_description(t.toStdString()); });
  connect(cmd_new, &QPushButton::clicked, this, [this] { m_page.click_new(); });
  connect(cmd_modify, &QPushButton::clicked, this, [this] { m_page.click_modify(); });
  connect(cmd_delete, &QPushButton::clicked, this, [this] { m_page.click_delete(); });
  // The Save and Cancel buttons of all three tabs call the same two page methods; the button does
  // not say which tab it belongs to.
  connect(cmd_save1, &QPushButton::clicked, this, [this] { m_page.click_save(); });
  connect(cmd_cancel1, &QPushButton::clicked, this, [this] { m_page.click_cancel(); });
  return w;
}

// Builds the definition form on the left and the note on the right, with the field map below and
// its selector beside it. The map cells are read-only: a double click on a row opens the selector
// for that row, and the choice made there goes through the page before the grid shows it.
QWidget* QbPageWidget::build_definition() {
  auto* w = new QWidget(this);
  w->setObjectName("Page2");
  auto* g = new QGridLayout(w);
  // Kept as a member because sync() needs the form layout itself to hide a whole row, label
  // included.
  auto* f = m_definition = new QFormLayout;
  box_connection = options(w, opg_connection, {"Local", "Remote", "On-Line"});
  f->addRow("Connection Type", box_connection);
  txt_company = new QLineEdit(w);
  txt_company->setObjectName("Text2");
  txt_company->setReadOnly(true);
  cmd_browse = named_button(w, "Browse", "Command1");
  auto* comp = new QHBoxLayout;
  comp->addWidget(txt_company, 1);
  comp->addWidget(cmd_browse);
  f->addRow("Company File", comp);
  box_destination = options(w, opg_destination, {"Drawers", "Folders"});
  f->addRow("Add list to", box_destination);
  cbo_category = combo(w, &console::QbPage::choose_category);
  f->addRow("Auto Folders Category", cbo_category);
  cbo_drawer_type = combo(w, &console::QbPage::choose_drawer_type);
  f->addRow("Drawer Type", cbo_drawer_type);
  cbo_drawer = combo(w, &console::QbPage::choose_drawer);
  f->addRow("Add Folders to this drawer:", cbo_drawer);
  cbo_folder_type = combo(w, &console::QbPage::choose_folder_type);
  f->addRow("Folder Type", cbo_folder_type);
  g->addLayout(f, 0, 0);
  edt_note = new QPlainTextEdit(w);
  edt_note->setObjectName("Edit1");
  edt_note->setReadOnly(true);
  g->addWidget(edt_note, 0, 1);
  lbl_map = new QLabel(w);
  lbl_map->setObjectName("Label8");
  g->addWidget(lbl_map, 1, 0, 1, 2);
  grd_fieldmap = new QTableWidget(w);
  grd_fieldmap->setObjectName("grd_fieldmap");
  setup_grid(grd_fieldmap, {{"Korvane Field", 160}, {"QuickBooks Field", 160}}, false);
  g->addWidget(grd_fieldmap, 2, 0);
  sel2 = new QGroupBox("QuickBooks Field Selector", w);
  auto* sl = new QVBoxLayout(sel2);
  lst_fields2 = new QListWidget(sel2);
  sl->addWidget(lst_fields2);
  cmd_select2 = named_button(sel2, "Select", "cmd_select");
  cmd_unselect2 = named_button(sel2, "Cancel", "cmd_unselect");
  sl->addWidget(cmd_select2);
  sl->addWidget(cmd_unselect2);
  g->addWidget(sel2, 2, 1);
  auto* b = new QHBoxLayout;
  cmd_modify2 = named_button(w, "Modify List Definition", "cmd_modify");
  cmd_save2 = named_button(w, "\\<Save", "cmd_save");
  cmd_cancel2 = named_button(w, "\\<Cancel", "cmd_cancel");
  for (auto* x : {cmd_modify2, cmd_save2, cmd_cancel2}) b->addWidget(x);
  b->addStretch();
  g->addLayout(b, 3, 0, 1, 2);

  // idClicked is sent only when the user clicks, so the setChecked calls in sync() don't come back
  // here.
  connect(opg_connection, &QButtonGroup::idClicked, this, [this](int id) { m_page.set_connection(id); });
  connect(opg_destination, &QButtonGroup::idClicked, this, [this](int id) { m_page.set_destination(id); });
  connect(cmd_browse, &QPushButton::clicked, this, [this] { m_page.browse_company_file(); });
  connect(grd_fieldmap, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { m_page.open_field_selector(row); });
  // currentRow() is -1 when no field is selected, and that value is passed on as it is. A double
  // click takes the other way, with the row of the item that was hit.
  connect(cmd_select2, &QPushButton::clicked, this, [this] { m_page.selector_select(lst_fields2->currentRow()); });
  connect(lst_fields2, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* i) { m_page.selector_select(lst_fields2->row(i)); });
  connect(cmd_unselect2, &QPushButton::clicked, this, [this] { m_page.selector_cancel(); });
  connect(cmd_modify2, &QPushButton::clicked, this, [this] { m_page.modify_definition(); });
  connect(cmd_save2, &QPushButton::clicked, this, [this] { m_page.click_save(); });
  connect(cmd_cancel2, &QPushButton::clicked, this, [this] { m_page.click_cancel(); });
  return w;
}

// Builds five equal filter rows, with the field selector beside them and the buttons underneath.
// The arrays are indexed from 0, while the page methods and the object names use the number n,
// which starts at 1.
QWidget* QbPageWidget::build_filters() {
  auto* w = new QWidget(this);
  w->setObjectName("Page3");
  auto* g = new QGridLayout(w);
  for (int i = 0; i < 5; ++i) {
    const int n = i + 1;
    txt_filter_field[i] = new QLineEdit(w);
    txt_filter_field[i]->setObjectName(QString("Text%1").arg(n));
    txt_filter_field[i]->setReadOnly(true);
    cmd_set_filter[i] = new QPushButton(QString("Set Filter %1").arg(n), w);
    cmd_set_filter[i]->setObjectName(QString("Command%1").arg(n));
    txt_filter_value[i] = new QLineEdit(w);
    // Value and "To" boxes take alternate numbers after the five field boxes: row 0 has Text6 and
    // Text7, row 1 has Text8 and Text9, and row 4 ends with Text14 and Text15.
    txt_filter_value[i]->setObjectName(QString("Text%1").arg(6 + 2 * i));
    chk_range[i] = new QCheckBox("Range", w);
    chk_range[i]->setObjectName(QString("Check%1").arg(n));
    lbl_to[i] = new QLabel("To", w);
    txt_filter_to[i] = new QLineEdit(w);
    txt_filter_to[i]->setObjectName(QString("Text%1").arg(7 + 2 * i));
    g->addWidget(txt_filter_field[i], i, 0);
    g->addWidget(cmd_set_filter[i], i, 1);
    g->addWidget(new QLabel("Value", w), i, 2);
    g->addWidget(txt_filter_value[i], i, 3);
    g->addWidget(chk_range[i], i, 4);
    g->addWidget(lbl_to[i], i, 5);
    g->addWidget(txt_filter_to[i], i, 6);
    // `n` is captured by value, so each button keeps its own number after the loop has moved on.
    connect(cmd_set_filter[i], &QPushButton::clicked, this, [this, n] { m_page.set_filter(n); });
    connect(txt_filter_value[i], &QLineEdit::textEdited, this,
            [this, n](const QString& t) { m_page.set_filter_value(n, t.toStdString()); });
    connect(txt_filter_to[i], &QLineEdit::textEdited, this,
            [this, n](const QString& t) { m_page.set_filter_to(n, t.toStdString()); });
    // `clicked` rather than `toggled`: setChecked in sync() would emit the latter and report the
    // redraw as a change made by the user.
    connect(chk_range[i], &QCheckBox::clicked, this, [this, n](bool on) { m_page.set_range(n, on); });
  }
  sel3 = new QGroupBox("QuickBooks Field Selector", w);
  auto* sl = new QVBoxLayout(sel3);
  lst_fields3 = new QListWidget(sel3);
  sl->addWidget(lst_fields3);
  cmd_select3 = named_button(sel3, "Select", "cmd_select");
  cmd_unselect3 = named_button(sel3, "Cancel", "cmd_unselect");
  sl->addWidget(cmd_select3);
  sl->addWidget(cmd_unselect3);
  g->addWidget(sel3, 0, 7, 6, 1);
  auto* b = new QHBoxLayout;
  cmd_modify3 = named_button(w, "Modify List Filters", "cmd_modify");
  cmd_save3 = named_button(w, "\\<Save", "cmd_save");
  cmd_cancel3 = named_button(w, "\\<Cancel", "cmd_cancel");
  for (auto* x : {cmd_modify3, cmd_save3, cmd_cancel3}) b->addWidget(x);
  b->addStretch();
  g->addLayout(b, 6, 0, 1, 7);
  // An empty row below the buttons takes the spare height, which keeps the filter rows together at
  // the top.
  g->setRowStretch(7, 1);
  connect(cmd_select3, &QPushButton::clicked, this, [this] { m_page.filter_select(lst_fields3->currentRow()); });
  connect(lst_fields3, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* i) { m_page.filter_select(lst_fields3->row(i)); });
  connect(cmd_unselect3, &QPushButton::clicked, this, [this] { m_page.filter_cancel(); });
  connect(cmd_modify3, &QPushButton::clicked, this, [this] { m_page.modify_filters(); });
  connect(cmd_save3, &QPushButton::clicked, this, [this] { m_page.click_save(); });
  connect(cmd_cancel3, &QPushButton::clicked, this, [this] { m_page.click_cancel(); });
  return w;
}

// Copies the whole view into the controls on each call, whichever tab is in front. Some steps
// override earlier ones, so their order matters. A new control that reports changes made by code
// has to test m_syncing in its handler.
void QbPageWidget::sync() {
  m_syncing = true;
  const console::QbView& v = m_page.view;
  const bool editing = v.editing != 0;
  txt_fileroom->setText(QString::fromStdString(v.fileroom));
  // Fits the box to its text with 8 pixels for each char of the string and 21 more for the
  // margins: a name of 10 chars gives 101 pixels.
  txt_fileroom->setFixedWidth(8 * static_cast<int>(v.fileroom.size()) + 5 + 16);
  cmd_exit->setEnabled(v.exit_enabled);
  cmd_exit->setVisible(v.exit_visible);
  // inner_enabled is indexed from 1 like the page's tab numbers, so tab 0 reads element 1.
  for (int p = 0; p < 3; ++p) Pageframe1->setTabEnabled(p, v.inner_enabled[p + 1]);
  // Done after the enabling, because Qt can move to another tab when the current one is disabled.
  // This puts the view's choice back.
  if (Pageframe1->currentIndex() != v.inner - 1) Pageframe1->setCurrentIndex(v.inner - 1);

  // Import Lists
  draw_grid(grd_qblist, v.grid, v.current);
  // The grid gives up half its height in mode 1 to make room for the entry form.
  grd_qblist->setFixedHeight(v.editing == 1 ? 150 : 300);
  for (auto* b : {cmd_new, cmd_modify, cmd_delete}) b->setVisible(v.editing != 1);
  cmd_modify->setEnabled(v.modify_enabled);
  edit1->setVisible(v.editing == 1);
  draw_choices(cbo_list_type, v.list_type);
  // Overrides the visibility draw_choices has just set from the view, so it has to stay after that
  // call: the list shows in mode 1 only.
  cbo_list_type->setVisible(v.editing == 1);
  // Written only when it differs, since setText moves the cursor to the end. Without the test, a
  // refresh during typing would throw the user out of the middle of the text.
  if (txt_description->text().toStdString() != v.description) txt_description->setText(QString::fromStdString(v.description));

  // List Definition
  const bool def = v.editing == 2;
  // button() returns null for an id the group doesn't have, such as 0. In that case the button
  // checked before stays checked.
  if (auto* b = opg_connection->button(v.connection)) b->setChecked(true);
  if (auto* b = opg_destination->button(v.destination)) b->setChecked(true);
  box_connection->setEnabled(def);
  box_destination->setEnabled(def);
  cmd_browse->setEnabled(def);
  txt_company->setText(QString::fromStdString(v.company_file));
  QFormLayout* form = m_definition;
  for (auto [box, choices] : {std::pair{cbo_category, &v.auto_folder_category}, std::pair{cbo_drawer_type, &v.drawer_type},
                              std::pair{cbo_drawer, &v.drawer}, std::pair{cbo_folder_type, &v.folder_type}}) {
    draw_choices(box, *choices);
    // draw_choices hides just the box; this hides its label too and closes the gap in the form.
    if (form) form->setRowVisible(box, choices->visible);
  }
  lbl_map->setText(QString::fromStdString(v.map_caption));
  lbl_map->setVisible(!v.selector_open);
  std::vector<std::vector<std::string>> map;
  // Reduces each map entry to the two columns of the grid, in the order of its headers: the
  // Korvane field, then the QuickBooks field.
  for (const auto& r : v.map) map.push_back({r.kv_fld, r.qb_fld});
  draw_grid(grd_fieldmap, map, v.map_row);
  grd_fieldmap->setEnabled(def);
  edt_note->setPlainText(QString::fromStdString(v.note));
  cmd_modify2->setVisible(!def);
  // Tests for any editing, not just this tab's. In mode 3 the button is visible but grey, so a
  // second edit can't be started from here.
  cmd_modify2->setEnabled(!editing);
  cmd_save2->setVisible(def);
  cmd_cancel2->setVisible(def);
  // While the field selector is open, only its own Select and Cancel buttons can go on; the
  // definition can be saved or cancelled after it closes.
  cmd_save2->setEnabled(!v.selector_open);
  cmd_cancel2->setEnabled(!v.selector_open);
  sel2->setVisible(v.selector_open);
  // Both selectors are filled from the same field names, each in its own list widget.
  draw_list(lst_fields2, v.field_names);
  draw_list(lst_fields3, v.field_names);

  // List Filters
  const bool fil = v.editing == 3;
  for (int i = 0; i < 5; ++i) {
    const auto& f = v.filters[static_cast<size_t>(i)];
    txt_filter_field[i]->setText(QString::fromStdString(f.field));
    // The same care for the cursor as with the description. The field box above is read-only and
    // can be rewritten each time.
    if (txt_filter_value[i]->text().toStdString() != f.value) txt_filter_value[i]->setText(QString::fromStdString(f.value));
    if (txt_filter_to[i]->text().toStdString() != f.to) txt_filter_to[i]->setText(QString::fromStdString(f.to));
    chk_range[i]->setChecked(f.range);
    lbl_to[i]->setVisible(f.range);
    txt_filter_to[i]->setVisible(f.range);
    // The fields can be changed only in mode 3 with the selector closed. The casts give the list
    // one common type, as the controls are of different classes.
    for (QWidget* x : {static_cast<QWidget*>(cmd_set_filter[i]), static_cast<QWidget*>(txt_filter_value[i]),
                       static_cast<QWidget*>(chk_range[i]), static_cast<QWidget*>(txt_filter_to[i])})
      x->setEnabled(fil && !v.filter_selector_open);
  }
  cmd_modify3->setVisible(!fil);
  cmd_modify3->setEnabled(!editing);
  cmd_save3->setVisible(fil);
  cmd_cancel3->setVisible(fil);
  sel3->setVisible(v.filter_selector_open);
  // Cleared last: any control drawn after this point would report its change to the page as if the
  // user had made it.
  m_syncing = false;
}

}  // namespace forms
