/*
 * Builds the page that manages automatic drawer files and automatic index files, and keeps its
 * controls a picture of the page object's view. Clicks, list choices and finished page numbers go
 * to the console::AutomationPage handler; when that calls on_changed, sync() copies the view back
 * into the controls. The two halves have the same shape: a grid, a row of buttons and an edit
 * panel that the view opens and closes. While sync() writes, m_syncing is set and the grid, combo
 * and page-number handlers stay silent, so a redraw is not taken for an operator's action.
 */
#include "forms/automation_page_widget.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>

#include "forms/help_windows.h"
#include "forms/qt_ui.h"
#include "page_parts.h"

namespace forms {
namespace {

// Read-only, so the text comes from sync() alone: a directory changes through the browse button
// and the handler, not by typing.
QLineEdit* dir_box(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  return e;
}

}  // namespace

// The handler's method is passed as a pointer to member, so one connection serves every list box
// of the page. QComboBox::activated comes from the operator's choice, even when the same entry is
// picked again, and not from setting the index in code; the m_syncing test keeps redraws out in
// any case.
QComboBox* AutomationPageWidget::combo(QWidget* parent, const char* name, void (console::AutomationPage::*choose)(int)) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  connect(c, &QComboBox::activated, this, [this, choose](int i) {
    if (!m_syncing) (m_page.*choose)(i);
  });
  return c;
}

