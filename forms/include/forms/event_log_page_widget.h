#pragma once
// The EVENT LOG page `pg_event_log`: the event log's grid, its count, "Save
// Log to File" and "Purge Log Records". It draws console::EventLogPage's view.

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "console/event_log_page.h"

namespace forms {

class EventLogPageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit EventLogPageWidget(console::EventLogPage& page, QWidget* parent = nullptr);
  void sync();

  QTableWidget* grd_event_log;
  QLabel* lbl_count;
  QPushButton* cmd_log2file;
  QPushButton* cmd_purge;

 private:
  console::EventLogPage& m_page;
};

}  // namespace forms
