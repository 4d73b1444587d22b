#pragma once
// The pace at which a shown window takes live data into its controls. Polls come some 40 times a
// second, each with new values; writing every one into the boxes and repainting them costs far
// more than the poll itself, and the eye follows no more than a few changes a second. So a shown
// window takes the newest poll's values at most once per interval: a poll inside the interval
// leaves its showing for the interval's end, where the newest one given by then runs. A hidden
// window, and the first poll after a pause, show at once.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace nimbrel {

inline constexpr int LiveShowingsPerSecond = 10;

class LivePace : public QObject {
  public:
    explicit LivePace(QWidget* window, int perSecond = LiveShowingsPerSecond);
    // Runs `showing` now, or at the end of the interval in place of any held back before it.
    void show(std::function<void()> showing);
    // Runs a held-back showing now; the next one runs at once.
    void flush();
    bool holding() const { return pending_.isActive(); }

  private:
    void run();

    QWidget* window_;
    int intervalMs_;
    QElapsedTimer sinceShown_;
    std::function<void()> showing_;
    QTimer pending_;
};

}  // namespace nimbrel
