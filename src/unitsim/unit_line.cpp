/*
 * Paces the unit's output by a byte credit that grows with the clock. Replies and live frames
 * share one queue; fromPc() appends replies, and send() adds a frame only when the queue is empty,
 * then writes what the credit covers. secondsToWait() reckons from the time and credit the last
 * send() left.
 */
#include "unitsim/unit_line.h"

#include <algorithm>

namespace nimbrel::unitsim {

// A period of 0.024 s needs 958 bytes/s and keeps 960; 0.01 s raises the pace to 2300.
UnitLine::UnitLine(SimulatedUnit& unit, LineEnd& end, const Clock& clock, double framePeriod)
    : unit_(unit), end_(end), clock_(clock), framePeriod_(framePeriod),
      bytesPerSecond_(std::max(LineBytesPerSecond, 23 / framePeriod)),
      lastCredit_(clock.elapsedSeconds()), nextFrameAt_(lastCredit_), lastFromPc_(lastCredit_),
      now_(lastCredit_) {}

void UnitLine::fromPc(std::string_view sent) {
    lastFromPc_ = clock_.elapsedSeconds();
    std::string reply = unit_.receiveFromPc(sent);
    // Cleared before the reply is appended, or the handshake would be lost with the stale bytes.
    if (sent.find('G') != std::string_view::npos) {
        queue_.clear();
        end_.dropUnread();
    }
    queue_ += reply;
}

void UnitLine::send() {
    const double t = clock_.elapsedSeconds();
    now_ = t;
    if (unit_.downloading() && queue_.empty() && t - lastFromPc_ > QuietSecondsToResume) {
        unit_.resumeLive();
        nextFrameAt_ = t;
    }
    if (!unit_.downloading() && queue_.empty() && t >= nextFrameAt_) {
        auto frame = unit_.nextFrame();
        queue_.assign(frame.begin(), frame.end());
        nextFrameAt_ += framePeriod_;
        if (nextFrameAt_ < t - framePeriod_) nextFrameAt_ = t;  // fell behind: no burst
    }

    // The cap of 8 bytes keeps an idle spell from ending in a burst.
    credit_ = std::min(credit_ + (t - lastCredit_) * bytesPerSecond_, 2 * WriteChunkBytes);
    lastCredit_ = t;
    const size_t ready = std::min(queue_.size(), static_cast<size_t>(credit_));
    if (ready == 0) return;
    if (!unit_.downloading() && end_.unread() > MaxUnreadLiveBytes) end_.dropUnread();
    const size_t written = end_.writeSome(queue_.data(), ready);
    // Only what the line took leaves the queue, so a block is never sent twice.
    queue_.erase(0, written);
    credit_ -= static_cast<double>(written);
    if (written < ready && !unit_.downloading())
        end_.dropUnread();  // nobody is reading: the line does not wait for them
}

double UnitLine::secondsToWait() const {
    double wait;
    // With 23 bytes queued and a credit of 1, the wait is (4 - 1) / 960, about 3 ms.
    if (!queue_.empty())
        wait = (std::min<double>(WriteChunkBytes, static_cast<double>(queue_.size())) - credit_) /
               bytesPerSecond_;
    else if (!unit_.downloading())
        wait = nextFrameAt_ - now_;
    else
        wait = 0.05;
    return std::clamp(wait, 0.001, 1.0);
}

}  // namespace nimbrel::unitsim
