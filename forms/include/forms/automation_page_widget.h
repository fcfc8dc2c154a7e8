#pragma once
// The AUTOMATION page `pg_automation`: the auto-drawer and auto-index lists,
// their buttons, the edit panels "DRAWERS" and "INDEX", and the help windows.
// It draws console::AutomationPage's view and hands every action to it.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <functional>

#include "console/automation_page.h"

namespace forms {

class AutomationPageWidget : public QWidget {
  Q_OBJECT
 public:
  AutomationPageWidget(console::AutomationPage& page, const engine::Workstation& ws, QWidget* parent = nullptr);
  void sync();

  QLineEdit* txt_fileroom;
  QTableWidget* grd_auto_drawers;
  QPushButton *cmd_new_drawers, *cmd_modify_drawers, *cmd_delete_drawers, *cmd_show_example;
  QWidget* pnl_drawers;
  QLineEdit* txt_drawers_dir;
  QPushButton* cmd_drawers_dir_target;
  QComboBox *cbo_autofolder, *cbo_drwrtype;
  QCheckBox* chk_overwrite_drawers;
  QPushButton *cmd_save_drawers, *cmd_cancel_drawers;

  QTableWidget* grd_auto_index;
  QPushButton *cmd_new_index, *cmd_modify_index, *cmd_delete_index, *cmd_auto_index;
  QWidget* pnl_index;
  QLineEdit* txt_index_dir;
  QPushButton* cmd_index_dir_target;
  QComboBox *cbo_ocr_index, *cbo_template_index, *cbo_tmplt_ltr_index, *cbo_ocr_ext_index, *cbo_mie_ext_index;
  QLineEdit *txt_page_from_index, *txt_page_to_index;
  QWidget* pages_index;
  QCheckBox* chk_overwrite_index;
  QPushButton *cmd_save_index, *cmd_cancel_index;
  QPushButton* cmd_exit;

  // Opens a help window; the default runs it modally (tests put their own).
  std::function<void(QDialog&)> run_help = [](QDialog& d) { d.exec(); };

 private:
  QComboBox* combo(QWidget* parent, const char* name, void (console::AutomationPage::*choose)(int));
  console::AutomationPage& m_page;
  const engine::Workstation& m_ws;
  bool m_syncing = false;
};

}  // namespace forms