// The order matters: the controls are made first, then connected, and on_changed and the first
// sync() come last because sync() touches nearly all of them.
AutomationPageWidget::AutomationPageWidget(console::AutomationPage& page, const engine::Workstation& ws, QWidget* parent)
    : QWidget(parent), m_page(page), m_ws(ws) {
  setObjectName("pg_automation");
  auto* top = new QVBoxLayout(scrolled_body(this));
  auto* room = new QHBoxLayout;
  room->addWidget(new QLabel("File Room", this));
  txt_fileroom = dir_box(this, "txt_fileroom");
  room->addWidget(txt_fileroom);
  room->addStretch();
  cmd_exit = named_button(this, "Back to System Tab", "cmd_exit");
  room->addWidget(cmd_exit);
  top->addLayout(room);

  // --- AUTO DRAWERS
  auto* drawers = new QGroupBox("AUTO DRAWERS", this);
  auto* dl = new QVBoxLayout(drawers);
  dl->addWidget(new QLabel(
      " Windows directories to receive files (CSV, TXT, or XLS) that add Drawers, with a selected Autofolders table.",
      drawers));
  grd_auto_drawers = new QTableWidget(drawers);
  grd_auto_drawers->setObjectName("grd_auto_drawers");
  setup_grid(grd_auto_drawers, {{"Windows Directory", 400}, {"AutoFolder file            Drawer type", 200}, {"Overwrite", 75}},
             false);
  // The second column's header names two values with a run of spaces between them; a fixed-pitch
  // font keeps text padded with spaces in line from row to row.
  QFont mono = grd_auto_drawers->font();
  mono.setFamily("monospace");
  grd_auto_drawers->setFont(mono);
  dl->addWidget(grd_auto_drawers);
  auto* db = new QHBoxLayout;
  // The doubled backslash is one character in the text, so the caption reads \<New, this system's
  // way to mark N as the access key.
  cmd_new_drawers = named_button(drawers, "\\<New", "cmd_new_drawers");
  cmd_modify_drawers = named_button(drawers, "\\<Modify", "cmd_modify_drawers");
  cmd_delete_drawers = named_button(drawers, "\\<Delete", "cmd_delete_drawers");
  cmd_show_example = named_button(drawers, "\\<Show examples", "cmd_show_example");
  for (auto* b : {cmd_new_drawers, cmd_modify_drawers, cmd_delete_drawers, cmd_show_example}) db->addWidget(b);
  db->addStretch();
  dl->addLayout(db);
  // The edit fields sit in a widget of their own, so sync() opens or closes the whole form with
  // one setVisible call.
  pnl_drawers = new QWidget(drawers);
  auto* pd = new QFormLayout(pnl_drawers);
  txt_drawers_dir = dir_box(pnl_drawers, "txt_drawers_dir");
  cmd_drawers_dir_target = named_button(pnl_drawers, "...", "cmd_drawers_dir_target");
  cmd_drawers_dir_target->setToolTip("Browse to select Directory  for Auto Drawers files");
  auto* ddir = new QHBoxLayout;
  // The stretch of 1 gives all spare width to the path; the browse button keeps its natural size.
  ddir->addWidget(txt_drawers_dir, 1);
  ddir->addWidget(cmd_drawers_dir_target);
  pd->addRow("Directory for AUTO DRAWERS files", ddir);
  cbo_autofolder = combo(pnl_drawers, "cbo_autofolder", &console::AutomationPage::choose_autofolder);
  pd->addRow("using this AutoFolders category", cbo_autofolder);
  cbo_drwrtype = combo(pnl_drawers, "cbo_drwrtype", &console::AutomationPage::choose_drwrtype);
  pd->addRow("using this Drawer type", cbo_drwrtype);
  chk_overwrite_drawers = new QCheckBox(pnl_drawers);
  chk_overwrite_drawers->setObjectName("chk_overwrite_drawers");
  pd->addRow("Overwrite data if updating?", chk_overwrite_drawers);
  auto* dsc = new QHBoxLayout;
  cmd_save_drawers = named_button(pnl_drawers, "Save", "cmd_save_drawers");
  cmd_cancel_drawers = named_button(pnl_drawers, "Cancel", "cmd_cancel_drawers");
  dsc->addWidget(cmd_save_drawers);
  dsc->addWidget(cmd_cancel_drawers);
  dsc->addStretch();
  pd->addRow(dsc);
  dl->addWidget(pnl_drawers);
  top->addWidget(drawers);

  // --- AUTO INDEX
  auto* index = new QGroupBox("AUTO INDEX", this);
  auto* il = new QVBoxLayout(index);
  auto* index_note = new QLabel(
      "Directories to receive files containing Document information, including destination Drawer and Folder, and "
      "index info. The format is MDB (other formats pending). Remember, for MDB you need MS ACCESS installed where "
      "QAN is located.",
      index);
  index_note->setWordWrap(true);  // wider than a 1280 screen on one line
  il->addWidget(index_note);
  grd_auto_index = new QTableWidget(index);
  grd_auto_index->setObjectName("grd_auto_index");
  setup_grid(grd_auto_index,
             {{"Windows Directory", 190}, {"OCR", 130}, {"pg X", 28}, {"pg Y", 28}, {"Template", 110},
              {"Proc. Later?", 60}, {"OCR file Ext", 60}, {"MIE Ext", 60}, {"Over- write", 40}},
             true);
  il->addWidget(grd_auto_index);
  auto* ib = new QHBoxLayout;
  cmd_new_index = named_button(index, "\\<New", "cmd_new_index");
  cmd_modify_index = named_button(index, "\\<Modify", "cmd_modify_index");
  cmd_delete_index = named_button(index, "\\<Delete", "cmd_delete_index");
  cmd_auto_index = named_button(index, "\\<Show examples", "cmd_auto_index");
  for (auto* b : {cmd_new_index, cmd_modify_index, cmd_delete_index, cmd_auto_index}) ib->addWidget(b);
  ib->addStretch();
  il->addLayout(ib);
  pnl_index = new QWidget(index);
  auto* pi = new QFormLayout(pnl_index);
  txt_index_dir = dir_box(pnl_index, "txt_index_dir");
  cmd_index_dir_target = named_button(pnl_index, "...", "cmd_index_dir_target");
  cmd_index_dir_target->setToolTip("Browse to select Directory for Auto Index files");
  auto* idir = new QHBoxLayout;
  idir->addWidget(txt_index_dir, 1);
  idir->addWidget(cmd_index_dir_target);
  pi->addRow("Directory for AUTO INDEX files", idir);
  cbo_ocr_index = combo(pnl_index, "cbo_ocr_index", &console::AutomationPage::choose_ocr_index);
  pi->addRow("OCR", cbo_ocr_index);
  // Both page fields live in one container, so the form treats them as one row that can be shown
  // or hidden together. Its margins are zeroed to line up with the plain fields above and below.
  pages_index = new QWidget(pnl_index);
  auto* pl = new QHBoxLayout(pages_index);
  pl->setContentsMargins(0, 0, 0, 0);
  txt_page_from_index = new QLineEdit(pages_index);
  txt_page_from_index->setObjectName("txt_page_from_index");
  txt_page_to_index = new QLineEdit(pages_index);
  txt_page_to_index->setObjectName("txt_page_to_index");
  pl->addWidget(new QLabel("From", pages_index));
  pl->addWidget(txt_page_from_index);
  pl->addWidget(new QLabel("to", pages_index));
  pl->addWidget(txt_page_to_index);
  pl->addStretch();
  // Three digits at most, 0 to 999. With a validator set, editingFinished comes on Return or loss
  // of focus only when the text is acceptable, so an empty box sends nothing. Either box sends
  // both values: with 2 in the first, leaving the second at 5 passes "2" and "5".
  for (auto* e : {txt_page_from_index, txt_page_to_index}) {
    e->setValidator(new QIntValidator(0, 999, e));
    e->setMaxLength(3);
    e->setFixedWidth(50);
    connect(e, &QLineEdit::editingFinished, this, [this] {
      if (!m_syncing)
        m_page.set_pages(txt_page_from_index->text().toStdString(), txt_page_to_index->text().toStdString());
    });
  }
  pi->addRow("----- Pages X thru Y-----", pages_index);
  cbo_template_index = combo(pnl_index, "cbo_template_index", &console::AutomationPage::choose_template_index);
  pi->addRow("Process with Template", cbo_template_index);
  cbo_tmplt_ltr_index = combo(pnl_index, "cbo_tmplt_ltr_index", &console::AutomationPage::choose_tmplt_ltr_index);
  pi->addRow("Process Later?", cbo_tmplt_ltr_index);
  cbo_ocr_ext_index = combo(pnl_index, "cbo_ocr_ext_index", &console::AutomationPage::choose_ocr_ext_index);
  pi->addRow("Extension of OCR file (if used)", cbo_ocr_ext_index);
  cbo_mie_ext_index = combo(pnl_index, "cbo_mie_ext_index", &console::AutomationPage::choose_mie_ext_index);
  pi->addRow("Extension of MIE file (if used)", cbo_mie_ext_index);
  chk_overwrite_index = new QCheckBox(pnl_index);
  chk_overwrite_index->setObjectName("chk_overwrite_index");
  pi->addRow("Overwrite data if updating? ", chk_overwrite_index);
  auto* isc = new QHBoxLayout;
  cmd_save_index = named_button(pnl_index, "Save", "cmd_save_index");
  cmd_cancel_index = named_button(pnl_index, "Cancel", "cmd_cancel_index");
  isc->addWidget(cmd_save_index);
  isc->addWidget(cmd_cancel_index);
  isc->addStretch();
  pi->addRow(isc);
  il->addWidget(pnl_index);
  top->addWidget(index);
  top->addWidget(new QLabel(
      "NOTE: If \"overwrite data\" checkbox is not checked, fields containing data will get skipped when updating.", this));
  top->addStretch();

  // p is bound to the page object itself, so the lambdas that capture it refer to that object and
  // not to a local that ends with this constructor. The page object must outlive the widget.
  auto& p = m_page;
  connect(cmd_exit, &QPushButton::clicked, this, [&p] { p.click_back(); });
  connect(cmd_new_drawers, &QPushButton::clicked, this, [&p] { p.new_drawers(); });
  connect(cmd_modify_drawers, &QPushButton::clicked, this, [&p] { p.modify_drawers(); });
  connect(cmd_delete_drawers, &QPushButton::clicked, this, [&p] { p.delete_drawers(); });
  connect(cmd_drawers_dir_target, &QPushButton::clicked, this, [&p] { p.browse_drawers(); });
  // clicked is emitted for the operator's click but not for setChecked, so the check boxes need no
  // m_syncing test.
  connect(chk_overwrite_drawers, &QCheckBox::clicked, this, [&p](bool on) { p.set_overwrite_drawers(on); });
  connect(cmd_save_drawers, &QPushButton::clicked, this, [&p] { p.save_drawers(); });
  connect(cmd_cancel_drawers, &QPushButton::clicked, this, [&p] { p.cancel_drawers(); });
  connect(cmd_new_index, &QPushButton::clicked, this, [&p] { p.new_index(); });
  connect(cmd_modify_index, &QPushButton::clicked, this, [&p] { p.modify_index(); });
  connect(cmd_delete_index, &QPushButton::clicked, this, [&p] { p.delete_index(); });
  connect(cmd_index_dir_target, &QPushButton::clicked, this, [&p] { p.browse_index(); });
  connect(chk_overwrite_index, &QCheckBox::clicked, this, [&p](bool on) { p.set_overwrite_index(on); });
  connect(cmd_save_index, &QPushButton::clicked, this, [&p] { p.save_index(); });
  connect(cmd_cancel_index, &QPushButton::clicked, this, [&p] { p.cancel_index(); });
  // Unlike clicked, currentCellChanged also fires when code moves the current cell or refills the
  // grid. Without the test, a redraw would select rows in the handler and could start another
  // redraw.
  connect(grd_auto_drawers, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!m_syncing) m_page.select_drawers_row(row);
  });
  connect(grd_auto_index, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!m_syncing) m_page.select_index_row(row);
  });
  // The dialog is a local object and is destroyed as soon as run_help returns.
  connect(cmd_show_example, &QPushButton::clicked, this, [this] {
    DrawerLayoutExamples d(this);
    run_help(d);
  });
  // This window also needs the workstation, because its field list is made from a layout table
  // read there.
  connect(cmd_auto_index, &QPushButton::clicked, this, [this] {
    AutoIndexExamples d(m_ws, this);
    run_help(d);
  });
  m_page.on_changed = [this] { sync(); };
  sync();
}

