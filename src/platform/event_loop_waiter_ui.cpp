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
#include <unistd.h>

namespace nimbrel {

EventLoopWaiter::EventLoopWaiter()
    : timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

EventLoopWaiter::~EventLoopWaiter() {
    if (timer_ >= 0) ::close(timer_);
}

void useWaitingEventLoop() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

void EventLoopWaiter::wait(int fd, double seconds) {
    if (!(seconds > 0)) return;
    if (timer_ < 0 || !QCoreApplication::instance()) {
        // No loop to run: the OS alone waits.
        pollfd pfd{fd, POLLIN, 0};
        ::poll(fd >= 0 ? &pfd : nullptr, fd >= 0 ? 1 : 0,
               static_cast<int>(std::ceil(std::min(seconds, 1e6) * 1000.0)));
        return;
    }
    ++waits_;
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
    constexpr auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers |
                           QEventLoop::WaitForMoreEvents;
    while (!done)
        QCoreApplication::processEvents(flags);

    // Disarmed and read empty, so that the next wait starts clean.
    itimerspec off{};
    ::timerfd_settime(timer_, 0, &off, nullptr);
    std::uint64_t expirations = 0;
    while (::read(timer_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
}

}  // namespace nimbrel
