#pragma once
// The two rules of publishing, as small parts on the clock's elapsed seconds so that each edge is
// tested on both sides: at most one state per interval, and each change of the connection told
// once.
#include <limits>

namespace nimbrel {

// Lets a state through when `interval` seconds have passed since the last one it let through
// (the first always passes; an interval of 0 lets every state through).
class IntervalGate {
  public:
    explicit IntervalGate(double interval) : interval_(interval) {}
    bool pass(double now) {
        if (now - last_ < interval_) return false;
        last_ = now;
        return true;
    }

  private:
    double interval_;
    double last_ = -std::numeric_limits<double>::infinity();
};

// What the connection did.
enum class LinkEvent { Connected, Refused, Lost };

// Whether an event is news for standard error: each distinct state once; the first connection
// says nothing (a normal start); the loss that follows a refusal adds nothing to the refusal.
class LinkChangeReport {
  public:
    // True when the event is to be told.
    bool news(LinkEvent event) {
        if (seen_ && last_ == event) return false;
        if (seen_ && event == LinkEvent::Lost && last_ == LinkEvent::Refused) return false;
        const bool first = !seen_;
        seen_ = true;
        last_ = event;
        return !(first && event == LinkEvent::Connected);
    }
    bool connected() const { return seen_ && last_ == LinkEvent::Connected; }
    // Whether any event came yet.
    bool anySeen() const { return seen_; }

  private:
    bool seen_ = false;
    LinkEvent last_ = LinkEvent::Lost;
};

}  // namespace nimbrel
