// The live link end to end: receiveFrame through the serial device backend on a pseudo-terminal,
// fed by the nimbrel-unit-sim tool or by frames the test writes to the terminal's master.
#include "platform/serial_device_port_io.h"
#include "station/unit_link.h"
#include "support/fake_clock.h"
#include "unitsim/pseudo_terminal.h"
#include "unitsim/simulated_unit.h"
#include "unitsim/unit_sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

using unitsim::RawReadings;
using unitsim::SimulatedUnit;
using unitsim::UnitSimProcess;

const char* const UnitSimExecutable = NIMBREL_BUILD_DIR "/nimbrel-unit-sim";

// Frame bytes 0 and 1 of the simulated unit count its frames (base 127, each part plus one).
unsigned frameCounter(const StationData& s) {
    return (s.RawFrame[0] - 1u) * 127u + (s.RawFrame[1] - 1u);
}

// The frames the unit of a seed sends, in turn, made on demand.
class ReferenceUnit {
  public:
    explicit ReferenceUnit(std::uint32_t seed) : unit_(unitsim::UnitOptions{.seed = seed}) {}
    const RawReadings& readings(unsigned n) {
        while (made_.size() <= n)
            made_.push_back(unit_.nextReadings());
        return made_[n];
    }

  private:
    SimulatedUnit unit_;
    std::vector<RawReadings> made_;
};

void expectFrameOf(const StationData& s, const RawReadings& r, unsigned n) {
    auto sent = SimulatedUnit::frameBytes(r, n);
    EXPECT_TRUE(std::equal(sent.begin() + 1, sent.end(), s.RawFrame.begin())) << "frame " << n;
    const double got[10] = {s.HumidRaw, s.SoilRaw,  s.LightRaw, s.WaterRaw, s.WindNRaw,
                            s.WindSRaw, s.WindWRaw, s.WindERaw, s.TempRaw,  s.BaromRaw};
    for (int ch = 0; ch < 10; ++ch)
        EXPECT_EQ(got[ch], ch == 8 ? r[8] % 4096 : r[ch]) << "frame " << n << " channel " << ch;
    EXPECT_EQ(s.FrameFlags, (r[8] / 128) & 224) << "frame " << n;
}

// Passes everything to a real port, and runs `onWait` before the next wait for data: the moment
// the receiver has taken all that was there and finds the line empty.
class HookedPort : public PortIo {
  public:
    explicit HookedPort(PortIo& inner) : inner_(inner) {}
    void Out32(int address, int value) override { inner_.Out32(address, value); }
    int Inp32(int address) override { return inner_.Inp32(address); }
    void waitForData(int address, double maxSeconds) override {
        if (onWait) std::exchange(onWait, nullptr)();
        inner_.waitForData(address, maxSeconds);
    }
    std::function<void()> onWait;

  private:
    PortIo& inner_;
};

struct Link {
    explicit Link(const std::string& device, const Clock& clock) : clock(clock) {
        binding.com1 = device;
        link.setPortBase(Com1Base);
    }
    bool poll(PortIo& port) {
        return receiveFrame(port, clock, link, station, [this] {
            ++failures;
            return false;
        });
    }
    const Clock& clock;
    DeviceBinding binding;
    LinkState link;
    StationData station;
    std::ostringstream errors;
    int failures = 0;
};

TEST(LinkEndToEnd, ReceivesExactlyTheFramesTheSimulatedUnitSends) {
    UnitSimProcess sim(UnitSimExecutable, {"--seed", "11"});
    RealClock clock;
    ReferenceUnit reference(11);
    std::optional<unsigned> last;
    // Two readers one after the other: the unit keeps its terminal while nobody listens.
    for (int reader = 0; reader < 2; ++reader) {
        Link l(sim.devicePath(), clock);
        SerialDevicePortIo port(l.binding, clock, l.errors);
        for (int n = 0; n < 20; ++n) {
            ASSERT_TRUE(l.poll(port)) << "reader " << reader << ", poll " << n;
            unsigned counter = frameCounter(l.station);
            if (last) {
                ASSERT_GT(counter, *last) << "frames arrive in the order sent";
            }
            last = counter;
            expectFrameOf(l.station, reference.readings(counter), counter);
        }
        EXPECT_EQ(port.appliedLine(1), (UartLine{9600, 8, 1, 'N'}));
        EXPECT_EQ(l.failures, 0);
        EXPECT_EQ(l.errors.str(), "");
    }
}

