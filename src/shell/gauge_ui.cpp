#include "shell/gauge_ui.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace nimbrel {

Gauge::Gauge(const QString& name, QColor fill, double maximum, QWidget* parent)
    : QWidget(parent), fill_(fill), max_(maximum) {
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int Gauge::barHeight(double value) const {
    double span = max_ - min_;
    double f = span > 0 ? (value - min_) / span : 0;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    return static_cast<int>(f * (height() - 2) + 0.5);
}

void Gauge::setValue(double v) {
    if (v == value_) return;
    const int before = barHeight(value_), after = barHeight(v);
    value_ = v;
    // The bar's gradient runs across it, so a row looks the same whatever the bar's height:
    // only the rows between the old top and the new one change.
    if (before == after) return;
    const int most = height() - 2;
    if (before < 0 || after < 0 || before > most || after > most) {
        update();
        return;
    }
    const int bottom = rect().bottom();
    update(QRect(0, bottom - std::max(before, after), width(), std::abs(after - before)));
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, QColor(12, 20, 30));
    int h = barHeight(value_);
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
