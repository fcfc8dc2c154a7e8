#pragma once
// The FILING page `pg_filing`: the grid of sweep directories, its buttons and
// the edit panel "DIRLIST". It draws console::FilingPage's view and hands every
// operator action to it.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <map>

#include "console/filing_page.h"

namespace forms {

class FilingPageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit FilingPageWidget(console::FilingPage& page, QWidget* parent = nullptr);

  void sync();

  QLineEdit* txt_fileroom;
  QTableWidget* grd_dirlist;
  QPushButton* cmd_new;
  QPushButton* cmd_modify;
  QPushButton* cmd_delete;
  QPushButton* cmd_exit;
  QLineEdit* txt_directory;
  QPushButton* cmd_dir_target;
  QCheckBox* chk_web;
  QLabel* lbl_web;
  QCheckBox* chk_from_name;
  QComboBox* cbo_drawer_type2;
  QComboBox* cbo_folder_type;
  QComboBox* cbo_drawer;
  QComboBox* cbo_folder;
  QLabel* lbl_note;
  QComboBox* cbo_doctype;
  QComboBox* cbo_workflow;
  QComboBox* cbo_ocr;
  QLineEdit* txt_page_from;
  QLineEdit* txt_page_to;
  QComboBox* cbo_template;
  QComboBox* cbo_tmplt_ltr;
  QComboBox* cbo_crt_mis;
  QComboBox* cbo_ocr_ext;
  QPushButton* cmd_save;
  QPushButton* cmd_cancel;

 private:
  void build();
  void draw_box(QComboBox* box, const console::ChoiceBox& choices);
  QComboBox* combo(const char* name, void (console::FilingPage::*choose)(int));
  // The captions that come and go with their control.
  std::map<QWidget*, std::vector<QWidget*>> m_captions;
  QWidget* m_panel = nullptr;
  console::FilingPage& m_page;
  bool m_syncing = false;
};

}  // namespace forms
