#pragma once
// The SYSTEM page `pg1_system`: the settings controls, the monitored file
// rooms, the start/stop button and the displays the cycle drives. It draws
// the ConsoleModel and hands every operator action to console::SystemPage.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "engine/console_model.h"
#include "records/main_props.h"
#include "engine/qan_properties.h"
#include "console/system_page.h"

namespace forms {

class SystemPageWidget : public QWidget {
  Q_OBJECT
 public:
  SystemPageWidget(engine::ConsoleModel& model, engine::QanProperties& props, records::MainProps& main,
                   console::SystemPage& page, QWidget* parent = nullptr);

  // Draws the model and the settings object into the controls.
  void sync();

  // The controls by the names the console gives them.
  QLineEdit* txt_start;
  QLineEdit* txt_end;
  QLineEdit* txt_ocr_start;
  QLineEdit* txt_ocr_end;
  QLineEdit* txt_batch_start;
  QLineEdit* txt_batch_end;
  QLineEdit* txt_seconds;
  QCheckBox* chk_autostart;
  QButtonGroup* opg_priority;
  QButtonGroup* opg_rmv_ldr_page;
  QButtonGroup* ss_rmv_ldr_page;
  QLineEdit* txt_batch_indicator;
  QComboBox* cbo_defdrawer;
  QComboBox* cbo_deffolder;
  QCheckBox* chk_create_from_template;
  QLabel* lbl_create_from_template;
  QLabel* lbl_storage_notice1;
  QComboBox* cbo_filerooms;
  QPushButton* cmd_fileroom;
  QPushButton* cmd_delete_fr;
  QPushButton* cmd_togglerun;
  QPushButton* cmd_exit;
  QLabel* lbl_countdown;
  QLabel* img_animated_gif;
  QLabel* lbl_importing;
  QLabel* lbl_wakeup;
  QLabel* lbl_currenttask;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void on_leave(QWidget* box, const std::function<bool()>& leave);
  // The check of an entry box on what it shows: `field` holds the entry only
  // while the check runs and stays as it was when the check refuses.
  template <typename T>
  bool check_entry(T& field, T entered, const std::function<bool()>& check,
                   const std::function<QString(const T&)>& shown);
  QWidget* group_box(const QString& title, QButtonGroup*& group, const QStringList& options);

  engine::ConsoleModel& m_model;
  engine::QanProperties& m_props;
  records::MainProps& m_main;
  console::SystemPage& m_page;
  std::map<QObject*, std::function<bool()>> m_leave;
  // Widgets hidden while monitoring runs, and those only disabled then.
  std::vector<QWidget*> m_hidden_when_running;
  std::vector<QWidget*> m_disabled_when_running;
  bool m_in_leave = false;
  // What a refused box shows again once the page is drawn.
  QString m_refused_text;
  // Eats the click that took the focus from a box whose entry was refused.
  QObject* m_click_guard = nullptr;
  bool m_syncing = false;
};

}  // namespace forms