// Writes the view into the controls and reads nothing back from them. An entry the handler has not
// taken over is therefore replaced by the view's value, and a new control must be drawn here to
// follow the model.
void AutomationPageWidget::sync() {
  m_syncing = true;
  const auto& v = m_page.view;
  txt_fileroom->setText(QString::fromStdString(v.fileroom));
  // The width is 8 pixels for each byte of the name plus 21: a name of 8 bytes gives 64 + 21 = 85,
  // an empty one 21. It has to be set again on each redraw because the name may have changed.
  txt_fileroom->setFixedWidth(8 * static_cast<int>(v.fileroom.size()) + 5 + 16);
  // The way back shows only while neither panel is open, so an edit in either half has to be ended
  // before the operator can leave by this button.
  cmd_exit->setVisible(!v.drawers_panel.open && !v.index_panel.open);

  draw_grid(grd_auto_drawers, v.drawers.grid, v.drawers.current);
  grd_auto_drawers->setFixedHeight(v.drawers_panel.list_height);
  grd_auto_drawers->setEnabled(v.drawers_panel.list_enterable());
  // The buttons come and go as a group, but New, Modify and Delete are each enabled by a flag of
  // their own. The examples button has no such flag and works whenever it is shown.
  for (auto* b : {cmd_new_drawers, cmd_modify_drawers, cmd_delete_drawers, cmd_show_example})
    b->setVisible(v.drawers_panel.buttons_shown);
  cmd_new_drawers->setEnabled(v.drawers.buttons_enabled);
  cmd_modify_drawers->setEnabled(v.drawers.modify_enabled);
  cmd_delete_drawers->setEnabled(v.drawers.delete_enabled);
  pnl_drawers->setVisible(v.drawers_panel.open);
  txt_drawers_dir->setText(QString::fromStdString(v.drawers_dir));
  cmd_drawers_dir_target->setEnabled(v.drawers_browse_enabled);
  draw_choices(cbo_autofolder, v.autofolder);
  draw_choices(cbo_drwrtype, v.drwrtype);
  chk_overwrite_drawers->setChecked(v.overwrite_drawers);

  // The same steps as for the drawers, but from the index panel's own state, so each half opens,
  // closes and sizes its list separately.
  draw_grid(grd_auto_index, v.index.grid, v.index.current);
  grd_auto_index->setFixedHeight(v.index_panel.list_height);
  grd_auto_index->setEnabled(v.index_panel.list_enterable());
  for (auto* b : {cmd_new_index, cmd_modify_index, cmd_delete_index, cmd_auto_index})
    b->setVisible(v.index_panel.buttons_shown);
  cmd_new_index->setEnabled(v.index.buttons_enabled);
  cmd_modify_index->setEnabled(v.index.modify_enabled);
  cmd_delete_index->setEnabled(v.index.delete_enabled);
  pnl_index->setVisible(v.index_panel.open);
  txt_index_dir->setText(QString::fromStdString(v.index_dir));
  cmd_index_dir_target->setEnabled(v.index_browse_enabled);
  draw_choices(cbo_ocr_index, v.ocr_index);
  draw_choices(cbo_template_index, v.template_index);
  draw_choices(cbo_tmplt_ltr_index, v.tmplt_ltr_index);
  draw_choices(cbo_ocr_ext_index, v.ocr_ext_index);
  draw_choices(cbo_mie_ext_index, v.mie_ext_index);
  txt_page_from_index->setText(QString::fromStdString(v.page_from));
  txt_page_to_index->setText(QString::fromStdString(v.page_to));
  pages_index->setVisible(v.pages_visible);
  // Hiding the field alone would leave its caption standing in the form; setRowVisible takes the
  // caption and the row's space away too. The cast gives null if the panel ever gets another kind
  // of layout, and the rows are then left alone.
  if (auto* form = qobject_cast<QFormLayout*>(pnl_index->layout())) {
    form->setRowVisible(pages_index, v.pages_visible);
    form->setRowVisible(cbo_tmplt_ltr_index, v.tmplt_ltr_index.visible);
  }
  chk_overwrite_index->setChecked(v.overwrite_index);
  // The flag falls before the focus moves. If that move takes the focus from a page-number box,
  // its editingFinished still reaches the handler as an operator's entry.
  m_syncing = false;
  take_focus(this, m_page.view.focus);
}

}  // namespace forms
