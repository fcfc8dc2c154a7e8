#pragma once
// The two help windows of the AUTOMATION page: the layouts of drawer-list
// files (`add_drawer_layout_examples`) and of auto-index files
// (`auto_index_examples`, which also previews and prints the import
// layout's field list `auto_index_field_list`).

#include <QDialog>
#include <QPushButton>
#include <QTextDocument>

#include "console/help_texts.h"

class QPrinter;

namespace forms {

class DrawerLayoutExamples : public QDialog {
  Q_OBJECT
 public:
  explicit DrawerLayoutExamples(QWidget* parent = nullptr);
  QPushButton* cmd_exit;
};

class AutoIndexExamples : public QDialog {
  Q_OBJECT
 public:
  AutoIndexExamples(const engine::Workstation& ws, QWidget* parent = nullptr);
  QPushButton* cmd_exit;
  QPushButton* cmd_print_format;
  // The product line: "Then, Brova QAN will see it ..." + the product's name.
  QString product_line() const { return m_product_line; }

  // The report as a document ready for preview or print. Throws when the
  // layout table cannot be opened.
  static void field_list_document(const engine::Workstation& ws, QTextDocument& doc);
  // "Display/Print Field List": a print preview of the report; a printer
  // given (tests, a PDF file) prints it without the preview.
  void display_field_list(QPrinter* printer = nullptr);
  // Called with the error of a field list that could not be made.
  std::function<void(const std::exception&)> on_error;

 private:
  const engine::Workstation& m_ws;
  QString m_product_line;
};

}  // namespace forms
