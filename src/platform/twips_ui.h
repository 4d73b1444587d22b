#pragma once
// Placing windows and controls: positions and sizes in twips, as the windows' layouts give them,
// 15 twips to a logical pixel (Qt scales pixels for high-DPI screens).
#include "platform/placement_ui.h"
#include "platform/twips.h"

#include <QColor>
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

// Shows a window, also one already shown or minimised, in front of the others with the focus:
// a window given new content comes to the front.
inline void bringToFront(QWidget* w) {
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
}

// Shows a window centred on the screen (its frame counted, wholly on the screen) when it was
// hidden, where it is when it is shown already, and in front.
inline void showCentredOnScreen(QWidget* w) {
    if (!w->isVisible()) placeCentred(w, [w] { return screenCentre(w); });
    bringToFront(w);
}

// The style of a coloured button: the colour flat, as given, with a thin border (a style's own
// shading would draw over it). The focus is FramedButton's frame (framed_button_ui.h).
inline QString flatButtonStyle(const QColor& c) {
    return QString("QPushButton { background-color: %1; color: black; border: 1px solid #404040; "
                   "border-radius: 2px; padding: 0px; }"
                   "QPushButton:pressed { background-color: %2; }")
        .arg(c.name(), c.darker(130).name());
}

}  // namespace nimbrel
