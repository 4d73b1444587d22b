#pragma once
// The end of the program on a signal of the session (SIGTERM at a shutdown, SIGHUP at a logout):
// the handler only writes the signal's number to a pipe; the event loop reads it and then runs
// what the program gives, as closing its main window would. From then on every event loop is
// ended as soon as it runs, so a message box that some unfinished work opens afterwards waits for
// nobody. A second signal of the same kind ends the program at once, as the system's default
// does.
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace nimbrel {

class EndOnSignals {
  public:
    EndOnSignals(std::initializer_list<int> which, std::function<void(int)> onSignal);
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;
    // Gives the signals their earlier handling back.
    ~EndOnSignals();

  private:
    void arrived();
    bool received_ = false;
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer endingLoops_;
    std::vector<std::pair<int, struct sigaction>> earlier_;
};

}  // namespace nimbrel
