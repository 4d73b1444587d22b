#pragma once
// Test doubles for the port: a recording port that plays back chosen bytes and advances a fake
// clock while it is waited on.
#include "platform/port_io.h"
#include "support/fake_clock.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel::test {

class FakePortIo : public PortIo {
  public:
    explicit FakePortIo(FakeClock& clock) : clock_(clock) {}

    // What silenceReason says of every address.
    std::string silence;
    std::string silenceReason(int) const override { return silence; }

    struct Access {
        char kind;  // 'W' write, 'R' read
        int address;
        int value;
    };

    // Bytes that arrive at the receive buffer, each `delay` seconds after the previous one was
    // read (0: waiting at once).
    // The first byte queued on an empty buffer is due `delay` seconds after it is queued.
    void queue(std::uint8_t byte, double delay = 0);
    void queueFrame(const std::vector<std::uint8_t>& bytes, double delay = 0) {
        for (auto b : bytes)
            queue(b, delay);
    }
    // A line that always has `byte` waiting once the queued bytes are read; each read of the
    // receive buffer takes `secondsPerByte` on the clock, as the line's pace would. After
    // `limit` bytes it falls silent, so a reader that ignores its bound fails instead of hanging.
    void babble(std::uint8_t byte, double secondsPerByte, long limit = 1'000'000) {
        babble_ = byte;
        babbleLeft_ = limit;
        secondsPerByte_ = secondsPerByte;
    }
    void Out32(int address, int value) override { log.push_back({'W', address, value}); }
    int Inp32(int address) override;
    void waitForData(int address, double maxSeconds) override;

    std::vector<Access> log;
    bool recordReads = false;
    int base = 760;

  private:
    bool ready() const;
    FakeClock& clock_;
    std::deque<std::pair<std::uint8_t, double>> pending_;
    double readyAt_ = -1;
    long babbleLeft_ = 0;
    std::uint8_t babble_ = 0;
    double secondsPerByte_ = 0;
};

}  // namespace nimbrel::test
