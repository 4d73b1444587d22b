/*
 * Merges a live window's frequent display updates: show() keeps the newest one, and run() performs
 * it at once or when the timer ends.
 */
#include "platform/live_pace_ui.h"

#include <QWidget>

namespace nimbrel {

LivePace::LivePace(QWidget* window) : QObject(window), window_(window) {
    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, [this] { run(); });
}

void LivePace::setPerSecond(int perSecond) {
    intervalMs_ = perSecond > 0 ? 1000 / perSecond : 0;
    if (intervalMs_ == 0) flush();
}

void LivePace::show(std::function<void()> showing) {
    showing_ = std::move(showing);
    if (pending_.isActive()) return;
    const bool due = intervalMs_ == 0 || !window_->isVisible() || !sinceShown_.isValid() ||
                     sinceShown_.elapsed() >= intervalMs_;
    if (due)
        run();
    else
        pending_.start(static_cast<int>(intervalMs_ - sinceShown_.elapsed()));
}

void LivePace::flush() {
    pending_.stop();
    if (showing_) run();
    // run() may just have restarted the clock; invalidating it makes the next show() due.
    sinceShown_.invalidate();
}

void LivePace::run() {
    sinceShown_.restart();
    // Emptied before the call, so that a showing which itself calls show() can leave a new one.
    const std::function<void()> showing = std::move(showing_);
    showing_ = nullptr;
    if (showing) showing();
}

}  // namespace nimbrel
