#include "forms/page_tabs.h"

#include <algorithm>

#include <QFontMetrics>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace forms {
namespace {

QFont caption_font(QFont f, bool enabled) {
  f.setPointSize(enabled ? 10 : 9);
  f.setBold(enabled);
  return f;
}

}  // namespace

PageTabBar::PageTabBar(QWidget* parent) : QTabBar(parent) {}

QFont PageTabBar::tab_font(int index) const { return caption_font(font(), isTabEnabled(index)); }

QSize PageTabBar::tabSizeHint(int index) const {
  // Sized for the larger font, so a tab keeps its place when its page is
  // enabled or disabled.
  QSize hint = QTabBar::tabSizeHint(index);
  const QFontMetrics base(font());
  const QFontMetrics large(caption_font(font(), true));
  const QString text = tabText(index);
  hint.rwidth() += std::max(0, large.horizontalAdvance(text) - base.horizontalAdvance(text));
  hint.rheight() += std::max(0, large.height() - base.height());
  return hint;
}

void PageTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  auto draw = [&](int i) {
    QStyleOptionTab opt;
    initStyleOption(&opt, i);
    painter.drawControl(QStyle::CE_TabBarTabShape, opt);
    painter.setFont(tab_font(i));
    painter.drawControl(QStyle::CE_TabBarTabLabel, opt);
  };
  // The current tab last: its shape overlaps its neighbours'.
  for (int i = 0; i < count(); ++i)
    if (i != currentIndex()) draw(i);
  if (currentIndex() >= 0) draw(currentIndex());
}

PageTabs::PageTabs(QWidget* parent) : QTabWidget(parent), m_bar(new PageTabBar(this)) { setTabBar(m_bar); }

}  // namespace forms
