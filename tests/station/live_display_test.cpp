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

}  // namespace
}  // namespace nimbrel
