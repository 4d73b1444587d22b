#include "platform/event_loop_waiter_ui.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace nimbrel {

EventLoopWaiter::EventLoopWaiter()
    : timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

EventLoopWaiter::~EventLoopWaiter() {
    if (timer_ >= 0) ::close(timer_);
}

namespace {
bool setNoGlib = false;  // by useWaitingEventLoop, not by the environment given
}  // namespace

void useWaitingEventLoop() {
    if (qEnvironmentVariableIsSet("QT_NO_GLIB")) return;
    qputenv("QT_NO_GLIB", "1");
    setNoGlib = true;
}

void eventLoopChosen() {
    if (std::exchange(setNoGlib, false)) qunsetenv("QT_NO_GLIB");
}

namespace {

constexpr auto WaitingFlags = QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers;

double steadySeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Blocks in the OS until `fd` (when it is 0 or more) has input or `seconds` have passed.
void waitInTheOs(int fd, double seconds) {
    if (!(seconds > 0)) return;
    pollfd pfd{fd, POLLIN, 0};
    const double whole = std::floor(std::min(seconds, 1e6));
    const timespec span{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
    ::ppoll(fd >= 0 ? &pfd : nullptr, fd >= 0 ? 1 : 0, &span, nullptr);
}

}  // namespace

void EventLoopWaiter::wait(int fd, double seconds) {
    if (!(seconds > 0)) return;
    if (timer_ < 0 || !QCoreApplication::instance()) {
        // No loop to run: the OS alone waits.
        waitInTheOs(fd, seconds);
        return;
    }
    ++waits_;
    if (seconds <= ShortWaitSeconds) {
        // What waits for the windows now is done first; the rest of a short wait (a frame's
        // bytes gathering on the line) is slept in the OS, and what comes meanwhile is done a
        // moment later, once the poll is over, as it would be after any poll.
        const double end = steadySeconds() + seconds;
        QCoreApplication::processEvents(WaitingFlags);
        waitInTheOs(fd, end - steadySeconds());
        return;
    }
    itimerspec due{};
    const double whole = std::floor(std::min(seconds, 1e9));
    due.it_value.tv_sec = static_cast<time_t>(whole);
    due.it_value.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
    ::timerfd_settime(timer_, 0, &due, nullptr);

    bool done = false;
    QSocketNotifier timeUp(static_cast<qintptr>(timer_), QSocketNotifier::Read);
    QObject::connect(&timeUp, &QSocketNotifier::activated, [&done] { done = true; });
    std::unique_ptr<QSocketNotifier> input;
    if (fd >= 0) {
        input = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&done] { done = true; });
    }
    while (!done)
        QCoreApplication::processEvents(WaitingFlags | QEventLoop::WaitForMoreEvents);

    // Disarmed and read empty, so that the next wait starts clean.
    itimerspec off{};
    ::timerfd_settime(timer_, 0, &off, nullptr);
    std::uint64_t expirations = 0;
    while (::read(timer_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
}

}  // namespace nimbrel
