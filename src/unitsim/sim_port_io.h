#pragma once
// The in-process port backend for --simulate: both COM addresses listen to one simulated unit.
// Its bytes arrive at the 9600-baud pace (sync 0 and the 22 frame bytes back to back, a frame
// every 24 ms) measured on a Clock, into the same 16-byte receive FIFO as the real backend's:
// when more has arrived than the FIFO holds, only the newest 16 bytes are kept, and the next line
// status read shows the loss (its overrun bit, once).
#include "platform/clock.h"
#include "platform/port_io.h"
#include "unitsim/simulated_unit.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

namespace nimbrel::unitsim {

inline constexpr double LiveFrameSeconds = 0.024;
inline constexpr int LiveFrameBytes = 23;  // sync byte and frame

class SimPortIo : public PortIo {
  public:
    using Sleeper = std::function<void(double seconds)>;
    // The line starts when the port is made. `sleep` waits that long (std::this_thread::sleep_for
    // unless given; tests pass one that advances a fake clock).
    SimPortIo(SimulatedUnit& unit, const Clock& clock, Sleeper sleep = {});

    void Out32(int address, int value) override;
    int Inp32(int address) override;
    // Sleeps until the next byte is due, at most `maxSeconds`; returns at once when one waits.
    void waitForData(int address, double maxSeconds) override;

  private:
    void catchUp();
    std::uint8_t lineByte(std::uint64_t index);

    SimulatedUnit& unit_;
    const Clock& clock_;
    Sleeper sleep_;
    double lineStart_;
    std::uint64_t arrived_ = 0;
    std::uint64_t frameIndex_ = ~0ull;
    std::array<std::uint8_t, LiveFrameBytes> frame_{};
    std::deque<std::uint8_t> fifo_;
    bool overrun_ = false;
    int lcr_ = 3;
};

}  // namespace nimbrel::unitsim