TEST(LinkEndToEnd, TheToolAnswersTheDownloadLikeTheUnit) {
    UnitSimProcess sim(UnitSimExecutable,
                       {"--seed", "3", "--chips", "1", "--position", "400", "--rate", "9"});
    SimulatedUnit same(unitsim::UnitOptions{.seed = 3, .chips = 1, .position = 400, .rate = 9});
    int fd = ::open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    auto readUntil = [&](std::string& got, const std::function<bool()>& done) {
        char buf[512];
        pollfd p{fd, POLLIN, 0};
        while (!done() && ::poll(&p, 1, 5000) > 0) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
    };
    // The unit stops streaming at "G" and drops what the PC has not read; only bytes already on
    // their way may come before the reply: less than a frame, or two on a machine so slow (an
    // emulated one) that the unit writes once more before it reads the "G".
    ASSERT_EQ(::write(fd, "G", 1), 1);
    std::string got;
    readUntil(got, [&] {
        auto at = got.find(unitsim::UnitIdWord);
        return at != std::string::npos && got.size() >= at + 12;
    });
    auto at = got.find(unitsim::UnitIdWord);
    ASSERT_NE(at, std::string::npos) << "no handshake";
    EXPECT_LT(at, 2 * 23u);
    EXPECT_EQ(got.substr(at), same.handshake());
    same.receiveFromPc("G");
    for (int block = 0; block < 2; ++block) {
        ASSERT_EQ(::write(fd, "B", 1), 1);
        std::string reply;
        readUntil(reply, [&] { return reply.size() >= 258; });
        EXPECT_EQ(reply, same.receiveFromPc("B")) << "block " << block;
    }
    ::close(fd);
}

// A frame of the test's own, every byte but the sync non-zero, told apart by its humidity.
std::array<std::uint8_t, 23> numberedFrame(unsigned n) {
    RawReadings r{static_cast<int>(4700 + n), 4000, 2000, 400, 600, 610, 620, 630, 456, 520};
    return SimulatedUnit::frameBytes(r, n);
}

// Waits until the terminal holds `bytes` bytes the reader has not taken (the kernel passes them
// on from the master a moment later); false if that does not happen within two seconds.
bool queued(unitsim::PseudoTerminal& pty, int bytes) {
    for (int i = 0; i < 2000 && pty.unread() < bytes; ++i)
        ::poll(nullptr, 0, 1);
    return pty.unread() >= bytes;
}

TEST(LinkEndToEnd, APollAfterAPauseGetsACurrentFrameNotTheBacklog) {
    unitsim::PseudoTerminal pty;
    RealClock clock;
    // The port's own clock stands still but for the pause, so the pause needs no real waiting;
    // the link's deadlines run on the real clock.
    FakeClock portClock;
    Link l(pty.slavePath(), clock);
    SerialDevicePortIo real(l.binding, portClock, l.errors);
    HookedPort port(real);
    auto send = [&](unsigned n) {
        auto f = numberedFrame(n);
        ASSERT_EQ(pty.writeSome(f.data(), f.size()), f.size());
    };

    port.onWait = [&] { send(0); };  // once the device is open and found empty
    ASSERT_TRUE(l.poll(port));
    EXPECT_EQ(l.station.HumidRaw, 4700);

    // The program stops polling while the unit sends 60 frames.
    for (unsigned n = 1; n <= 60; ++n)
        send(n);
    ASSERT_TRUE(queued(pty, 60 * 23));
    portClock.advance(1.5);  // 60 frames take 1.44 s on the line
    port.onWait = [&] { send(61); };
    ASSERT_TRUE(l.poll(port));
    // The UART kept only the last 16 bytes, the tail of frame 60 with no sync among them, so the
    // first whole frame is the next one sent: current data, not frame 1 of the backlog.
    EXPECT_EQ(frameCounter(l.station), 61u);
    EXPECT_EQ(l.station.HumidRaw, 4761);
    EXPECT_EQ(pty.unread(), 0);
    EXPECT_EQ(l.failures, 0);
}

