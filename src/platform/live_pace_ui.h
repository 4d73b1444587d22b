#pragma once
// The pace at which a shown window takes live data into its controls. Polls come some 40 times a
// second, each with new values; writing every one into the boxes and repainting them costs far
// more than the poll itself, and the eye follows no more than a few changes a second. With a
// pace set, a shown window takes the newest poll's values at most that many times a second: a
// poll inside the interval leaves its showing for the interval's end, where only the newest one
// given by then runs. A hidden window, the first poll after a pause, and a window without a pace
// (the default, as in the tests) show every poll at once.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace nimbrel {

// The pace the program sets for its live windows: five showings a second read as live, and
// cost the windows half of what ten do (bench/live_cpu_bench.sh).
inline constexpr int LiveShowingsPerSecond = 5;

class LivePace : public QObject {
  public:
    explicit LivePace(QWidget* window);
    // Showings a second at most; 0 shows every poll at once.
    void setPerSecond(int perSecond);
    // Runs `showing` now, or at the end of the interval in place of any held back before it.
    void show(std::function<void()> showing);
    // Runs a held-back showing now; the next one runs at once.
    void flush();
    bool holding() const { return pending_.isActive(); }

  private:
    void run();

    QWidget* window_;
    int intervalMs_ = 0;
    QElapsedTimer sinceShown_;
    std::function<void()> showing_;
    QTimer pending_;
};

}  // namespace nimbrel
