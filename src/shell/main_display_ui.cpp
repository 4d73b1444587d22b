// The main window's live display: what a poll shows (texts, gauges, sliders, the rain picture,
// the rainbow rings and the direction dot) and the painting of the rose and the scale ticks.
#include "shell/main_window.h"

#include "platform/twips_ui.h"

#include "platform/live_pace_ui.h"
#include "program/gauge_layout.h"
#include "program/program.h"
#include "shell/gauge_ui.h"

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QSlider>

namespace nimbrel {

void Nimbrel::setScaleTick(int scale, int index, double y) {
    auto& t = scaleTicks[static_cast<size_t>(scale)].at(static_cast<size_t>(index));
    t.y1 = t.y2 = y;
    update();
}

void Nimbrel::setScaleLabelTop(int scale, int index, double top) {
    QLabel* l = scaleLabels[static_cast<size_t>(scale)].at(static_cast<size_t>(index));
    if (!l) return;
    l->setProperty("twipTop", top);
    l->move(l->x(), px(top));
}

void Nimbrel::setRainbowRing(int k, double left, double top, double size, QColor colour) {
    Shape3[static_cast<size_t>(k)] = {left, top, size, size, colour, RainbowBorderWidth, false};
    update();
}

void Nimbrel::showDisplay() {
    // What a poll leaves for the showing, kept until it runs: a moved dot, a wrapped row
    // counter (the graph's marker does not wait).
    if (p_.display.dotSet) dotMoved_ = true;
    if (p_.display.graphWrapped) p_.graphState.Line2Visible = true;
    pace_->show([this] { applyDisplay(); });
}

void Nimbrel::applyDisplay() {
    const LiveDisplay& d = p_.display;
    for (size_t i = 0; i < 10; ++i) {
        QString t = QString::fromLatin1(d.now[i].c_str());
        if (Now[i]->text() != t) Now[i]->setText(t);
    }
    // The newest value of each gauge; a gauge repaints only when its value changes.
    for (int i = 0; i < 8; ++i)
        (i < 7 ? Vbar[static_cast<size_t>(i)] : WindBar)
            ->setValue(d.gauges[static_cast<size_t>(i)]);
    auto set = [](QLabel* l, const std::string& s) {
        QString t = QString::fromLatin1(s.c_str());
        if (l->text() != t) l->setText(t);
    };
    set(HumidQty, d.HumidQty);
    set(SoilQty, d.SoilQty);
    set(LightQty, d.LightQty);
    set(WaterQty, d.WaterQty);
    set(TempQtyC0, d.TempQtyC0);
    set(TempQtyF0, d.TempQtyF0);
    set(BaromQty, d.BaromQty);
    set(WindNdiff, d.WindNdiff);
    set(WindWdiff, d.WindWdiff);
    set(Degrees, d.Degrees);
    set(WindQtyK0, d.WindQtyK0);
    set(WindQtyM0, d.WindQtyM0);
    set(ForceW, d.ForceW);
    set(TempQtyF1, d.TempQtyF1);
    set(TempQtyC1, d.TempQtyC1);
    set(SampleCount, d.SampleCount);
    // The newest recorded-line count: a line at every poll would repaint its box 40 times a
    // second.
    showRecordedCount();
    if (Picture1->isHidden() == d.Picture1Visible) Picture1->setVisible(d.Picture1Visible);
    if (rainbowShown_ != d.rainbowVisible) {
        rainbowShown_ = d.rainbowVisible;
        for (auto& ring : Shape3)
            ring.visible = d.rainbowVisible;
        const Circle& outer = Shape3[0];
        update(twipRect(outer.left, outer.top, outer.width, outer.height).adjusted(-3, -3, 3, 3));
    }
    if (dotMoved_) {
        dotMoved_ = false;
        QRect old = twipRect(Shape4Left, Shape4Top, DotSize, DotSize).adjusted(-2, -2, 2, 2);
        Shape4Left = d.dotLeft;
        Shape4Top = d.dotTop;
        update(old);
        update(twipRect(Shape4Left, Shape4Top, DotSize, DotSize).adjusted(-2, -2, 2, 2));
    }
    SliderNS->setValue(static_cast<int>(d.SliderNS));
    SliderWE->setValue(static_cast<int>(d.SliderWE));
}

namespace {

QRectF circleRect(const Circle& c) {
    return QRectF(c.left / TwipsPerPixel, c.top / TwipsPerPixel, c.width / TwipsPerPixel,
                  c.height / TwipsPerPixel);
}

bool sameCircle(const Circle& a, const Circle& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
           a.border == b.border && a.borderWidth == b.borderWidth && a.visible == b.visible;
}

}  // namespace

void Nimbrel::drawRose(QPainter& painter) const {
    QRectF rose = circleRect(Shape1);
    QRadialGradient bg(rose.center(), rose.width() / 2);
    bg.setColorAt(0, QColor(30, 62, 96));
    bg.setColorAt(1, QColor(14, 30, 48));
    painter.setBrush(bg);
    painter.setPen(QPen(Shape1.border, Shape1.borderWidth));
    painter.drawEllipse(rose);
    painter.setPen(QPen(QColor(80, 120, 160), 1, Qt::DotLine));
    painter.drawLine(QPointF(rose.center().x(), rose.top()),
                     QPointF(rose.center().x(), rose.bottom()));
    painter.drawLine(QPointF(rose.left(), rose.center().y()),
                     QPointF(rose.right(), rose.center().y()));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(
        rose.adjusted(rose.width() / 4, rose.height() / 4, -rose.width() / 4, -rose.height() / 4));
    for (const Circle& ring : Shape3) {
        if (!ring.visible) continue;
        painter.setPen(QPen(ring.border, ring.borderWidth));
        painter.drawEllipse(circleRect(ring));
    }
}

void Nimbrel::paintEvent(QPaintEvent* event) {
    // Labels over the panel repaint it under them at every showing: draw only what the region
    // needs. The region, not its bounding rectangle: two boxes far apart would span the rose.
    const QRegion dirty = event->region();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect roseArea = circleRect(Shape3[0]).adjusted(-4, -4, 4, 4).toAlignedRect();
    if (dirty.intersects(roseArea)) {
        // The rose over the panel's fill as one picture, copied in: the same pixels as drawing
        // it here, for a part of the cost. At another pixel ratio it is drawn here.
        if (devicePixelRatio() == 1) {
            bool same = !roseImage_.isNull() && sameCircle(roseImageRose_, Shape1);
            for (size_t k = 0; same && k < Shape3.size(); ++k)
                same = sameCircle(roseImageRings_[k], Shape3[k]);
            if (!same) {
                roseImage_ = QImage(roseArea.size(), QImage::Format_ARGB32_Premultiplied);
                QPainter p(&roseImage_);
                p.fillRect(roseImage_.rect(), palette().brush(QPalette::Window));
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(-roseArea.topLeft());
                drawRose(p);
                roseImageRose_ = Shape1;
                roseImageRings_ = Shape3;
            }
            painter.drawImage(roseArea.topLeft(), roseImage_);
        } else {
            drawRose(painter);
        }
        // The direction dot.
        painter.setPen(QPen(QColor(255, 230, 230), 1));
        painter.setBrush(QColor(255, 40, 40));
        painter.drawEllipse(QRectF(Shape4Left / TwipsPerPixel, Shape4Top / TwipsPerPixel,
                                   DotSize / TwipsPerPixel, DotSize / TwipsPerPixel));
    }
    // Scale ticks.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(170, 190, 210));
    for (const auto& scale : scaleTicks)
        for (const TickLine& t : scale) {
            if (t.y1 <= 0) continue;
            QPointF a(t.x1 / TwipsPerPixel, t.y1 / TwipsPerPixel),
                b(t.x2 / TwipsPerPixel, t.y2 / TwipsPerPixel);
            if (dirty.intersects(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1).toAlignedRect()))
                painter.drawLine(a, b);
        }
    painter.setPen(QColor(110, 130, 150));
    for (int v = 0; v <= 100; v += 10) {
        const double y = percentTickY(v) / TwipsPerPixel;
        painter.drawLine(QPointF(PercentTickX1 / TwipsPerPixel, y),
                         QPointF(PercentTickX2 / TwipsPerPixel, y));
    }
}

}  // namespace nimbrel
