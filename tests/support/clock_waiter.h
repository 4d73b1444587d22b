#pragma once
// A recording's waits on the fake clock: a wait moves the clock on by its seconds.
#include "support/fake_clock.h"
#include "tools/record_session.h"

namespace nimbrel::test {

class ClockWaiter : public Waiter {
  public:
    explicit ClockWaiter(FakeClock& c) : clock_(c) {}
    void wait(double seconds) override { clock_.advance(seconds); }

  private:
    FakeClock& clock_;
};

}  // namespace nimbrel::test
