/*
 * Makes and refreshes the controls that list pages have in common: buttons, drop-down lists, grids
 * and the scrolling body. The setup functions run once while a page is built, and the draw
 * functions can run again on each refresh because they rewrite only rows and cells whose text
 * differs. Nothing is kept here between calls, but scrolled_body and take_focus both depend on the
 * object name "scr_page".
 */
#include "page_parts.h"

#include "forms/qt_ui.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QStringList>

namespace forms {
namespace {

// Joins the columns with three blanks, as a drop-down list has just one text per row: "A" and "B"
// give "A   B".
QString row_text(const std::vector<std::string>& cols) {
  QStringList parts;
  for (const auto& c : cols) parts << QString::fromStdString(c);
  return parts.join(QLatin1String("   "));
}

}  // namespace

QPushButton* named_button(QWidget* parent, const char* caption, const char* name) {
  auto* b = new QPushButton(qt_caption(caption), parent);
  b->setObjectName(name);
  return b;
}

QWidget* scrolled_body(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* area = new QScrollArea(page);
  area->setObjectName("scr_page");
  area->setFrameShape(QFrame::NoFrame);
  // Lets the body grow with the area. Without it the body would stay at its own size hint and
  // leave the rest of a large page empty.
  area->setWidgetResizable(true);
  auto* body = new QWidget(area);
  body->setObjectName("pnl_page");
  area->setWidget(body);
  outer->addWidget(area);
  return body;
}

void take_focus(QWidget* page, std::string& focus) {
  if (focus.empty()) return;
  if (auto* w = page->findChild<QWidget*>(QString::fromStdString(focus)); w && w->isVisible()) {
    w->setFocus();
    // On a low screen the page scrolls to the box now in hand.
    if (auto* area = page->findChild<QScrollArea*>("scr_page")) area->ensureWidgetVisible(w);
  }
  // Forgotten even if the control was not found or is hidden, so an old request can't take the
  // focus at a later refresh.
  focus.clear();
}

void draw_choices(QComboBox* box, const console::ChoiceBox& choices) {
  bool same = box->count() == choices.size();
  for (int i = 0; same && i < choices.size(); ++i)
    same = box->itemText(i) == row_text(choices.rows[static_cast<size_t>(i)]);
  if (!same) {
    box->clear();
    for (const auto& r : choices.rows) box->addItem(row_text(r));
  }
  // Comes after the filling, because adding the first item to an empty box makes Qt select it. An
  // index of -1 leaves no row selected.
  box->setCurrentIndex(choices.index);
  box->setEnabled(!choices.locked);
  box->setVisible(choices.visible);
}

void draw_grid(QTableWidget* grid, const std::vector<std::vector<std::string>>& rows, int current) {
  grid->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[static_cast<size_t>(r)];
    for (int c = 0; c < grid->columnCount() && c < static_cast<int>(row.size()); ++c) {
      const QString text = QString::fromStdString(row[static_cast<size_t>(c)]);
      auto* item = grid->item(r, c);
      if (!item) grid->setItem(r, c, item = new QTableWidgetItem);
      if (item->text() != text) item->setText(text);
    }
  }
  // Keeps the column the user was in and falls back to column 0 when there is none. A negative
  // `current` leaves the grid's own current cell alone. The call can emit currentCellChanged, so a
  // page that listens to it has to tell a redraw from a user's move.
  if (current >= 0) grid->setCurrentCell(current, grid->currentColumn() < 0 ? 0 : grid->currentColumn());
}

void setup_grid(QTableWidget* grid, const std::vector<std::pair<QString, int>>& columns, bool wrap) {
  grid->setColumnCount(static_cast<int>(columns.size()));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  QFont bold = grid->horizontalHeader()->font();
  bold.setBold(true);
  grid->horizontalHeader()->setFont(bold);
  if (wrap) grid->horizontalHeader()->setMinimumHeight(36);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    QString h = columns[static_cast<size_t>(i)].first;
    if (wrap && !h.startsWith(QLatin1String("Directory")) && !h.startsWith(QLatin1String("Windows")))
      h.replace(QLatin1String(" "), QLatin1String("\n"));
    grid->setHorizontalHeaderItem(i, new QTableWidgetItem(h));
    // Widths are given in smaller units and scaled by one and a half in whole numbers: 100 becomes
    // 150 pixels, 25 becomes 37.
    grid->setColumnWidth(i, columns[static_cast<size_t>(i)].second * 3 / 2);
  }
}

}  // namespace forms
