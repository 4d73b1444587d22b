#pragma once
// Positions and sizes in twips, as the windows' layouts give them: 15 twips to a logical pixel
// (Qt scales pixels for high-DPI screens).
#include "platform/twips.h"

#include <QRect>
#include <QWidget>

#include <cmath>

namespace nimbrel {

inline int px(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixel)); }

inline QRect twipRect(double left, double top, double width, double height) {
    return QRect(px(left), px(top), px(width), px(height));
}

inline void placeTwips(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(twipRect(left, top, width, height));
}

}  // namespace nimbrel
