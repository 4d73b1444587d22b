#pragma once
// A station service as a listener of the poll: it takes each poll as the poll's shared Sample
// (the poller hands it nothing else), puts it in its worker's queue and returns. A display
// handed in by another caller (polled() with a display and its local time alone) becomes a
// sample of the display's texts, so that such a caller is served the same way.
#include "platform/clock.h"
#include "station/poll_listener.h"

#include <climits>
#include <cstdint>

namespace nimbrel {

class SampleListener : public PollListener {
  public:
    explicit SampleListener(const Clock& clock) : clock_(clock) {}

    bool takesSamples() const final { return true; }
    // The display's texts as a sample at the local time given, with the clock's elapsed
    // seconds. Of the two instants of a wall-clock time that the end of summer time repeats,
    // the first one not before the instant of the display handed in before.
    void polled(const LiveDisplay& display, const LocalTime& at) final;

  protected:
    const Clock& clock_;

  private:
    std::int64_t last_ = INT64_MIN;  // the instant of the last display handed in
};

}  // namespace nimbrel
