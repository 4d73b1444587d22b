#include "unitsim/sim_port_io.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace nimbrel::unitsim {

namespace {
constexpr double ByteSeconds = LiveFrameSeconds / LiveFrameBytes;
constexpr size_t FifoBytes = 16;

bool com1(int address) {
    return address >= 0x3F8 && address < 0x400;
}
bool com2(int address) {
    return address >= 0x2F8 && address < 0x300;
}
int offsetOf(int address) {
    return com1(address) ? address - 0x3F8 : address - 0x2F8;
}
}  // namespace

SimPortIo::SimPortIo(SimulatedUnit& unit, const Clock& clock, Sleeper sleep)
    : unit_(unit), clock_(clock), sleep_(std::move(sleep)), lineStart_(clock.elapsedSeconds()) {
    if (!sleep_)
        sleep_ = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
}

std::uint8_t SimPortIo::lineByte(std::uint64_t index) {
    std::uint64_t f = index / LiveFrameBytes;
    if (f != frameIndex_) {
        // Frames that passed unheard are never made: the weather moves on one step per frame
        // that reaches the FIFO.
        frame_ = SimulatedUnit::frameBytes(unit_.nextReadings(), static_cast<unsigned>(f));
        frameIndex_ = f;
    }
    return frame_[index % LiveFrameBytes];
}

void SimPortIo::catchUp() {
    double now = clock_.elapsedSeconds();
    if (unit_.downloading()) {
        // The unit is busy with a download and sends no live frames; the line resumes from here.
        lineStart_ = now - static_cast<double>(arrived_) * ByteSeconds;
        return;
    }
    // (a byte counts as arrived at its due time even when the sum of steps lands a hair short)
    double done = std::floor((now - lineStart_) / ByteSeconds + 1e-6);
    std::uint64_t due = done > 0 ? static_cast<std::uint64_t>(done) : 0;
    if (due <= arrived_) return;
    // Only the newest bytes fit in the FIFO; what came before them is lost unread.
    std::uint64_t from = due - arrived_ > FifoBytes ? due - FifoBytes : arrived_;
    if (from > arrived_) overrun_ = true;
    for (std::uint64_t i = from; i < due; ++i)
        fifo_.push_back(lineByte(i));
    while (fifo_.size() > FifoBytes) {
        fifo_.pop_front();
        overrun_ = true;
    }
    arrived_ = due;
}

void SimPortIo::Out32(int address, int value) {
    if ((com1(address) || com2(address)) && offsetOf(address) == 3) lcr_ = value & 0xFF;
    // Divisor, interrupt enable and the transmit register change nothing here: the unit sends
    // at 9600 baud whatever the PC asks, and the live link never sends.
}

int SimPortIo::Inp32(int address) {
    if (!com1(address) && !com2(address)) return 0xFF;
    switch (offsetOf(address)) {
    case 0: {
        if (lcr_ & 0x80) return 12;  // the divisor latch
        catchUp();
        if (fifo_.empty()) return 0;
        int b = fifo_.front();
        fifo_.pop_front();
        return b;
    }
    case 3:
        return lcr_;
    case 5:
        catchUp();
        return 0x60 | (fifo_.empty() ? 0 : LsrDataReady) |
               (std::exchange(overrun_, false) ? LsrOverrunError : 0);
    case 2:
        return 0x01;
    default:
        return 0;
    }
}

void SimPortIo::waitForData(int, double maxSeconds) {
    catchUp();
    if (!fifo_.empty() || !(maxSeconds > 0)) return;
    double wait = maxSeconds;
    if (!unit_.downloading()) {
        double nextDue = lineStart_ + static_cast<double>(arrived_ + 1) * ByteSeconds;
        wait = std::min(wait, nextDue - clock_.elapsedSeconds());
    }
    if (wait > 0) sleep_(wait);
}

}  // namespace nimbrel::unitsim
