#pragma once
// The end of the program on a signal of the session (SIGTERM at a shutdown, SIGHUP at a logout):
// the handler only writes the signal's number to a pipe; the event loop reads it and then runs
// what the program gives, as closing its main window would. A second signal of the same kind
// ends the program at once, as the system's default does.
#include <QSocketNotifier>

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

    // Whether a signal has been handled: an event loop that is yet to start would not be ended
    // by it (one inside start-up's message box was).
    bool received() const { return received_; }

  private:
    void arrived();
    bool received_ = false;
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::pair<int, struct sigaction>> earlier_;
};

}  // namespace nimbrel
