// The live display's direction dot: placed from the balances, and moved whenever the wind
// changes, also when only its direction does.
#include "station/live_display.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

class DirectionDot : public ::testing::Test {
  protected:
    // One poll without averaging on wind sensors that read the given raw values.
    void poll(double north, double south, double west, double east) {
        s.WindNRaw = north;
        s.WindSRaw = south;
        s.WindWRaw = west;
        s.WindERaw = east;
        updateLiveDisplay(s, c, g, d, limits, false);
    }
    StationData s;
    Calibration c;
    GraphTable g;
    LiveDisplay d;
    DisplayLimits limits;
    const double centreLeft = limits.westLineX1 - 128, centreTop = limits.westLineY1 - 128;
};

TEST_F(DirectionDot, FollowsADirectionChangeAtTheSameMagnitude) {
    struct Case {
        double north, south, west, east;
        const char* degrees;  // the bearing the wind comes from
        int up, left;         // where the dot goes from the centre: -1, 0 or 1 for up/left
        bool moves;
    } cases[] = {
        {1100, 1000, 1000, 1000, "0", 1, 0, true},     // north
        {1100, 1000, 1000, 1000, "0", 1, 0, false},    // unchanged: not set again
        {1000, 1000, 1100, 1000, "270", 0, 1, true},   // west, same magnitude
        {1000, 1100, 1000, 1000, "180", -1, 0, true},  // south, same magnitude
        {1000, 1000, 1000, 1100, "90", 0, -1, true},   // east, same magnitude
        {1000, 1000, 1000, 1000, "0", 0, -1, false},   // calm: the dot stays
    };
    for (const Case& k : cases) {
        poll(k.north, k.south, k.west, k.east);
        EXPECT_EQ(d.dotSet, k.moves) << k.degrees;
        if (!k.moves) continue;
        EXPECT_EQ(d.Degrees, k.degrees);
        auto side = [](double at, double centre) {
            return at < centre - 1 ? 1 : at > centre + 1 ? -1 : 0;
        };
        EXPECT_EQ(side(d.dotTop, centreTop), k.up) << k.degrees;
        EXPECT_EQ(side(d.dotLeft, centreLeft), k.left) << k.degrees;
    }
}

// The Now boxes: the raw reading in four upper-case hexadecimal digits, zeros in front.
TEST(NowBoxes, ShowTheRawReadingInFourHexadecimalDigits) {
    struct Case {
        double raw;
        const char* text;
    } cases[] = {{0, "0000"},     {10, "000A"},     {255, "00FF"},   {1016, "03F8"},
                 {16383, "3FFF"}, {32895, "807F"},  {65535, "FFFF"}, {65536, "0000"},
                 {74565, "2345"}, {1234.9, "04D2"}, {-1, "FFFF"},    {-2, "FFFE"}};
    for (const Case& c : cases) {
        StationData s;
        Calibration cal;
        GraphTable g;
        LiveDisplay d;
        DisplayLimits limits;
        s.HumidRaw = c.raw;
        updateLiveDisplay(s, cal, g, d, limits, false);
        EXPECT_EQ(d.now[0], c.text) << c.raw;
    }
}

TEST(Beaufort, EachOfTheTwelveBandEdgesFallsToTheHigherForce) {
    const double edges[12] = {1.5, 3.5, 7.5, 12.5, 18.5, 24.5, 31.5, 38.5, 46.5, 54.5, 63.5, 72.5};
    EXPECT_EQ(beaufortForce(0), 0);
    for (int force = 0; force < 12; ++force) {
        const double edge = edges[force];
        EXPECT_EQ(beaufortForce(edge - 0.01), force) << edge;
        EXPECT_EQ(beaufortForce(edge), force + 1) << edge;
        EXPECT_EQ(beaufortForce(edge + 0.01), force + 1) << edge;
    }
    EXPECT_EQ(beaufortForce(200), 12);
}

