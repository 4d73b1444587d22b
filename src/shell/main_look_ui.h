#pragma once
// The main window's colours and the looks of its boxes and buttons.
#include <QColor>

class QPushButton;
class QWidget;

namespace nimbrel {

inline const QColor Green(0, 255, 0), Cyan(0, 255, 255), Magenta(255, 0, 255), Yellow(255, 255, 0);

// A calibration box or a command button in its colour.
QString colourStyle(const QColor& c);
void colourButton(QPushButton* b, const QColor& c);

}  // namespace nimbrel
