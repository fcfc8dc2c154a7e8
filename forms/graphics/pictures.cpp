/*
 * Paints the console's small pictures with QPainter instead of loading image files. A requested
 * name is cut to its bare file name in lower case and compared with the known names; the matching
 * branch draws on a transparent square pixmap, and an unknown name gets a grey frame. All measures
 * are fractions of the side length s, apart from the thin pen and inset of that frame, so a
 * picture scales with the size asked for. Clocks and arrows have helpers of their own because
 * several pictures share them.
 */
#include "pictures.h"

#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>

namespace forms {
namespace {

// Angles are in degrees clockwise from twelve, so 90 and 0 show three o'clock. The painter is left
// moved to the centre and turned, so anything drawn afterwards would land in the wrong place.
void clock_face(QPainter& p, int s, QColor rim, double hour_angle, double minute_angle) {
  p.setPen(QPen(rim, s / 12.0));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
  p.translate(s / 2.0, s / 2.0);
  p.setPen(QPen(Qt::black, s / 16.0, Qt::SolidLine, Qt::RoundCap));
  // Undoes the hour hand's turn; otherwise the minute angle would be added to it.
  p.save();
  p.rotate(hour_angle);
  p.drawLine(QPointF(0, 0), QPointF(0, -s * 0.2));
  p.restore();
  p.rotate(minute_angle);
  p.drawLine(QPointF(0, 0), QPointF(0, -s * 0.3));
}

// The triangles share 80% of the width: with s = 48 and count = 3 each is 12.8 wide, starting at
// 4.8, 17.6 and 30.4.
void arrows(QPainter& p, int s, QColor c, int count) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  double w = s * 0.8 / count;
  for (int i = 0; i < count; ++i) {
    double x = s * 0.1 + i * w;
    QPolygonF tri{QPointF(x, s * 0.25), QPointF(x + w, s * 0.5), QPointF(x, s * 0.75)};
    p.drawPolygon(tri);
  }
}

}  // namespace

QPixmap picture(std::string_view name_in, int s) {
  const QString name = QFileInfo(QString::fromUtf8(name_in.data(), static_cast<int>(name_in.size())))
                           .fileName()
                           .toLower();
  QPixmap pm(s, s);
  // A new pixmap's contents are undefined until it is filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (name == "window_time.ico") {
    // A window with a clock: monitoring is stopped.
    p.setPen(QPen(QColor(40, 70, 140), s / 16.0));
    p.setBrush(QColor(200, 220, 250));
    p.drawRect(QRectF(s * 0.05, s * 0.1, s * 0.9, s * 0.8));
    p.fillRect(QRectF(s * 0.05, s * 0.1, s * 0.9, s * 0.15), QColor(40, 70, 140));
    // Shrinks the clock to fit below the title bar: at s = 48 the bar ends at 12 and the clock's
    // circle runs from 13.2 to 42.
    p.translate(s * 0.125, s * 0.2);
    p.scale(0.75, 0.75);
    clock_face(p, s, QColor(40, 70, 140), 300, 0);
  } else if (name == "button3e.gif") {
    // A red stop sign: monitoring runs, the click stops it.
    QPolygonF oct;
    // Starting at 22.5 degrees puts the corners either side of the axes, so the sign has a flat
    // top and bottom.
    for (int i = 0; i < 8; ++i) {
      double a = (22.5 + 45 * i) * 3.14159265 / 180;
      oct << QPointF(s / 2.0 + s * 0.45 * std::cos(a), s / 2.0 + s * 0.45 * std::sin(a));
    }
    p.setPen(QPen(Qt::white, s / 20.0));
    p.setBrush(QColor(200, 30, 30));
    p.drawPolygon(oct);
    p.fillRect(QRectF(s * 0.22, s * 0.42, s * 0.56, s * 0.16), Qt::white);
  } else if (name == "clock_3.gif" || name == "timer.gif") {
    clock_face(p, s, name == "timer.gif" ? QColor(0, 120, 60) : QColor(60, 60, 60), 90, 0);
  } else if (name == "forward_3.gif") {
    arrows(p, s, QColor(0, 110, 200), 3);
  } else if (name == "set_15_forward.gif") {
    arrows(p, s, QColor(0, 150, 90), 2);
  } else if (name == "set_6_forward.gif") {
    arrows(p, s, QColor(160, 90, 0), 1);
  } else if (name == "folder.gif" || name == "open_folder.gif") {
    p.setPen(QPen(QColor(150, 110, 20), s / 24.0));
    p.setBrush(QColor(250, 205, 80));
    QPainterPath path;
    path.moveTo(s * 0.08, s * 0.25);
    path.lineTo(s * 0.4, s * 0.25);
    path.lineTo(s * 0.48, s * 0.33);
    path.lineTo(s * 0.92, s * 0.33);
    path.lineTo(s * 0.92, s * 0.82);
    path.lineTo(s * 0.08, s * 0.82);
    path.closeSubpath();
    p.drawPath(path);
  } else if (name == "sleeping_dog.gif") {
    // A curled-up dog under its "z z".
    p.setPen(QPen(QColor(90, 60, 30), s / 24.0));
    p.setBrush(QColor(190, 140, 90));
    p.drawEllipse(QRectF(s * 0.1, s * 0.5, s * 0.6, s * 0.32));
    p.drawEllipse(QRectF(s * 0.55, s * 0.45, s * 0.3, s * 0.25));
    p.setBrush(QColor(120, 80, 40));
    p.drawEllipse(QRectF(s * 0.72, s * 0.42, s * 0.12, s * 0.18));
    p.setPen(QColor(40, 40, 120));
    QFont f = p.font();
    // Whole-number division: 48 gives letters of 12 pixels.
    f.setPixelSize(s / 4);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QPointF(s * 0.55, s * 0.3), "z");
    p.drawText(QPointF(s * 0.72, s * 0.18), "z");
  } else if (name == "exit door.gif" || name == "dis_door.png") {
    const bool disabled = name == "dis_door.png";
    p.setPen(QPen(disabled ? Qt::gray : QColor(90, 50, 20), s / 20.0));
    p.setBrush(disabled ? QColor(210, 210, 210) : QColor(160, 100, 50));
    p.drawRect(QRectF(s * 0.25, s * 0.08, s * 0.5, s * 0.84));
    p.setBrush(disabled ? Qt::gray : QColor(240, 200, 60));
    p.drawEllipse(QRectF(s * 0.6, s * 0.5, s * 0.08, s * 0.08));
  } else if (name == "document_into.ico") {
    p.setPen(QPen(QColor(40, 40, 40), s / 24.0));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(s * 0.3, s * 0.1, s * 0.55, s * 0.75));
    // Half the size keeps the arrow in the upper left quarter: at s = 48 it runs from 2.4 to 21.6
    // and so crosses the page's left edge at 14.4.
    arrows(p, s / 2, QColor(0, 110, 200), 1);
  } else {
    p.setPen(QPen(Qt::gray, 1));
    p.drawRect(QRectF(1, 1, s - 2, s - 2));
  }
  return pm;
}

QIcon picture_icon(std::string_view name, int size) { return QIcon(picture(name, size)); }

}  // namespace forms
