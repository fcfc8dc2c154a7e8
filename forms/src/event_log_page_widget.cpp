/*
 * Shows the event log as a grid with its count and passes the save and purge buttons on to the
 * page object. When that object calls on_changed, sync() redraws the grid and count from its view
 * and brings the current row into sight. No handler here listens to the grid, so a redraw needs no
 * guard flag.
 */
#include "forms/event_log_page_widget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

#include "page_parts.h"

namespace forms {

EventLogPageWidget::EventLogPageWidget(console::EventLogPage& page, QWidget* parent) : QWidget(parent), m_page(page) {
  setObjectName("pg_event_log");
  auto* top = new QVBoxLayout(this);
  auto* heading = new QLabel("QAN Event Log", this);
  QFont f = heading->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 4);
  heading->setFont(f);
  top->addWidget(heading);

  grd_event_log = new QTableWidget(this);
  grd_event_log->setObjectName("grd_event_log");
  std::vector<std::pair<QString, int>> columns;
  // The length is passed along because the header text need not end in a null. The width of 80 is
  // only a start: sync() fits the columns to their contents.
  for (auto h : console::EventLogView::kHeaders) columns.emplace_back(QString::fromUtf8(h.data(), static_cast<int>(h.size())), 80);
  setup_grid(grd_event_log, columns, false);
  grd_event_log->horizontalHeader()->setStretchLastSection(false);
  top->addWidget(grd_event_log, 1);

  auto* row = new QHBoxLayout;
  lbl_count = new QLabel(this);
  lbl_count->setObjectName("lbl_count");
  cmd_log2file = new QPushButton("Save Log to File", this);
  cmd_log2file->setObjectName("cmd_log2file");
  cmd_purge = new QPushButton("Purge Log Records", this);
  cmd_purge->setObjectName("cmd_purge");
  row->addWidget(lbl_count);
  row->addStretch();
  row->addWidget(cmd_log2file);
  row->addWidget(cmd_purge);
  top->addLayout(row);
  auto* legend = new QHBoxLayout;
  for (const char* t : {"  Event Types -- ", "E = error", "C = check box was changed", " W = wake up event"})
    legend->addWidget(new QLabel(t, this));
  legend->addStretch();
  top->addLayout(legend);

  connect(cmd_log2file, &QPushButton::clicked, this, [this] { m_page.save_to_file(); });
  connect(cmd_purge, &QPushButton::clicked, this, [this] { m_page.purge(); });
  m_page.on_changed = [this] { sync(); };
  sync();
}

void EventLogPageWidget::sync() {
  const auto& v = m_page.view;
  draw_grid(grd_event_log, v.grid, v.current);
  // Runs after draw_grid so that it reaches the items now in the grid; a cell without an item
  // gives null and is skipped.
  for (int c : {1, 4})
    for (int r = 0; r < grd_event_log->rowCount(); ++r)
      if (auto* item = grd_event_log->item(r, c)) item->setTextAlignment(Qt::AlignCenter);
  grd_event_log->resizeColumnsToContents();
  lbl_count->setText(QString::fromStdString(v.count));
  // A negative current row means there is none to scroll to.
  if (v.current >= 0) {
    // The rows before the last one come into view.
    grd_event_log->scrollToItem(grd_event_log->item(v.current, 0), QAbstractItemView::PositionAtBottom);
  }
}

}  // namespace forms
