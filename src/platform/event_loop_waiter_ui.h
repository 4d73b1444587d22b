#pragma once
// The window program's waiter: while a poll waits for its unit, the event loop runs without
// user input and without timers, as QEventLoop::ExcludeUserInputEvents and X11ExcludeTimers
// run it. The windows repaint and answer assistive technology; clicks, keys, the title bar's
// close and every timer (the polling timers among them) wait until the poll returns, so no tick
// starts inside a poll and nothing the windows do moves into the middle of one. A short wait
// (up to ShortWaitSeconds, such as the gathering of a frame's bytes) does what is waiting for
// the windows first and then sleeps in the OS: the windows' next work waits no longer than a
// poll's end would make it wait, and the wait costs no further pass of the loop.
#include "platform/waiter.h"

namespace nimbrel {

// The longest wait slept in the OS: a frame's 23 bytes at 9600 baud take 24 ms.
inline constexpr double ShortWaitSeconds = 0.03;

class EventLoopWaiter : public Waiter {
  public:
    EventLoopWaiter();
    ~EventLoopWaiter() override;
    EventLoopWaiter(const EventLoopWaiter&) = delete;
    EventLoopWaiter& operator=(const EventLoopWaiter&) = delete;

    void wait(int fd, double seconds) override;

    // How many waits ran the event loop (for the tests).
    long waits() const { return waits_; }

  private:
    int timer_ = -1;  // a timerfd: the end of a wait, seen as input (the loop runs no timers)
    long waits_ = 0;
};

// Called before the application object is made: the event loop the waits need. Qt's GLib loop
// remembers the flags of the innermost pass, so the pass that ends with a poll would read the
// window system's queue still without user input, and the clicks held back during the poll
// would wait for the next window-system event; Qt's own Unix loop reads the queue with each
// pass's flags. (QT_NO_GLIB, unless the environment already sets it.)
void useWaitingEventLoop();
// Called once the application object is made: the choice is Qt's now, and the programs this one
// starts (the editor, an alarm's command) get the environment as it was given.
void eventLoopChosen();

}  // namespace nimbrel
