#pragma once
// The poll pipeline: the one place a poll is made. The poller owns what a poll needs (the link,
// the conversion, the live display, the averaging rings, by reference to their owners), makes
// the poll with GetSerial and hands it to its listeners: the window display, the live recorder,
// the station's services. The main window's and the graph window's timers drive it, and so does
// the headless recording.
#include "station/live_display.h"
#include "station/poll.h"
#include "station/poll_listener.h"
#include "station/sample.h"

#include <functional>
#include <vector>

namespace nimbrel {

class Poller {
  public:
    explicit Poller(const PollContext& context);
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Which polls a listener hears of.
    enum class From {
        FirstFrame,   // every poll (the window display, the recorder)
        RingsFilled,  // once the averaging rings hold only frames received since the start (the
                      // 16th frame on), so that published values never fill from zero
    };
    void addListener(PollListener* listener, From from = From::FirstFrame);
    void removeListener(PollListener* listener);

    // SerialFail: the link failure's handling (the dialogue, the tool's retry); true when the
    // poll is to try again at once.
    void onLinkFailure(std::function<bool()> serialFail) {
        context_.serialFail = std::move(serialFail);
    }
    // The display limits of the window that shows the display.
    DisplayLimits& limits() { return context_.limits; }

    // One poll: true when a frame was received and handed on, false after a time-out (or when
    // asked for while a poll is under way).
    bool poll(bool average);
    // Polling stopped (both polling timers off at the end of an event, the end of a headless
    // recording): the listeners are told once, and again only after a poll since.
    void stopped();
    // A poll is under way (it may be waiting for its bytes).
    bool busy() const { return busy_; }

    long framesReceived() const { return frames_; }
    bool linkUp() const { return linkUp_; }

  private:
    PollContext context_;
    struct Entry {
        PollListener* listener;
        From from;
    };
    std::vector<Entry> listeners_;
    long frames_ = 0;
    bool linkUp_ = true;
    bool polling_ = false;
    bool listening(const PollListener* listener) const;  // still in the list
    DerivedState derived_;  // fed from the 16th frame on, as the services hear the polls
    bool busy_ = false;
};

}  // namespace nimbrel
