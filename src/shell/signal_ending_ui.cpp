#include "shell/signal_ending_ui.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nimbrel {

namespace {

// The pipe the handler writes to: a signal handler can reach nothing else. One set of signals
// is handled at a time.
int pipeFds[2] = {-1, -1};

void writeSignalNumber(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &number, 1);
    errno = saved;
}

}  // namespace

EndOnSignals::EndOnSignals(std::initializer_list<int> which, std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
    if (pipeFds[0] >= 0 || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { arrived(); });
    endingLoops_.setInterval(10);
    QObject::connect(&endingLoops_, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    for (int s : which) {
        struct sigaction a {};
        a.sa_handler = &writeSignalNumber;
        sigemptyset(&a.sa_mask);
        // Once: a second signal while the program ends finds the default and ends it at once.
        a.sa_flags = SA_RESTART | SA_RESETHAND;
        struct sigaction old {};
        if (::sigaction(s, &a, &old) == 0) earlier_.emplace_back(s, old);
    }
}

EndOnSignals::~EndOnSignals() {
    endingLoops_.stop();
    if (!notifier_) return;
    for (const auto& [s, old] : earlier_)
        ::sigaction(s, &old, nullptr);
    notifier_.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void EndOnSignals::arrived() {
    unsigned char number = 0;
    while (::read(pipeFds[0], &number, 1) == 1) {
        received_ = true;
        if (onSignal_) onSignal_(number);
    }
    if (received_) endingLoops_.start();
}

}  // namespace nimbrel
