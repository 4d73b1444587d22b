#include "platform/placement_ui.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace nimbrel {

QPoint centredFramePosition(QSize frame, QPoint centre, QRect area) {
    QRect r(QPoint(0, 0), frame);
    r.moveCenter(centre);
    // Right and bottom first, so that a frame larger than the area keeps its top-left on it.
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r.topLeft();
}

namespace {

QRect availableArea(const QWidget* w) {
    const QScreen* screen = w->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame around the client area as the window has it now (none before the window manager
// adds it).
QSize frameSize(const QWidget* w) {
    return w->frameGeometry().size().expandedTo(w->size());
}

void placeWithFrame(QWidget* w, const std::function<QPoint()>& centre) {
    const QRect area = availableArea(w);
    if (area.isEmpty()) return;
    w->move(centredFramePosition(frameSize(w), centre(), area));
}

// Places the window again when its frame changes after the first showing (the window manager
// adds it once the window is mapped), then leaves.
class PlaceWhenFramed : public QObject {
  public:
    PlaceWhenFramed(QWidget* w, std::function<QPoint()> centre)
        : QObject(w), window_(w), centre_(std::move(centre)), frame_(frameSize(w)) {
        w->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The frame shows in the window's geometry once the window manager has added it, which
        // not every window manager follows with a move: the first paint and activation look too.
        const QEvent::Type t = event->type();
        if (watched == window_ &&
            (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Paint ||
             t == QEvent::WindowActivate || t == QEvent::ActivationChange)) {
            const QSize now = frameSize(window_);
            if (now != frame_) {
                frame_ = now;
                placeWithFrame(window_, centre_);
                if (now != window_->size()) {
                    ++framed_;
                    eventsSince_ = 0;
                }
            }
            // A window manager may adjust the frame more than once while it maps the window;
            // after the frame has come and the window stands where it should, nothing more (nor
            // long after the showing on a desktop that adds no frame).
            ++eventsSince_;
            if ((framed_ > 0 && eventsSince_ > 8) || eventsSince_ > 200) deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget* window_;
    std::function<QPoint()> centre_;
    QSize frame_;
    int framed_ = 0;
    int eventsSince_ = 0;
};

// Watches each showing of a window until its frame has come, and moves a frame that does not lie
// wholly on the screen only as far as needed. A window the user moves later is left where it
// is put.
class KeepOnScreen : public QObject {
  public:
    explicit KeepOnScreen(QWidget* w) : QObject(w), window_(w) { w->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return QObject::eventFilter(watched, event);
        const QEvent::Type t = event->type();
        if (t == QEvent::Show) {
            watching_ = true;
            eventsSince_ = 0;
            framed_ = false;
        }
        if (watching_ &&
            (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Paint ||
             t == QEvent::WindowActivate || t == QEvent::ActivationChange)) {
            const QRect frame = window_->frameGeometry();
            const QRect area = availableArea(window_);
            if (!area.isEmpty() && !area.contains(frame))
                window_->move(centredFramePosition(frame.size(), frame.center(), area));
            if (!framed_ && frame.size() != window_->size()) {
                framed_ = true;
                eventsSince_ = 0;
            }
            ++eventsSince_;
            if ((framed_ && eventsSince_ > 8) || eventsSince_ > 200) watching_ = false;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget* window_;
    bool watching_ = false;
    bool framed_ = false;
    int eventsSince_ = 0;
};

}  // namespace

void keepOnScreen(QWidget* w) {
    new KeepOnScreen(w);
}

void placeCentred(QWidget* w, std::function<QPoint()> centre) {
    placeWithFrame(w, centre);
    for (QObject* o : w->children())
        if (auto* old = dynamic_cast<PlaceWhenFramed*>(o)) delete old;
    new PlaceWhenFramed(w, std::move(centre));
}

QPoint screenCentre(const QWidget* w) {
    return availableArea(w).center();
}

}  // namespace nimbrel
