/*
 * Paints a vertical bar whose height follows a stored value: setValue keeps the value and requests
 * a repaint only when it changed, and paintEvent turns it into pixels.
 */
#include "shell/gauge_ui.h"

#include <QLinearGradient>
#include <QPainter>

namespace nimbrel {

Gauge::Gauge(const QString& name, QColor fill, double maximum, QWidget* parent)
    : QWidget(parent), fill_(fill), max_(maximum) {
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::setValue(double v) {
    if (v == value_) return;
    value_ = v;
    update();
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, QColor(12, 20, 30));
    double span = max_ - min_;
    double f = span > 0 ? (value_ - min_) / span : 0;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    // Rounds to the nearest pixel inside the one-pixel frame: half scale at height 102 gives
    // int(0.5 * 100 + 0.5) = 50.
    int h = static_cast<int>(f * (r.height() - 2) + 0.5);
    QRect bar(r.left() + 1, r.bottom() - h, r.width() - 2, h);
    QLinearGradient g(bar.topLeft(), bar.topRight());
    g.setColorAt(0, fill_.darker(140));
    g.setColorAt(0.45, fill_.lighter(125));
    g.setColorAt(1, fill_.darker(150));
    p.fillRect(bar, g);
    p.setPen(QColor(90, 110, 130));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace nimbrel