class LiveDisplayPoll : public ::testing::Test {
  protected:
    void poll() {
        s.HumidRaw = 5000;
        s.LightRaw = light;
        s.TempRaw = 420;
        s.BaromRaw = 514;
        s.FrameFlags = flags;
        updateLiveDisplay(s, c, g, d, limits, false);
    }
    double light = 2000;
    int flags = 32;  // rain
    StationData s;
    Calibration c;
    GraphTable g;
    LiveDisplay d;
    DisplayLimits limits;
};

TEST_F(LiveDisplayPoll, TheRowCounterWrapsToOneOnlyPastThePlotWidth) {
    g.GraphCount = GraphPlotWidth - 1;
    poll();
    EXPECT_EQ(g.GraphCount, GraphPlotWidth);
    EXPECT_FALSE(d.graphWrapped);
    EXPECT_EQ(d.SampleCount, "Sample " + std::to_string(GraphPlotWidth));
    // The row at the plot width is written, then the counter wraps.
    poll();
    EXPECT_EQ(g.GraphCount, 1);
    EXPECT_TRUE(d.graphWrapped);
    EXPECT_EQ(d.SampleCount, "Sample 1");
    EXPECT_EQ(g.GraphSamples[static_cast<size_t>(GraphPlotWidth)][4], s.TempRaw);
    poll();
    EXPECT_EQ(g.GraphCount, 2);
    EXPECT_FALSE(d.graphWrapped);
}

// GCC 12 warns of an overlapping copy inside std::string's concatenation here (-Wrestrict), a
// known false positive of its inliner.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST_F(LiveDisplayPoll, TheRainbowNeedsRainAndLightAboveItsThreshold) {
    c.Rainbow = "0";
    poll();
    const double percent = s.ChannelIn[SlotLight];
    ASSERT_GT(percent, 1);
    struct Case {
        double threshold;
        int flags;
        bool shown;
    } cases[] = {
        {percent - 1, 32, true},
        {percent, 32, false},
        {percent + 1, 32, false},
        {percent - 1, 0, false},  // no rain, no rainbow
    };
    for (const Case& k : cases) {
        c.Rainbow = std::to_string(static_cast<int>(k.threshold));
        flags = k.flags;
        poll();
        EXPECT_EQ(s.ChannelIn[SlotLight], percent);
        EXPECT_EQ(d.rainbowVisible, k.shown) << k.threshold << " flags " << k.flags;
    }
}
#pragma GCC diagnostic pop

// Each poll converts with the calibration texts as they stand at that poll: a changed text
// counts from the next poll on, and a text changed back gives the first readings again.
TEST_F(LiveDisplayPoll, EveryPollConvertsWithTheCalibrationTextsOfThatMoment) {
    poll();
    const std::string humidity = d.HumidQty, light0 = d.LightQty, pressure = d.BaromQty;
    struct Step {
        void (*change)(Calibration&);
        bool humidityChanges, lightChanges, pressureChanges;
    } steps[] = {
        {[](Calibration& k) { k.Max[0] = "1600"; }, true, false, false},
        {[](Calibration& k) { k.Max[2] = "1FFF"; }, true, true, false},
        {[](Calibration& k) { k.Comp[5] = "-500"; }, true, true, true},
        {[](Calibration& k) { k = Calibration{}; }, false, false, false},
    };
    for (const Step& step : steps) {
        step.change(c);
        poll();
        EXPECT_EQ(d.HumidQty != humidity, step.humidityChanges) << d.HumidQty;
        EXPECT_EQ(d.LightQty != light0, step.lightChanges) << d.LightQty;
        EXPECT_EQ(d.BaromQty != pressure, step.pressureChanges) << d.BaromQty;
    }
    // Two displays with calibrations of their own, polled in turn, each keep theirs.
    Calibration other;
    other.Max[0] = "1600";
    StationData s2 = s;
    LiveDisplay d2;
    GraphTable g2;
    for (int round = 0; round < 2; ++round) {
        poll();
        updateLiveDisplay(s2, other, g2, d2, limits, false);
        EXPECT_EQ(d.HumidQty, humidity);
        EXPECT_NE(d2.HumidQty, humidity);
    }
}

}  // namespace
}  // namespace nimbrel
