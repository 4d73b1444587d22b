// Reception of one frame over the UART registers, on a fake port and a fake clock.
#include "station/unit_link.h"

#include "support/fake_clock.h"
#include "support/fake_port_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nimbrel {
namespace {

using test::FakePortIo;
using Bytes = std::vector<std::uint8_t>;

// A frame with every byte distinct, so a decoding from the wrong position shows.
Bytes countingFrame() {
    Bytes f(FrameLength);
    for (int k = 0; k < FrameLength; ++k)
        f[k] = static_cast<std::uint8_t>(k + 1);
    return f;
}

class UnitLink : public ::testing::Test {
  protected:
    UnitLink() { port.base = link.PortBase; }

    void queueSynced(const Bytes& frame, double delay = 0) {
        port.queue(0, delay);
        port.queueFrame(frame, delay);
    }
    bool receive() { return receiveFrame(port, clock, link, s, serialFail); }

    FakeClock clock;
    FakePortIo port{clock};
    LinkState link;
    StationData s;
    std::vector<double> failedAt;  // elapsed seconds at each call of the failure dialogue
    std::function<bool()> onFailure = [] { return false; };
    std::function<bool()> serialFail = [this] {
        failedAt.push_back(clock.elapsedSeconds());
        return onFailure();
    };
};

TEST_F(UnitLink, DecodesEachPairHighPartFirst) {
    queueSynced(countingFrame());
    ASSERT_TRUE(receive());
    // byte k holds k + 1
    EXPECT_EQ(s.HumidRaw, 128 * 3 + 4);
    EXPECT_EQ(s.SoilRaw, 128 * 5 + 6);
    EXPECT_EQ(s.LightRaw, 128 * 7 + 8);
    EXPECT_EQ(s.WaterRaw, 128 * 9 + 10);
    EXPECT_EQ(s.WindNRaw, 128 * 11 + 12);
    EXPECT_EQ(s.WindSRaw, 128 * 13 + 14);
    EXPECT_EQ(s.WindWRaw, 128 * 15 + 16);
    EXPECT_EQ(s.WindERaw, 128 * 17 + 18);
    EXPECT_EQ(s.TempRaw, 128 * 19 + 20);
    EXPECT_EQ(s.BaromRaw, 128 * 21 + 22);
    EXPECT_EQ(s.FrameFlags, 0);
    EXPECT_EQ(s.RawFrame,
              (std::array<std::uint8_t, FrameLength>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                     12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
}

TEST_F(UnitLink, FrameExamples) {
    struct Case {
        int position;
        std::uint8_t high, low;
        double StationData::*channel;
        double value;
        int flags;
    } cases[] = {
        {18, 0xE5, 0x10, &StationData::TempRaw, 656, 224},
        {18, 0xA5, 0x00, &StationData::TempRaw, 5 * 128, 160},
        {18, 0x1F, 0x7F, &StationData::TempRaw, 31 * 128 + 127, 0},
        {2, 0x2A, 0x15, &StationData::HumidRaw, 5397, 0},
        {2, 0xFF, 0xFF, &StationData::HumidRaw, 32895, 0},  // nothing masked but the temperature
        {20, 0x80, 0x80, &StationData::BaromRaw, 128 * 128 + 128, 0},
    };
    for (const auto& c : cases) {
        Bytes frame(FrameLength, 1);
        frame[c.position] = c.high;
        frame[c.position + 1] = c.low;
        queueSynced(frame);
        ASSERT_TRUE(receive());
        EXPECT_EQ(s.*c.channel, c.value) << c.position << ": " << int(c.high);
        EXPECT_EQ(s.FrameFlags, c.flags) << int(c.high);
    }
}

TEST_F(UnitLink, TheFirstTwoFrameBytesMayTakeAnyValue) {
    for (std::uint8_t lead : {0x00, 0x7F, 0xFF}) {
        Bytes frame = countingFrame();
        frame[0] = frame[1] = lead;
        queueSynced(frame);
        ASSERT_TRUE(receive());
        EXPECT_EQ(s.RawFrame[0], lead);
        EXPECT_EQ(s.RawFrame[1], lead);
        EXPECT_EQ(s.HumidRaw, 128 * 3 + 4) << int(lead);
        EXPECT_EQ(s.BaromRaw, 128 * 21 + 22) << int(lead);
    }
}

TEST_F(UnitLink, OnlyTheLowEightBitsOfAReadCarryData) {
    // A port whose reads carry junk in the upper byte: the sync byte reads 0xFF00.
    class NoisyPort : public FakePortIo {
      public:
        using FakePortIo::FakePortIo;
        int Inp32(int address) override { return FakePortIo::Inp32(address) | 0xFF00; }
    };
    NoisyPort noisy(clock);
    noisy.base = link.PortBase;
    noisy.queue(0);
    noisy.queueFrame(countingFrame());
    ASSERT_TRUE(receiveFrame(noisy, clock, link, s, serialFail));
    EXPECT_EQ(s.HumidRaw, 128 * 3 + 4);
}

TEST_F(UnitLink, ProgramsTheUartBeforeEveryAwaitedByteAndWritesNothingElse) {
    for (int base : {Com2Base, Com1Base}) {
        link.setPortBase(base);
        port.base = base;
        port.log.clear();
        port.queue(0x41);  // two bytes of noise before the sync byte
        port.queue(0x42);
        queueSynced(countingFrame());
        ASSERT_TRUE(receive());

        const int awaited = 2 + 1 + FrameLength;
        ASSERT_EQ(port.log.size(), 5u * awaited) << base;
        for (int n = 0; n < awaited; ++n) {
            const FakePortIo::Access expected[] = {{'W', base + 3, 128},
                                                   {'W', base, 12},
                                                   {'W', base + 1, 0},
                                                   {'W', base + 3, 3},
                                                   {'W', base + 1, 0}};
            for (int w = 0; w < 5; ++w) {
                const auto& got = port.log[5 * n + w];
                EXPECT_EQ(got.kind, expected[w].kind);
                EXPECT_EQ(got.address, expected[w].address) << "byte " << n << " write " << w;
                EXPECT_EQ(got.value, expected[w].value) << "byte " << n << " write " << w;
            }
        }
    }
}

TEST_F(UnitLink, ProgramsTheUartBeforeTheReadsOfEachByte) {
    port.recordReads = true;
    queueSynced(countingFrame());
    ASSERT_TRUE(receive());
    // Per byte: five writes, then status reads, then the one read of the receive buffer.
    int writesSinceRead = 0, bufferReads = 0;
    for (const auto& a : port.log) {
        if (a.kind == 'W') {
            ++writesSinceRead;
        } else if (a.address == link.PortBase) {
            EXPECT_EQ(writesSinceRead, 5);
            writesSinceRead = 0;
            ++bufferReads;
        } else {
            EXPECT_EQ(a.address, link.PortLSR);
        }
    }
    EXPECT_EQ(bufferReads, 1 + FrameLength);
}

TEST_F(UnitLink, WritesTheReadingsIntoTheRingsAtAverageIndex) {
    s.AverageIndex = 7;
    for (auto& ring : s.AverageRing)
        ring.fill(-1);
    Bytes frame = countingFrame();
    frame[18] = 0xE5;
    frame[19] = 0x10;
    queueSynced(frame);
    ASSERT_TRUE(receive());
    const double expected[ChannelCount] = {388, 646, 904, 1162, 1420, 1678, 1936, 2194, 656, 2710};
    for (int ch = 0; ch < ChannelCount; ++ch) {
        for (int slot = 0; slot < RingLength; ++slot)
            EXPECT_EQ(s.AverageRing[ch][slot], slot == 7 ? expected[ch] : -1) << ch << "/" << slot;
    }
    EXPECT_EQ(s.AverageIndex, 7);  // the caller advances it
}

TEST_F(UnitLink, ASilentPortTimesOutAfterExactly2Seconds) {
    const double start = clock.elapsedSeconds();
    s.HumidRaw = 123;
    EXPECT_FALSE(receive());
    ASSERT_EQ(failedAt.size(), 1u);
    EXPECT_EQ(failedAt[0] - start, 2.0);
    EXPECT_EQ(s.HumidRaw, 123);  // nothing decoded
}

TEST_F(UnitLink, AByteAtTheLastMomentOfTheDeadlineStillCounts) {
    const double start = clock.elapsedSeconds();
    queueSynced(countingFrame(), 2.0);
    EXPECT_TRUE(receive());
    EXPECT_TRUE(failedAt.empty());
    EXPECT_EQ(clock.elapsedSeconds() - start, 2.0 * (1 + FrameLength));
}

TEST_F(UnitLink, AUnitThatStopsMidFrameTimesOut10SecondsAfterItsLastByte) {
    port.queue(0);
    for (std::uint8_t b = 1; b <= 5; ++b)
        port.queue(b, 0.25);
    const double fifthByte = clock.elapsedSeconds() + 5 * 0.25;
    EXPECT_FALSE(receive());
    ASSERT_EQ(failedAt.size(), 1u);
    EXPECT_EQ(failedAt[0], fifthByte + 10);
}

// The port hears how many bytes the reception is about to take in a row, so that it may let a
// whole frame gather before it wakes: the sync byte with the frame, then what is left of it.
TEST(UnitLinkWaits, EachWaitSaysHowManyBytesAreStillToCome) {
    struct HintedPort : FakePortIo {
        using FakePortIo::FakePortIo;
        void waitForBytes(int address, int bytes, double maxSeconds) override {
            ahead.push_back(bytes);
            waitForData(address, maxSeconds);
        }
        std::vector<int> ahead;
    };
    FakeClock clock;
    HintedPort port{clock};
    LinkState link;
    port.base = link.PortBase;
    port.queue(7, 0.001);  // noise first: still the search for the sync byte
    port.queue(0, 0.001);
    port.queueFrame(countingFrame(), 0.001);
    StationData s;
    ASSERT_TRUE(receiveFrame(port, clock, link, s, {}));
    std::vector<int> expected{1 + FrameLength, 1 + FrameLength};
    for (int left = FrameLength; left >= 1; --left)
        expected.push_back(left);
    EXPECT_EQ(port.ahead, expected);
}

TEST_F(UnitLink, RetryStartsANewSyncSearch) {
    port.queue(0);
    for (std::uint8_t b = 1; b <= 5; ++b)
        port.queue(b);
    onFailure = [this] {
        // A stray byte first: a reception that went on with the broken frame would store it.
        port.queue(0x33);
        queueSynced(countingFrame());
        return true;
    };
    EXPECT_TRUE(receive());
    EXPECT_EQ(failedAt.size(), 1u);
    EXPECT_EQ(s.RawFrame[0], 1);
    EXPECT_EQ(s.HumidRaw, 128 * 3 + 4);
    EXPECT_EQ(s.BaromRaw, 128 * 21 + 22);
}

TEST_F(UnitLink, RetriesUntilTheDialogueGivesUp) {
    int answers = 3;
    onFailure = [&answers] { return --answers > 0; };
    const double start = clock.elapsedSeconds();
    EXPECT_FALSE(receive());
    ASSERT_EQ(failedAt.size(), 3u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(failedAt[n] - start, 2.0 * (n + 1));
}

TEST_F(UnitLink, WithoutAFailureCallbackATimeOutEndsThePoll) {
    EXPECT_FALSE(receiveFrame(port, clock, link, s, nullptr));
}

TEST_F(UnitLink, ALineBabblingWithoutASyncByteTimesOut2SecondsAfterTheSearchBegan) {
    const double start = clock.elapsedSeconds();
    for (int n = 0; n < 2000; ++n)
        port.queue(0x55, 1.0 / 64);  // 31 s of babble
    EXPECT_FALSE(receive());
    ASSERT_EQ(failedAt.size(), 1u);
    EXPECT_EQ(failedAt[0] - start, 2.0);
}

TEST_F(UnitLink, ALineThatAlwaysHasAByteWaitingStillEndsAt2Seconds) {
    // A byte is ready at every look, so the wait for data is never reached: the bound must hold
    // without it. At 1/1024 s a byte the 2048th ends the search exactly at 2 s.
    struct Case {
        std::uint8_t byte;
        int retries;
    } cases[] = {{'A', 0}, {0xFF, 0}, {0x80, 2}};
    for (const Case& c : cases) {
        FakeClock lineClock;
        FakePortIo line(lineClock);
        line.base = link.PortBase;
        line.babble(c.byte, 1.0 / 1024);
        std::vector<double> at;
        int answers = c.retries;
        const double start = lineClock.elapsedSeconds();
        EXPECT_FALSE(receiveFrame(line, lineClock, link, s, [&] {
            at.push_back(lineClock.elapsedSeconds() - start);
            return answers-- > 0;
        }));
        ASSERT_EQ(at.size(), static_cast<size_t>(c.retries + 1)) << int(c.byte);
        for (size_t n = 0; n < at.size(); ++n)
            EXPECT_EQ(at[n], 2.0 * static_cast<double>(n + 1)) << int(c.byte) << " try " << n;
    }
}

TEST_F(UnitLink, NoiseBeforeTheSyncByteIsSkipped) {
    for (std::uint8_t b : {0x55, 0xAA, 0x01})
        port.queue(b, 0.5);
    queueSynced(countingFrame(), 0.001);
    EXPECT_TRUE(receive());
    EXPECT_TRUE(failedAt.empty());
    EXPECT_EQ(s.RawFrame[0], 1);
}

TEST_F(UnitLink, DeadlinesSpanMidnightLikeAnyOtherTime) {
    clock.setLocal({2003, 12, 31, 23, 59, 59});
    const double start = clock.elapsedSeconds();
    EXPECT_FALSE(receive());
    ASSERT_EQ(failedAt.size(), 1u);
    EXPECT_EQ(failedAt[0] - start, 2.0);

    clock.setLocal({2004, 7, 5, 23, 59, 59});
    port.queue(0);
    port.queueFrame(countingFrame(), 1.5);  // the frame straddles midnight
    EXPECT_TRUE(receive());
    EXPECT_EQ(failedAt.size(), 1u);
    EXPECT_EQ(clock.now().day, 6);
}

struct AdvanceCase {
    LocalTime from;
    double seconds;
    LocalTime to;
};

TEST(FakeClock, AdvanceCarriesAcrossMidnightMonthsAndYears) {
    const AdvanceCase cases[] = {
        {{2003, 7, 5, 14, 30, 59}, 1, {2003, 7, 5, 14, 31, 0}},
        {{2003, 7, 5, 23, 59, 59}, 1, {2003, 7, 6, 0, 0, 0}},
        {{2003, 1, 31, 23, 59, 50}, 20, {2003, 2, 1, 0, 0, 10}},
        {{2003, 2, 28, 23, 59, 59}, 1, {2003, 3, 1, 0, 0, 0}},
        {{2004, 2, 28, 23, 59, 59}, 1, {2004, 2, 29, 0, 0, 0}},
        {{2004, 2, 29, 23, 59, 59}, 1, {2004, 3, 1, 0, 0, 0}},
        {{1900, 2, 28, 12, 0, 0}, 86400, {1900, 3, 1, 12, 0, 0}},
        {{2000, 2, 28, 12, 0, 0}, 86400, {2000, 2, 29, 12, 0, 0}},
        {{2003, 4, 30, 23, 0, 0}, 3600, {2003, 5, 1, 0, 0, 0}},
        {{2003, 12, 31, 23, 59, 59}, 1, {2004, 1, 1, 0, 0, 0}},
        {{2099, 12, 30, 0, 0, 0}, 3 * 86400 + 61, {2100, 1, 2, 0, 1, 1}},
        {{2003, 7, 5, 0, 0, 0}, 0.5, {2003, 7, 5, 0, 0, 0}},
        {{2004, 1, 1, 0, 0, 1}, -2, {2003, 12, 31, 23, 59, 59}},
        {{2004, 3, 1, 0, 0, 0}, -86400, {2004, 2, 29, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        clock.setLocal(c.from);
        const double start = clock.elapsedSeconds();
        clock.advance(c.seconds);
        const LocalTime t = clock.now();
        EXPECT_EQ(t.year, c.to.year);
        EXPECT_EQ(t.month, c.to.month);
        EXPECT_EQ(t.day, c.to.day);
        EXPECT_EQ(timeOfDayText(t), timeOfDayText(c.to))
            << c.from.year << "-" << c.from.month << "-" << c.from.day << " + " << c.seconds;
        EXPECT_EQ(clock.elapsedSeconds() - start, c.seconds);
    }
}

TEST(FakeClock, FractionsOfASecondAddUpToWholeSeconds) {
    FakeClock clock;
    clock.setLocal({2003, 7, 5, 23, 59, 59});
    for (int n = 0; n < 10; ++n)
        clock.advance(0.1);
    EXPECT_EQ(timeOfDayText(clock.now()), "00:00:00");
    EXPECT_EQ(clock.now().day, 6);
    clock.advance(0.5);
    EXPECT_EQ(timeOfDayText(clock.now()), "00:00:00");
    clock.advance(0.5);
    EXPECT_EQ(timeOfDayText(clock.now()), "00:00:01");
}

TEST(TimeOfDayText, TwentyFourHourWithLeadingZeros) {
    EXPECT_EQ(timeOfDayText({2003, 7, 5, 9, 5, 7}), "09:05:07");
    EXPECT_EQ(timeOfDayText({2003, 7, 5, 23, 59, 59}), "23:59:59");
    EXPECT_EQ(timeOfDayText({2003, 7, 5, 0, 0, 0}), "00:00:00");
}

}  // namespace
}  // namespace nimbrel
