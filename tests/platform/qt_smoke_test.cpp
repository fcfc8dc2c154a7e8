// Qt Widgets start without a display (offscreen platform, as in CI).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <cstdlib>

TEST(QtOffscreen, WidgetIsCreatedAndShown) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "qt_smoke_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QLabel label("QAN");
  label.resize(200, 50);
  label.show();
  app.processEvents();
  EXPECT_TRUE(label.isVisible());
  EXPECT_EQ(label.width(), 200);
  EXPECT_EQ(label.grab().size(), QSize(200, 50));
}
