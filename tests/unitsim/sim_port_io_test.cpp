#include "unitsim/sim_port_io.h"

#include "station/unit_link.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace nimbrel::unitsim {
namespace {

// The in-process port on a fake clock: its waits move the clock instead of sleeping.
struct SimLine {
    explicit SimLine(std::uint32_t seed) : unit(UnitOptions{.seed = seed}) {}
    FakeClock clock;
    SimulatedUnit unit;
    std::vector<double> sleeps;
    // A stall of the reader: the wait with this number lasts that much longer.
    std::size_t stallAtSleep = SIZE_MAX;
    double stallSeconds = 0;
    SimPortIo port{unit, clock, [this](double s) {
                       sleeps.push_back(s);
                       clock.advance(s + (sleeps.size() == stallAtSleep ? stallSeconds : 0));
                   }};
    LinkState link;
    StationData station;
    int failures = 0;

    bool poll() {
        return receiveFrame(port, clock, link, station, [this] {
            ++failures;
            return false;
        });
    }
    unsigned counter() const {
        return (station.RawFrame[0] - 1) * 127u + (station.RawFrame[1] - 1);
    }
};

TEST(SimPortIo, ContinuousPollingReceivesEveryFrameInTurnAtTheLinePace) {
    SimLine line(9);
    SimulatedUnit same(UnitOptions{.seed = 9});
    const double start = line.clock.elapsedSeconds();
    for (unsigned n = 0; n < 50; ++n) {
        ASSERT_TRUE(line.poll());
        auto sent = SimulatedUnit::frameBytes(same.nextReadings(), n);
        ASSERT_TRUE(std::equal(sent.begin() + 1, sent.end(), line.station.RawFrame.begin()))
            << "frame " << n;
    }
    // 50 frames of 23 bytes, back to back at 24 ms a frame.
    EXPECT_NEAR(line.clock.elapsedSeconds() - start, 50 * LiveFrameSeconds, LiveFrameSeconds / 23);
    EXPECT_EQ(line.failures, 0);
}

TEST(SimPortIo, APollAfterAPauseGetsACurrentFrameNotABacklog) {
    SimLine line(4);
    ASSERT_TRUE(line.poll());
    ASSERT_TRUE(line.poll());
    EXPECT_EQ(line.counter(), 1u);
    line.clock.advance(5.0);  // the program stops polling for five seconds
    ASSERT_TRUE(line.poll());
    // 5 s is 208 frames; the FIFO keeps only the last 16 bytes, so the first whole frame heard
    // is the one that starts after them.
    const unsigned afterPause = line.counter();
    EXPECT_GE(afterPause, 2u + 208u);
    EXPECT_LE(afterPause, 2u + 210u);
    ASSERT_TRUE(line.poll());
    EXPECT_EQ(line.counter(), afterPause + 1);  // and from there on, every frame again
}

// A reader held up inside a frame for longer than the FIFO takes to fill loses bytes, and the
// status says so: the poll drops that frame and takes the next whole one instead of a frame made
// of the start of one and the end of another (with another frame's sync byte among its bytes).
TEST(SimPortIo, AStallInsideAFrameCostsThatFrameNotAFrameWithAGap) {
    for (double stall : {0.018, 0.020, 0.024, 0.031, 0.045, 0.2}) {
        for (std::size_t intoFrame : {3u, 9u, 20u}) {
            SimLine line(11);
            ASSERT_TRUE(line.poll());
            const unsigned before = line.counter();
            line.stallAtSleep = line.sleeps.size() + intoFrame;
            line.stallSeconds = stall;
            ASSERT_TRUE(line.poll());
            ASSERT_LE(line.stallAtSleep, line.sleeps.size());  // the stall came inside the poll
            SCOPED_TRACE(testing::Message() << stall << " s at byte " << intoFrame);
            EXPECT_EQ(std::count(line.station.RawFrame.begin(), line.station.RawFrame.end(), 0), 0);
            EXPECT_GT(line.counter(), before + 1);
            EXPECT_EQ(line.failures, 0);
        }
    }
}

TEST(SimPortIo, WaitsSleepUntilTheNextByteAndNeverPastTheLimit) {
    SimLine line(1);
    line.port.waitForData(line.link.PortBase, 0.0002);
    ASSERT_EQ(line.sleeps.size(), 1u);
    EXPECT_LE(line.sleeps[0], 0.0002);
    line.port.waitForData(line.link.PortBase, 10);
    ASSERT_EQ(line.sleeps.size(), 2u);
    EXPECT_LE(line.sleeps[0] + line.sleeps[1], LiveFrameSeconds / 23 + 1e-9);  // one byte time
    EXPECT_EQ(line.port.Inp32(line.link.PortLSR) & 1, 1);
    line.port.waitForData(line.link.PortBase, 10);  // a byte is waiting: no sleep
    EXPECT_EQ(line.sleeps.size(), 2u);
}

TEST(SimPortIo, BothComAddressesHearTheSameUnit) {
    SimLine line(6);
    line.link.setPortBase(Com1Base);
    ASSERT_TRUE(line.poll());
    EXPECT_EQ(line.counter(), 0u);
    line.link.setPortBase(Com2Base);
    ASSERT_TRUE(line.poll());
    EXPECT_EQ(line.counter(), 1u);
    EXPECT_EQ(line.port.Inp32(0x3E8 + 5), 0xFF);  // no COM3
}

TEST(SimPortIo, TheLineIsSilentWhileTheUnitDownloads) {
    SimLine line(7);
    ASSERT_TRUE(line.poll());
    line.unit.receiveFromPc("G");
    EXPECT_FALSE(line.poll());
    EXPECT_EQ(line.failures, 1);  // the sync search timed out
    line.unit.resumeLive();
    ASSERT_TRUE(line.poll());
    EXPECT_EQ(line.failures, 1);
}

}  // namespace
}  // namespace nimbrel::unitsim
