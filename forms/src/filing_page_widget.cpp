/*
 * Builds the page on which the operator lists the directories to sweep and edits how the documents
 * found there are filed. Each action goes to console::FilingPage, which changes its view and calls
 * on_changed; sync() then redraws the grid, the buttons and the edit panel from that view.
 * Captions are remembered per control in m_captions, so a caption vanishes with the control it
 * describes. m_syncing is up during a redraw and keeps the grid, combo and page-number signals
 * from coming back as operator actions.
 */
#include "forms/filing_page_widget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>

#include "records/field_values.h"
#include "forms/qt_ui.h"
#include "page_parts.h"

namespace forms {
namespace {

// Passes the length explicitly, since a string_view need not end in a null.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QLabel* caption(QWidget* parent, const QString& text, const char* name) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

// build() must come first: sync() writes to controls that have no value until then.
FilingPageWidget::FilingPageWidget(console::FilingPage& page, QWidget* parent) : QWidget(parent), m_page(page) {
  setObjectName("pg_filing");
  build();
  sync();
}

// The box becomes a child of m_panel, so the panel has to exist before the first call. The given
// method receives the index the operator picked; nothing is passed on during a redraw.
QComboBox* FilingPageWidget::combo(const char* name, void (console::FilingPage::*choose)(int)) {
  auto* c = new QComboBox(m_panel);
  c->setObjectName(name);
  connect(c, &QComboBox::activated, this, [this, choose](int i) {
    if (!m_syncing) (m_page.*choose)(i);
  });
  return c;
}

void FilingPageWidget::build() {
  auto* top = new QVBoxLayout(scrolled_body(this));
  auto* room = new QHBoxLayout;
  room->addWidget(caption(this, "File Room", "Label10"));
  txt_fileroom = new QLineEdit(this);
  txt_fileroom->setObjectName("txt_fileroom");
  txt_fileroom->setReadOnly(true);
  room->addWidget(txt_fileroom);
  room->addStretch();
  top->addLayout(room);

  grd_dirlist = new QTableWidget(this);
  grd_dirlist->setObjectName("grd_dirlist");
  // Headers and widths come from the console's column table, so a column is added or resized there
  // and not here.
  std::vector<std::pair<QString, int>> columns;
  for (const auto& c : console::kDirlistColumns) columns.emplace_back(q(c.header), c.width);
  setup_grid(grd_dirlist, columns, true);
  // The signal also fires when draw_grid moves the current cell, hence the test: only a row the
  // operator enters is selected in the handler.
  connect(grd_dirlist, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!m_syncing) m_page.select_row(row);
  });
  top->addWidget(grd_dirlist);

