// The simulator's line on a fake clock: the live stream's pace, the switch to the download and
// back, and what happens to bytes nobody reads.
#include "unitsim/unit_line.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace nimbrel::unitsim {
namespace {

// The PC's side: a terminal queue of limited room that the test reads when it likes.
struct FakeEnd : LineEnd {
    std::string waiting;  // written, not read yet
    size_t room = 1 << 20;
    int drops = 0;
    int unread() const override { return static_cast<int>(waiting.size()); }
    void dropUnread() override {
        waiting.clear();
        ++drops;
    }
    size_t writeSome(const void* data, size_t size) override {
        const size_t n = std::min(size, room - std::min(room, waiting.size()));
        waiting.append(static_cast<const char*>(data), n);
        return n;
    }
    std::string take() { return std::exchange(waiting, {}); }
};

struct Line {
    explicit Line(double framePeriod = 0.024) : line(unit, end, clock, framePeriod) {}
    // Runs the simulator's loop for `seconds`, its waits moving the clock as the poll would
    // (whole milliseconds); the PC reads everything after each turn when `reading`.
    std::string runFor(double seconds, bool reading = true) {
        std::string got;
        const double until = clock.elapsedSeconds() + seconds;
        while (clock.elapsedSeconds() < until - 1e-9) {
            line.send();
            if (reading) got += end.take();
            const double wait = std::ceil(line.secondsToWait() * 1000) / 1000;
            clock.advance(std::min(wait, until - clock.elapsedSeconds()));
        }
        return got;
    }

    FakeClock clock;
    SimulatedUnit unit;
    FakeEnd end;
    UnitLine line;
};

// The live frames in `bytes`, each starting at a sync byte.
int framesIn(const std::string& bytes) {
    return static_cast<int>(bytes.size() / 23);
}

TEST(UnitLine, LiveFramesFollowEachOtherAtTheLinesPace) {
    struct Case {
        double framePeriod, seconds;
        int frames;  // whole frames received, give or take one
    } cases[] = {
        {0.024, 2, 83},   // the line limits: 960 bytes a second make 41.7 frames a second
        {0.100, 2, 20},   // the period limits
        {0.010, 1, 100},  // a period shorter than the line allows speeds the line up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framePeriod);
        Line l(c.framePeriod);
        const std::string got = l.runFor(c.seconds);
        EXPECT_NEAR(framesIn(got), c.frames, 1);
        for (size_t f = 0; f + 23 <= got.size(); f += 23)
            ASSERT_EQ(got[f], '\0') << f;  // frames whole and in step
        // Never ahead of the line: at most the bytes it carries in that time and a chunk.
        const double perSecond = std::max(960.0, 23 / c.framePeriod);
        EXPECT_LE(static_cast<double>(got.size()), perSecond * c.seconds + 2 * WriteChunkBytes);
    }
}

TEST(UnitLine, TheDownloadStopsTheStreamUntilThePcHasBeenQuietFiveSeconds) {
    Line l;
    l.runFor(0.1, false);  // live bytes the PC has not read
    l.line.fromPc("G");
    EXPECT_TRUE(l.end.waiting.empty());  // dropped: the handshake comes first
    const std::string handshake = l.runFor(0.5);
    ASSERT_EQ(handshake.size(), 12u);
    EXPECT_EQ(handshake.substr(0, 7), "NIMBREL");

    l.line.fromPc("B");
    const std::string block = l.runFor(1);
    ASSERT_EQ(block.size(), 258u);  // 256 bytes and CR LF, at the line's pace and no more
    EXPECT_EQ(block.substr(256), "\r\n");
    // Quiet since the "B": nothing until five seconds have passed, then the live stream.
    EXPECT_EQ(l.runFor(3.9), "");
    const std::string after = l.runFor(0.2);
    EXPECT_FALSE(l.unit.downloading());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), '\0');
}

TEST(UnitLine, ABlockWaitsForRoomButLiveBytesNobodyReadsAreDropped) {
    Line l;
    l.end.room = 100;  // a PC that does not read
    l.runFor(1, false);
    EXPECT_GT(l.end.drops, 0);  // the live stream did not wait for it
    EXPECT_LE(l.end.waiting.size(), 100u);

    // In a download nothing is dropped: the block waits for room and arrives whole, in order.
    Line d;
    d.line.fromPc("G");
    d.runFor(0.5);
    d.line.fromPc("B");
    d.end.room = 50;
    std::string got;
    for (int i = 0; i < 20 && got.size() < 258; ++i) {
        d.runFor(0.1, false);
        got += d.end.take();
    }
    EXPECT_EQ(d.end.drops, 1);  // the one of the "G"
    ASSERT_EQ(got.size(), 258u);
    EXPECT_EQ(got.substr(256), "\r\n");
    const auto& eeprom = d.unit.eeprom();
    EXPECT_EQ(got.substr(0, 256), std::string(eeprom.begin(), eeprom.begin() + 256));
}

TEST(UnitLine, ABacklogBeyondItsLimitIsDroppedBeforeTheNextWrite) {
    Line l;
    l.runFor(MaxUnreadLiveBytes / 960.0 + 0.5, false);
    EXPECT_GE(l.end.drops, 1);
    EXPECT_LE(l.end.waiting.size(), static_cast<size_t>(MaxUnreadLiveBytes) + 2 * 4);
}

}  // namespace
}  // namespace nimbrel::unitsim
