#pragma once
// Where a window goes when it is centred: its frame (title bar and borders, as the window
// manager adds them) counted, centred on a point, then moved only as far as needed to lie wholly
// on the screen.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace nimbrel {

// The top-left corner of a frame of `frame` size centred on `centre`, moved only as far as needed
// to lie within `area`; a frame larger than the area keeps its top-left corner on it.
QPoint centredFramePosition(QSize frame, QPoint centre, QRect area);

// Places the window `w` (not shown yet) centred on what `centre` gives, within its screen's
// available area, with the frame it has; and, once shown, places it again when the window
// manager has added a frame it did not have or changed it (the first showing).
void placeCentred(QWidget* w, std::function<QPoint()> centre);

// Keeps the window `w` wholly on its screen each time it is shown: where the window manager puts
// it, moved only as far as needed, once its frame is there (for the windows that no rule
// centres).
void keepOnScreen(QWidget* w);

// The centre of the available area of the screen `w` is on (the primary screen before it is
// shown).
QPoint screenCentre(const QWidget* w);

}  // namespace nimbrel
