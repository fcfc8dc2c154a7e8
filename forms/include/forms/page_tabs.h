#pragma once
// The page frame's tabs: an enabled page's caption bold at size 10, a
// disabled one's plain at size 9, so the operator sees at a glance which
// pages may be opened. Qt's tab bar has one font for all tabs, hence a bar
// of our own that picks the font per tab as it paints.

#include <QFont>
#include <QTabBar>
#include <QTabWidget>

namespace forms {

class PageTabBar : public QTabBar {
  Q_OBJECT
 public:
  explicit PageTabBar(QWidget* parent = nullptr);
  // The font tab `index` is drawn in, by its enabled state.
  QFont tab_font(int index) const;

 protected:
  QSize tabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;
};

class PageTabs : public QTabWidget {
  Q_OBJECT
 public:
  explicit PageTabs(QWidget* parent = nullptr);
  PageTabBar* page_tab_bar() const { return m_bar; }

 private:
  PageTabBar* m_bar;
};

}  // namespace forms
