#include "station/poller.h"

#include "platform/clock.h"

#include <algorithm>

namespace nimbrel {

Poller::Poller(const PollContext& context) : context_(context) {
    context_.recordLine = [this] {
        for (const Entry& e : listeners_)
            e.listener->decoded();
    };
}

void Poller::addListener(PollListener* listener, From from) {
    removeListener(listener);
    listeners_.push_back({listener, from});
}

bool Poller::listening(const PollListener* listener) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const Entry& e) { return e.listener == listener; });
}

void Poller::removeListener(PollListener* listener) {
    std::erase_if(listeners_, [&](const Entry& e) { return e.listener == listener; });
}

bool Poller::poll(bool average) {
    // A poll runs to its end before the next: one asked for while another waits for its bytes
    // (a window's timer, were its tick let through) does nothing.
    if (busy_) return false;
    busy_ = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{busy_};
    polling_ = true;
    auto serialFail = context_.serialFail;
    PollContext c = context_;
    // A time-out is the link's loss for the listeners, before the failure's own handling.
    c.serialFail = [&] {
        if (linkUp_) {
            linkUp_ = false;
            const LocalTime at = context_.clock.now();
            for (const Entry& e : listeners_)
                e.listener->linkChanged(false, at);
        }
        return serialFail && serialFail();
    };
    if (!GetSerial(c, average)) return false;
    ++frames_;
    const LocalTime at = context_.clock.now();
    if (!linkUp_) {
        linkUp_ = true;
        for (const Entry& e : listeners_)
            e.listener->linkChanged(true, at);
    }
    // A listener may leave the list while it hears of the poll.
    const std::vector<Entry> hearing = listeners_;
    for (const Entry& e : hearing)
        if ((e.from == From::FirstFrame || frames_ >= RingLength) && !e.listener->takesSamples())
            e.listener->polled(context_.display, at);
    const SharedSample sample =
        makeSample(context_.display, context_.clock.zonedNow(), context_.clock.elapsedSeconds(),
                   linkUp_, frames_ >= RingLength ? &derived_ : nullptr);
    for (const Entry& e : hearing)
        if ((e.from == From::FirstFrame || frames_ >= RingLength) && listening(e.listener))
            e.listener->sampled(sample);
    return true;
}

void Poller::stopped() {
    if (!polling_) return;
    polling_ = false;
    derived_.interrupt();  // the time stopped adds no wind run and no rain
    for (const Entry& e : listeners_)
        e.listener->pollingStopped();
}

}  // namespace nimbrel
