#pragma once
// What a poll does while it waits for its unit. Alone, the port backend blocks in the OS; the
// window program gives it a waiter that keeps the windows painting and answering assistive
// technology meanwhile (event_loop_waiter_ui.h), while clicks, keys and timers wait for the
// poll to end.

namespace nimbrel {

class Waiter {
  public:
    virtual ~Waiter() = default;
    // Returns once `fd` (when it is 0 or more) has input or a hang-up to read, or when `seconds`
    // have passed, whichever comes first.
    virtual void wait(int fd, double seconds) = 0;
};

}  // namespace nimbrel
