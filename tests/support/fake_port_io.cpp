/*
 * Plays queued bytes to a reader against the fake clock: reads at base + 5 tell whether a byte is
 * due, reads at base take it, and waitForData moves the clock instead of sleeping.
 */
#include "support/fake_port_io.h"

namespace nimbrel::test {

void FakePortIo::queue(std::uint8_t byte, double delay) {
    if (pending_.empty()) readyAt_ = clock_.elapsedSeconds() + delay;
    pending_.push_back({byte, delay});
}

bool FakePortIo::ready() const {
    return (!pending_.empty() && clock_.elapsedSeconds() >= readyAt_) ||
           (pending_.empty() && babbleLeft_ > 0);
}

int FakePortIo::Inp32(int address) {
    int value = 0;
    if (address == base + 5) {
        value = ready() ? 0x61 : 0x60;
    } else if (address == base && ready() && pending_.empty()) {
        value = babble_;
        --babbleLeft_;
        clock_.advance(secondsPerByte_);
    } else if (address == base && ready()) {
        value = pending_.front().first;
        pending_.pop_front();
        // The next delay counts from this read: a byte taken at 2.0 s with 0.5 s queued behind it
        // makes the next one due at 2.5 s.
        if (!pending_.empty()) readyAt_ = clock_.elapsedSeconds() + pending_.front().second;
    }
    if (recordReads) log.push_back({'R', address, value});
    return value;
}

void FakePortIo::waitForData(int, double maxSeconds) {
    if (!pending_.empty()) {
        double wait = readyAt_ - clock_.elapsedSeconds();
        if (wait < maxSeconds) {
            clock_.advance(wait > 0 ? wait : 0);
            return;
        }
    }
    clock_.advance(maxSeconds);
}

}  // namespace nimbrel::test
