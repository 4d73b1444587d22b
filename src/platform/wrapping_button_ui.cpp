#include "platform/wrapping_button_ui.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace nimbrel {

void WrappingButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect().adjusted(2, 1, -2, -1), Qt::AlignCenter | Qt::TextWordWrap,
                     text().trimmed());
    painter.end();
    drawFocusFrame(this);
}

}  // namespace nimbrel
