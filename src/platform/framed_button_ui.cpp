#include "platform/framed_button_ui.h"

#include <QPainter>

namespace nimbrel {

void drawFocusFrame(QPushButton* button) {
    if (!button->hasFocus()) return;
    QPainter painter(button);
    QPen pen(Qt::black, FocusFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle's edge: half its width inside the inset.
    const int edge = FocusFrameInset + FocusFrameWidth / 2;
    const QRectF r = QRectF(button->rect()).adjusted(edge, edge, -edge, -edge);
    painter.drawRect(r);
}

void FramedButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    drawFocusFrame(this);
}

void returnPressesFocusedButton(QWidget* window) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        b->setAutoDefault(true);
}

}  // namespace nimbrel
