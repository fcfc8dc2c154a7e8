#pragma once
// The QUICKBOOKS page `pg_qb`: the inner pages "Import Lists", "List
// Definition" and "List Filters" with their edit modes and field selectors.
// It draws console::QbPage's view and hands every action to it.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <array>

#include "console/qb_page.h"

namespace forms {

class QbPageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit QbPageWidget(console::QbPage& page, QWidget* parent = nullptr);
  void sync();

  QLineEdit* txt_fileroom;
  QPushButton* cmd_exit;
  QTabWidget* Pageframe1;
  // Import Lists
  QTableWidget* grd_qblist;
  QPushButton *cmd_new, *cmd_modify, *cmd_delete, *cmd_save1, *cmd_cancel1;
  QComboBox* cbo_list_type;
  QLineEdit* txt_description;
  QWidget* edit1;
  // List Definition
  QButtonGroup *opg_connection, *opg_destination;
  QWidget *box_connection, *box_destination;
  QLineEdit* txt_company;
  QPushButton* cmd_browse;
  QComboBox *cbo_category, *cbo_drawer_type, *cbo_drawer, *cbo_folder_type;
  QLabel* lbl_map;
  QTableWidget* grd_fieldmap;
  QPlainTextEdit* edt_note;
  QPushButton *cmd_modify2, *cmd_save2, *cmd_cancel2;
  QGroupBox* sel2;
  QListWidget* lst_fields2;
  QPushButton *cmd_select2, *cmd_unselect2;
  // List Filters
  std::array<QLineEdit*, 5> txt_filter_field, txt_filter_value, txt_filter_to;
  std::array<QPushButton*, 5> cmd_set_filter;
  std::array<QCheckBox*, 5> chk_range;
  std::array<QLabel*, 5> lbl_to;
  QPushButton *cmd_modify3, *cmd_save3, *cmd_cancel3;
  QGroupBox* sel3;
  QListWidget* lst_fields3;
  QPushButton *cmd_select3, *cmd_unselect3;

 private:
  QWidget* build_lists();
  QWidget* build_definition();
  QWidget* build_filters();
  QComboBox* combo(QWidget* parent, void (console::QbPage::*choose)(int));
  console::QbPage& m_page;
  QFormLayout* m_definition = nullptr;
  bool m_syncing = false;
};

}  // namespace forms
