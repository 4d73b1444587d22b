#pragma once
// Placing windows and controls: positions and sizes in twips, as the windows' layouts give them,
// 15 twips to a logical pixel (Qt scales pixels for high-DPI screens).
#include "platform/twips.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace nimbrel {

inline int px(double twips) {
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}

inline QRect twipRect(double left, double top, double width, double height) {
    return QRect(px(left), px(top), px(width), px(height));
}

inline void placeTwips(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(twipRect(left, top, width, height));
}

// Shows a window centred on the screen the first time, where it was afterwards, and in front.
inline void showCentredOnScreen(QWidget* w) {
    if (!w->isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r = w->frameGeometry();
            r.moveCenter(screen->availableGeometry().center());
            w->move(r.topLeft());
        }
    }
    w->show();
    w->raise();
}

}  // namespace nimbrel