// Waits on a fake clock: the real port is asked (it must return at once for a zero wait), then
// the clock moves by the whole wait.
class FakeWaits : public PortIo {
  public:
    FakeWaits(PortIo& inner, FakeClock& clock) : inner_(inner), clock_(clock) {}
    void Out32(int address, int value) override { inner_.Out32(address, value); }
    int Inp32(int address) override {
        ++reads;
        return inner_.Inp32(address);
    }
    void waitForData(int address, double maxSeconds) override {
        inner_.waitForData(address, 0);
        clock_.advance(maxSeconds);
    }
    int reads = 0;

  private:
    PortIo& inner_;
    FakeClock& clock_;
};

// A clock that moves a little at every look, standing in for the time the reader's own work
// takes: a poll that keeps looking at the clock sees it run out, without any real waiting.
class TickingClock : public Clock {
  public:
    explicit TickingClock(double step) : step_(step) {}
    LocalTime now() const override { return {}; }
    double elapsedSeconds() const override { return elapsed_ += step_; }

  private:
    double step_;
    mutable double elapsed_ = 1000;
};

TEST(LinkEndToEnd, ADeviceFloodingTheLineWithoutASyncByteFailsAt2Seconds) {
    unitsim::PseudoTerminal pty;
    TickingClock clock(1e-4);
    Link l(pty.slavePath(), clock);
    SerialDevicePortIo port(l.binding, clock, l.errors);
    ASSERT_EQ(port.Inp32(Com1Base + 5) & 1, 0);  // the device is open before the flood begins

    // "A" as fast as the terminal takes it, so a byte is always waiting. The flood is bounded:
    // a reader that ignored the bound would see the line fall silent long after 2 s.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string chunk(4096, 'A');
        size_t sent = 0;
        while (!stop && sent < (size_t{64} << 20)) {
            size_t n = pty.writeSome(chunk.data(), chunk.size());
            sent += n;
            if (n == 0) {
                pollfd p{pty.master(), POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
    });
    ASSERT_TRUE(queued(pty, 1024));
    const double start = clock.elapsedSeconds();
    double failedAt = 0;
    bool got = receiveFrame(port, clock, l.link, l.station, [&] {
        failedAt = clock.elapsedSeconds();
        return false;
    });
    stop = true;
    flood.join();
    EXPECT_FALSE(got);
    EXPECT_GE(failedAt - start, SyncDeadlineSeconds);
    EXPECT_LT(failedAt - start, SyncDeadlineSeconds + 0.01);
    EXPECT_EQ(l.errors.str(), "");
}

TEST(LinkEndToEnd, AnUnopenableDeviceIsASilentPortThatSaysWhyOnce) {
    FakeClock clock;
    Link l("/nonexistent/ttyNIM0", clock);
    SerialDevicePortIo real(l.binding, clock, l.errors);
    FakeWaits port(real, clock);
    for (int poll = 0; poll < 3; ++poll) {
        double start = clock.elapsedSeconds();
        EXPECT_FALSE(l.poll(port));
        EXPECT_EQ(l.failures, poll + 1);
        EXPECT_DOUBLE_EQ(clock.elapsedSeconds() - start, SyncDeadlineSeconds) << "poll " << poll;
    }
    // Retrying from the failure dialogue searches again within the same poll.
    int asked = 0;
    EXPECT_FALSE(receiveFrame(port, clock, l.link, l.station, [&] { return ++asked < 2; }));
    EXPECT_EQ(asked, 2);

    std::string said = l.errors.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("COM1"), std::string::npos) << said;
    EXPECT_NE(said.find("/nonexistent/ttyNIM0"), std::string::npos) << said;
    EXPECT_FALSE(real.isOpen(1));
}

}  // namespace
}  // namespace nimbrel
