/*
 * Builds two modal help dialogs out of word-wrapped labels in titled boxes, and turns the
 * console's Auto Index field list into a printable document. The small helpers make the parts and
 * the constructors place them, so both dialogs share the same boxes and the same Exit button. A
 * click on the print button runs the longer path: the console's report becomes an HTML table, the
 * table fills a text document, and the document goes to a given printer or to a preview. A failure
 * while the report is made goes to on_error when that is set, otherwise on to the caller.
 */
#include "forms/help_windows.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include "forms/qt_ui.h"
#include "pictures.h"

namespace forms {
namespace {

QLabel* text(QWidget* parent, const QString& t) {
  auto* l = new QLabel(t, parent);
  l->setWordWrap(true);
  return l;
}

// Each string in `lines` becomes a label of its own, stacked from top to bottom. The labels are
// children of the box and the box is a child of `parent`, so Qt deletes them together with the
// dialog.
QGroupBox* section(QWidget* parent, const QString& title, const QStringList& lines) {
  auto* box = new QGroupBox(title, parent);
  auto* lay = new QVBoxLayout(box);
  for (const auto& l : lines) lay->addWidget(text(box, l));
  return box;
}

// Makes the button but puts it in no layout: the caller has to place it. A click ends the dialog
// through accept(), so exec() would return Accepted.
QPushButton* exit_button(QDialog* d) {
  auto* b = new QPushButton(qt_caption("\\<Exit"), d);
  b->setObjectName("cmd_exit");
  b->setIcon(picture_icon("exit door.gif", 24));
  QObject::connect(b, &QPushButton::clicked, d, &QDialog::accept);
  return b;
}

// Used in two ways: shown whole as the sample CSV line, and split into the list-type example. The
// split looks for a comma with one blank after it, so keep exactly that between the names.
const char* kFieldNames = "DRAWERNAME, field2, field3, field4, field5, field6, field7, field8, field9";

}  // namespace

DrawerLayoutExamples::DrawerLayoutExamples(QWidget* parent) : QDialog(parent) {
  setObjectName("frm_layouts");
  setWindowTitle("Examples of file layouts to automatically add Drawers");
  setWindowIcon(picture_icon("document_into.ico", 32));
  setModal(true);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* lay = new QVBoxLayout(this);
  QString list;
  // Puts each name on its own line: "DRAWERNAME, field2, ..." becomes "DRAWERNAME", "field2" and
  // so on to "field9", nine lines, each ended by a line feed. The label shows the line feeds as
  // line breaks.
  for (const QString& n : QString(kFieldNames).split(QStringLiteral(", "))) list += n + QStringLiteral("\n");
  auto* top = new QHBoxLayout;
  top->addWidget(section(this, "   Instructions for Excel (XLS) and CSV files   ",
                         {"1. Make an XLS or CSV file whose rows begin with the Drawer name, followed by up to "
                          "eight more fields.",
                          "2. One comma-separated line looks like this:",
                          QStringLiteral("  ") + kFieldNames + QStringLiteral("  "),
                          "The fields are numbered to match the Drawer columns shown on the console.",
                          "NOTE: only the first field (the Drawer name) is required; the others are optional. "
                          "A blank Drawer type gives the default type. Use as many lines as you like, one per "
                          "Drawer. The first row is no longer skipped."}));
  top->addWidget(section(this, "   Instructions for Text files - (List Type and TAB DELIMITED)  ",
                         {"1. Make a TXT file beginning with the Drawer name and up to eight more fields, either in "
                          "list form (as in the example) or as TAB-delimited text saved from a spreadsheet program. "
                          "Many text editors, NOTEPAD for one, make such files.",
                          "2. The name of a list-type file begins with \"LISTTYPE\", so that its format is known.",
                          "  List Type example  ", list,
                          "NOTE: only the first field is required. One file may hold several Drawer lists "
                          "separated by a blank line. Embedded commas are allowed in this type of file."}));
  // The same example again in an untitled third box, beside the two boxes of instructions.
  top->addWidget(section(this, "", {list}));
  lay->addLayout(top);
  cmd_exit = exit_button(this);
  lay->addWidget(cmd_exit, 0, Qt::AlignRight);
}

AutoIndexExamples::AutoIndexExamples(const engine::Workstation& ws, QWidget* parent) : QDialog(parent), m_ws(ws) {
  setObjectName("frm_auto_index");
  setWindowTitle("Instructions for Auto Index files");
  setWindowIcon(picture_icon("document_into.ico", 32));
  setModal(true);
  // Must be set before the first section below is built, since that section copies the text into a
  // label. A later change of the member would not reach the screen.
  m_product_line = QStringLiteral("Then, Brova QAN will see it and use the information to create a record in ") +
                   QString::fromStdString(console::product_name(ws));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(section(this, "  AUTO INDEX FILE INFORMATION  ",
                         {"An Auto Index file carries as much information as you can give (Drawer and Folder names "
                          "and types, document names) to create or update Drawers and Folders.",
                          "The information is given in a fixed arrangement, which \"Display/Print Field List\" shows.",
                          "Place the file in a directory that you name in the AUTO INDEX list of the AUTOMATION page.",
                          m_product_line}));
  lay->addWidget(section(this, "MDB information:",
                         {"The table \"DATA1\" has the fixed layout of all the fields that can be filled; most are "
                          "optional, only the Drawer name and the Folder name are required.",
                          "Auto Index file format can only be MDB right now.",
                          "MDB files are made with Microsoft Access; an example file, AUTO_INDEX.MDB, is in the "
                          "workstation directory.",
                          "Any number of MDB files, with any names, may be used; only the table \"DATA1\" of each is "
                          "processed."}));
  lay->addWidget(section(this, "XLS, XML, CSV, and TXT information:",
                         {"Such files must lay out the information in the same sequence as the \"DATA1\" table.",
                          "XLS: made by Microsoft Excel.", "XML.", "CSV: for example saved from Excel.",
                          "TXT: each row holds one field.",
                          "NOTE: these formats will soon be accepted, all in the same layout."}));
  auto* buttons = new QHBoxLayout;
  cmd_print_format = new QPushButton("Display/Print Field List", this);
  cmd_print_format->setObjectName("cmd_print_format");
  cmd_exit = exit_button(this);
  buttons->addWidget(cmd_print_format);
  buttons->addStretch();
  buttons->addWidget(cmd_exit);
  lay->addLayout(buttons);
  connect(cmd_print_format, &QPushButton::clicked, this, [this] { display_field_list(); });
}

// Reads the report first and fills `doc` last, in one setHtml call. If the console throws, `doc`
// is left as it was and the exception passes to the caller.
void AutoIndexExamples::field_list_document(const engine::Workstation& ws, QTextDocument& doc) {
  const console::FieldListReport report = console::auto_index_field_list(ws);
  QString html = QStringLiteral("<h2>Auto Index field list</h2><table border=1 cellspacing=0 cellpadding=3><tr>");
  // Names and values are escaped because the document is parsed as HTML: a "<" or "&" inside a
  // field would otherwise be read as markup and could swallow the text after it.
  for (const auto& c : report.columns) html += QStringLiteral("<th>") + QString::fromStdString(c).toHtmlEscaped() + "</th>";
  html += "</tr>";
  for (const auto& row : report.rows) {
    html += "<tr>";
    for (const auto& v : row) html += "<td>" + QString::fromStdString(v).toHtmlEscaped() + "</td>";
    html += "</tr>";
  }
  html += "</table>";
  doc.setHtml(html);
}

// With a printer the list is printed at once and no window opens; with null it is shown in a
// preview, from which the user can print.
void AutoIndexExamples::display_field_list(QPrinter* printer) {
  QTextDocument doc;
  try {
    // Only the making of the document is guarded. After a failure nothing is printed or previewed,
    // even when on_error has dealt with the exception and returned.
    field_list_document(m_ws, doc);
  } catch (const std::exception& e) {
    if (on_error) on_error(e);
    else throw;
    return;
  }
  if (printer) {
    doc.print(printer);
    return;
  }
  QPrintPreviewDialog preview(this);
  // The preview asks for the pages again whenever it has to redraw them, for instance after a
  // change of paper or orientation. The lambda may hold `doc` by reference because exec() returns
  // only when the preview is closed, and `preview` is destroyed before `doc`.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&doc](QPrinter* p) { doc.print(p); });
  preview.exec();
}

}  // namespace forms
