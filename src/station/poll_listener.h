#pragma once
// What a poll hands on: every user of the live readings beyond the poll itself (the window
// display, the live recorder, MQTT, the archive, the web page, the uploads) is a listener of the
// poller, told of each received frame with the display texts of that poll.
#include "platform/clock.h"
#include "station/live_display.h"
#include "station/sample.h"

#include <memory>

namespace nimbrel {

class PollListener {
  public:
    virtual ~PollListener() = default;
    // The frame was decoded and its display not yet updated: where a recording writes its line.
    virtual void decoded() {}
    // A poll that received a frame, with the display of that poll and its local time. Called on
    // the poll's own thread: a listener that talks to the network hands the work over and
    // returns at once.
    virtual void polled(const LiveDisplay& display, const LocalTime& at) = 0;
    // The same poll as numbers, once every listener heard of it by polled(): one Sample a poll,
    // shared by all.
    virtual void sampled(std::shared_ptr<const Sample> sample) { (void)sample; }
    // Whether the listener takes each poll as its Sample alone (a station service): the poller
    // then hands it sampled() and never polled().
    virtual bool takesSamples() const { return false; }
    // The link went down (a poll timed out) or came back (the first frame after that).
    virtual void linkChanged(bool up, const LocalTime& at) {
        (void)up;
        (void)at;
    }
    // Polling stopped (the windows' polling timers both off: Stop, a link failure, the settings
    // mode, the Directory, a download, the program's end; the end of a headless recording); the
    // next poll may come much later, or never.
    virtual void pollingStopped() {}
};

}  // namespace nimbrel