  auto* buttons = new QHBoxLayout;
  cmd_new = new QPushButton(qt_caption("\\<New"), this);
  cmd_new->setObjectName("cmd_new");
  cmd_modify = new QPushButton(qt_caption("\\<Modify"), this);
  cmd_modify->setObjectName("cmd_modify");
  cmd_delete = new QPushButton(qt_caption("\\<Delete"), this);
  cmd_delete->setObjectName("cmd_delete");
  cmd_exit = new QPushButton("Back to System Tab", this);
  cmd_exit->setObjectName("cmd_exit");
  for (auto* b : {cmd_new, cmd_modify, cmd_delete}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(cmd_exit);
  top->addLayout(buttons);
  connect(cmd_new, &QPushButton::clicked, this, [this] { m_page.click_new(); });
  connect(cmd_modify, &QPushButton::clicked, this, [this] { m_page.click_modify(); });
  connect(cmd_delete, &QPushButton::clicked, this, [this] { m_page.click_delete(); });
  connect(cmd_exit, &QPushButton::clicked, this, [this] { m_page.click_back(); });

  m_panel = new QWidget(this);
  m_panel->setObjectName("pnl_dirlist");
  auto* g = new QGridLayout(m_panel);
  int row = 0;
  // Puts a caption in column 0 and its control in column 1, files the caption under that control
  // for later hiding, and steps the shared row counter. The calls below therefore fix the order on
  // screen. A span of 3, as for the directory, covers columns 1 to 3.
  auto line = [&](QLabel* cap, QWidget* w, int span = 1) {
    g->addWidget(cap, row, 0);
    g->addWidget(w, row, 1, 1, span);
    m_captions[w].push_back(cap);
    ++row;
  };

  txt_directory = new QLineEdit(m_panel);
  txt_directory->setObjectName("txt_directory");
  txt_directory->setReadOnly(true);
  cmd_dir_target = new QPushButton("...", m_panel);
  cmd_dir_target->setObjectName("cmd_dir_target");
  cmd_dir_target->setToolTip("Browse to select Directory ");
  // The grid cell takes one widget, so the path and its browse button share a container. The
  // caption is filed under this container, not under txt_directory.
  auto* dirline = new QWidget(m_panel);
  auto* dl = new QHBoxLayout(dirline);
  dl->setContentsMargins(0, 0, 0, 0);
  dl->addWidget(txt_directory, 1);
  dl->addWidget(cmd_dir_target);
  line(caption(m_panel, "Directory to monitor/sweep", "Label6"), dirline, 3);
  connect(cmd_dir_target, &QPushButton::clicked, this, [this] { m_page.click_browse(); });

  chk_web = new QCheckBox(m_panel);
  chk_web->setObjectName("chk_web");
  chk_web->setToolTip("Import Documents created by Web Browser clients");
  lbl_web = caption(m_panel, "Import documents from Web Browser Add-on", "Label17");
  line(lbl_web, chk_web);
  // clicked does not fire for the setChecked in sync(), so no guard is needed here or for the
  // other check box.
  connect(chk_web, &QCheckBox::clicked, this, [this](bool on) { m_page.set_web(on); });

  chk_from_name = new QCheckBox(m_panel);
  chk_from_name->setObjectName("chk_from_name");
  chk_from_name->setToolTip("Get Drawer/Folder from the name of the documents in this directory");
  lbl_note = new QLabel(
      "<---- NOTE: If you uncheck this check box, you         can select the Drawer and Folder you want.", m_panel);
  lbl_note->setObjectName("lbl_note");
  lbl_note->setWordWrap(true);
  // This row is laid out by hand because the note shares it, in columns 2 and 3. The caption is
  // fetched back from the grid so that it can be filed in m_captions as line() does, and row is
  // advanced the same way.
  g->addWidget(caption(m_panel, "Get Drawer and Folder from name", "Label15"), row, 0);
  m_captions[chk_from_name].push_back(static_cast<QWidget*>(g->itemAtPosition(row, 0)->widget()));
  g->addWidget(chk_from_name, row, 1);
  g->addWidget(lbl_note, row, 2, 1, 2);
  ++row;
  connect(chk_from_name, &QCheckBox::clicked, this, [this](bool on) { m_page.set_from_name(on); });

  cbo_drawer_type2 = combo("cbo_drawer_type2", &console::FilingPage::choose_drawer_type);
  line(caption(m_panel, "Drawer Type", "Label3"), cbo_drawer_type2);
  cbo_folder_type = combo("cbo_folder_type", &console::FilingPage::choose_folder_type);
  line(caption(m_panel, "Folder Type", "Label18"), cbo_folder_type);
  cbo_drawer = combo("cbo_drawer", &console::FilingPage::choose_drawer);
  line(caption(m_panel, "File Documents in this Drawer (if Template = \"NONE\")", "Label1"), cbo_drawer);
  cbo_folder = combo("cbo_folder", &console::FilingPage::choose_folder);
  line(caption(m_panel, "and this Folder (if Template = \"NONE\")", "Label2"), cbo_folder);
  cbo_doctype = combo("cbo_doctype", &console::FilingPage::choose_doctype);
  line(caption(m_panel, "Document Type", "Label4"), cbo_doctype);
  cbo_workflow = combo("cbo_workflow", &console::FilingPage::choose_workflow);
  line(caption(m_panel, "Work Flow Assigned", "Label5"), cbo_workflow);
  cbo_ocr = combo("cbo_ocr", &console::FilingPage::choose_ocr);
  line(caption(m_panel, "OCR", "Label11"), cbo_ocr);

  // sync() finds this container as the parent of txt_page_from and hides both fields through it,
  // so the field must stay its direct child.
  auto* pages = new QWidget(m_panel);
  auto* pl = new QHBoxLayout(pages);
  pl->setContentsMargins(0, 0, 0, 0);
  txt_page_from = new QLineEdit(pages);
  txt_page_from->setObjectName("txt_page_from");
  txt_page_to = new QLineEdit(pages);
  txt_page_to->setObjectName("txt_page_to");
  auto* from = caption(pages, "From", "Label14");
  auto* to = caption(pages, "to", "Label13");
  // The validator and the length limit allow 0 to 999. Leaving either box with an acceptable
  // number sends both texts, so the handler gets the range as a pair.
  for (auto* e : {txt_page_from, txt_page_to}) {
    e->setValidator(new QIntValidator(0, 999, e));
    e->setMaxLength(3);
    e->setFixedWidth(50);
    connect(e, &QLineEdit::editingFinished, this, [this] {
      if (!m_syncing) m_page.set_pages(txt_page_from->text().toStdString(), txt_page_to->text().toStdString());
    });
  }
  pl->addWidget(from);
  pl->addWidget(txt_page_from);
  pl->addWidget(to);
  pl->addWidget(txt_page_to);
  pl->addStretch();
  line(caption(m_panel, "----- Pages X thru Y-----", "Label12"), pages);

  cbo_template = combo("cbo_template", &console::FilingPage::choose_template);
  line(caption(m_panel, "Process with Template (overrides other selections)", "Label7"), cbo_template);
  cbo_tmplt_ltr = combo("cbo_tmplt_ltr", &console::FilingPage::choose_tmplt_ltr);
  line(caption(m_panel, "T.Proc. Later?", "Label16"), cbo_tmplt_ltr);
  cbo_crt_mis = combo("cbo_crt_mis", &console::FilingPage::choose_crt_mis);
  line(caption(m_panel, "Create or Misfile?", "Label8"), cbo_crt_mis);
  cbo_ocr_ext = combo("cbo_ocr_ext", &console::FilingPage::choose_ocr_ext);
  line(caption(m_panel, "Extension of OCR file (if used)", "Label9"), cbo_ocr_ext);

  auto* sc = new QHBoxLayout;
  cmd_save = new QPushButton("Save", m_panel);
  cmd_save->setObjectName("cmd_save");
  cmd_cancel = new QPushButton("Cancel", m_panel);
  cmd_cancel->setObjectName("cmd_cancel");
  sc->addWidget(cmd_save);
  sc->addWidget(cmd_cancel);
  sc->addStretch();
  // row now stands one past the last field: fifteen rows, 0 to 14, are filled, so the buttons go
  // into row 15 across all four columns.
  g->addLayout(sc, row, 0, 1, 4);
  // Spare width goes to the last column, which keeps the boxes in column 1 from being stretched.
  g->setColumnStretch(3, 1);
  connect(cmd_save, &QPushButton::clicked, this, [this] { m_page.click_save(); });
  connect(cmd_cancel, &QPushButton::clicked, this, [this] { m_page.click_cancel(); });
  top->addWidget(m_panel);
  top->addStretch();

  // Set once all controls exist, because a call redraws the whole page.
  m_page.on_changed = [this] { sync(); };
}

// Draws the list and gives its captions the same visibility. A box with no caption on file gets an
// empty list from the map, and nothing more happens.
void FilingPageWidget::draw_box(QComboBox* box, const console::ChoiceBox& choices) {
  draw_choices(box, choices);
  for (QWidget* c : m_captions[box]) c->setVisible(choices.visible);
}

void FilingPageWidget::sync() {
  m_syncing = true;
  const console::FilingView& v = m_page.view;
  txt_fileroom->setText(QString::fromStdString(v.fileroom));
  // 8 pixels per byte of the name plus 21, so a name of 10 bytes gives 101.
  txt_fileroom->setFixedWidth(8 * static_cast<int>(v.fileroom.size()) + 5 + 16);

  draw_grid(grd_dirlist, v.grid, v.current);
  grd_dirlist->setFixedHeight(v.panel.list_height);
  grd_dirlist->setEnabled(v.panel.list_enterable());

  // The four buttons follow one flag, so the way back is hidden with the others. Only Modify and
  // Delete can also be greyed out here.
  cmd_new->setVisible(v.panel.buttons_shown);
  cmd_modify->setVisible(v.panel.buttons_shown);
  cmd_delete->setVisible(v.panel.buttons_shown);
  cmd_exit->setVisible(v.panel.buttons_shown);
  cmd_modify->setEnabled(v.modify_enabled);
  cmd_delete->setEnabled(v.delete_enabled);

  // The fields below are drawn even while the panel is closed. Qt keeps each child's own visible
  // state, so the right ones appear when the panel opens.
  m_panel->setVisible(v.panel.open);
  txt_directory->setText(QString::fromStdString(v.directory));
  txt_directory->setEnabled(v.directory_enabled);
  cmd_dir_target->setEnabled(v.directory_enabled);
  chk_web->setChecked(v.web);
  // The caption turns bold while the web import is on. The font is copied, changed and set again
  // because a widget's font cannot be altered in place.
  QFont f = lbl_web->font();
  f.setBold(v.web);
  lbl_web->setFont(f);
  chk_from_name->setChecked(v.from_name);
  chk_from_name->setVisible(v.from_name_visible);
  for (QWidget* c : m_captions[chk_from_name]) c->setVisible(v.from_name_visible);
  lbl_note->setVisible(v.note_visible);
  draw_box(cbo_drawer_type2, v.drawer_type);
  draw_box(cbo_folder_type, v.folder_type);
  draw_box(cbo_drawer, v.drawer);
  draw_box(cbo_folder, v.folder);
  draw_box(cbo_doctype, v.doctype);
  draw_box(cbo_workflow, v.workflow);
  draw_box(cbo_ocr, v.ocr);
  draw_box(cbo_template, v.templ);
  draw_box(cbo_tmplt_ltr, v.tmplt_ltr);
  draw_box(cbo_crt_mis, v.crt_mis);
  draw_box(cbo_ocr_ext, v.ocr_ext);
  txt_page_from->setText(QString::fromStdString(v.page_x));
  txt_page_to->setText(QString::fromStdString(v.page_y));
  // Acts on the container that holds both page fields, then on the caption filed under it.
  txt_page_from->parentWidget()->setVisible(v.pages_visible);
  for (QWidget* c : m_captions[txt_page_from->parentWidget()]) c->setVisible(v.pages_visible);
  cmd_save->setVisible(v.panel.save_cancel_shown);
  cmd_cancel->setVisible(v.panel.save_cancel_shown);
  // Cleared before the focus moves, so a page box that loses the focus through it still reports
  // its numbers.
  m_syncing = false;

  take_focus(this, m_page.view.focus);
}

}  // namespace forms
