// ProcessData with the default calibration unless a case says otherwise.
#include "station/conversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbrel {
namespace {

struct Wind {
    double north, south, west, east;
};

class Conversion : public ::testing::Test {
  protected:
    // Fills ChannelIn in conversion order and converts.
    void convert(double humid, double soil, double light, double water, double temp, double barom,
                 Wind w = {0, 0, 0, 0}) {
        s.ChannelIn = {humid, soil, light, water, temp, barom, w.north, w.south, w.west, w.east, 0};
        ProcessData(s, c);
    }
    // Balanced sensors shifted so that WindNS and WindWE come out as given.
    static Wind balance(double ns, double we) { return {1000 + ns, 1000, 1000 + we, 1000}; }

    StationData s;
    Calibration c;
};

TEST_F(Conversion, PercentagesFollowTheMirroredCalibratedSpan) {
    struct Case {
        double raw, percent;
    } cases[] = {
        {5000, 52}, {5427, 0}, {6000, 0}, {4617, 100}, {4000, 100}, {0, 0}, {-5, -5}, {5022, 50},
    };
    for (auto [raw, percent] : cases) {
        convert(raw, 0, 0, 0, 0, 0);
        EXPECT_EQ(s.ChannelIn[SlotHumid], percent) << raw;
        EXPECT_EQ(s.HumidRaw, percent) << raw;
    }
}

TEST_F(Conversion, EachPercentageChannelUsesItsOwnEntries) {
    // light span 0FED..03D2 = 4077..978, water 0336..0017 = 822..23, soil 2000..0024 = 8192..36
    convert(0, 36, 978, 822, 0, 0);
    EXPECT_EQ(s.SoilRaw, 100);
    EXPECT_EQ(s.LightRaw, 100);
    EXPECT_EQ(s.WaterRaw, 0);
    convert(0, 8192, 4077, 23, 0, 0);
    EXPECT_EQ(s.SoilRaw, 0);
    EXPECT_EQ(s.LightRaw, 0);
    EXPECT_EQ(s.WaterRaw, 100);
}

TEST_F(Conversion, OffsetsAndTemperatureTermsAreAddedAfterScalingWithoutLimits) {
    c.Comp = {"5", "-3", "0", "0", "0", "-538", "0", "0"};
    c.TempComp = {"2", "0", "0", "0", "100", "10", "0", "0"};
    s.TempShift = 1.5;
    convert(5427, 8192, 0, 0, 456, 514);
    EXPECT_DOUBLE_EQ(s.HumidRaw, 0 + 5 + 1.5 * 2);
    EXPECT_DOUBLE_EQ(s.SoilRaw, -3);                 // not limited to 0..100
    EXPECT_DOUBLE_EQ(s.TempRaw, 22.8);               // TempComp(4) is never read
    EXPECT_DOUBLE_EQ(s.ChannelIn[SlotBarom], 64.4);  // floor(10 (49.43 + 15)) / 10
}

TEST_F(Conversion, TemperatureToATenthWithTiesToEven) {
    struct Case {
        double raw, celsius;
    } cases[] = {{456, 22.8}, {420, 21}, {457, 22.8}, {459, 23},
                 {1, 0},      {3, 0.2},  {0, 0},      {-20, -20}};
    for (auto [raw, celsius] : cases) {
        convert(0, 0, 0, 0, raw, 0);
        EXPECT_DOUBLE_EQ(s.ChannelIn[SlotTemp], celsius) << raw;
        EXPECT_DOUBLE_EQ(s.TempRaw, celsius) << raw;
    }
    EXPECT_DOUBLE_EQ(fahrenheitTenths(22.8), 73.0);
    EXPECT_DOUBLE_EQ(fahrenheitTenths(21), 69.8);
    EXPECT_DOUBLE_EQ(fahrenheitTenths(-40), -40);
}

TEST_F(Conversion, PressureRoundedDownToATenthAbove950) {
    struct Case {
        double raw, above950, millibars;
    } cases[] = {{514, 49.4, 999.4},
                 {400, -80.9, 0},
                 {0, 0, 0},
                 {-1, -1, 0},
                 {600, 147.7, 1097.7},
                 // hundredths of .05 and above still go down: 56.285... and 58.571...
                 {520, 56.2, 1006.2},
                 {522, 58.5, 1008.5}};
    for (auto [raw, above950, millibars] : cases) {
        convert(0, 0, 0, 0, 0, raw);
        EXPECT_DOUBLE_EQ(s.ChannelIn[SlotBarom], above950) << raw;
        EXPECT_DOUBLE_EQ(s.BaromRaw, millibars) << raw;
    }
}

TEST_F(Conversion, TemperatureCompensationLagsOneSample) {
    c.TempComp[0] = "1";
    c.TempComp[5] = "10";
    convert(5000, 0, 0, 0, 500, 514);  // 25.0 °C; compensated with TempShift 0
    EXPECT_DOUBLE_EQ(s.HumidRaw, 52);
    EXPECT_DOUBLE_EQ(s.ChannelIn[SlotBarom], 49.4);
    EXPECT_NEAR(s.TempShift, 2.1, 1e-12);

    convert(5000, 0, 0, 0, 420, 514);  // 21.0 °C; compensated with the 2.1 of the sample before
    EXPECT_NEAR(s.HumidRaw, 54.1, 1e-12);
    EXPECT_DOUBLE_EQ(s.ChannelIn[SlotBarom], 70.4);  // floor(10 (49.43 + 21)) / 10
    EXPECT_NEAR(s.TempShift, -1.9, 1e-12);

    convert(0, 0, 0, 0, 0, 0);  // no temperature: TempShift from the unchanged input 0
    EXPECT_NEAR(s.TempShift, -22.9, 1e-12);
}

TEST_F(Conversion, WindExampleNorthBalance) {
    convert(0, 0, 0, 0, 0, 0, {520, 500, 500, 500});
    EXPECT_EQ(s.NoWind, 0);
    EXPECT_DOUBLE_EQ(s.WindMagnitude, 20);
    EXPECT_DOUBLE_EQ(s.WindAngle, 0);
    EXPECT_DOUBLE_EQ(s.WindKph, 29.8);
    EXPECT_DOUBLE_EQ(s.WindMph, 18.6);
    EXPECT_DOUBLE_EQ(s.WindNRaw, 18);
    EXPECT_DOUBLE_EQ(s.WindSRaw, 500);
    EXPECT_DOUBLE_EQ(s.WindNS, 18.675);
    EXPECT_DOUBLE_EQ(s.WindWE, 0);
    // The sensor slots themselves stay as they were.
    EXPECT_EQ(s.ChannelIn[SlotWindN], 520);
    EXPECT_EQ(s.ChannelIn[SlotWindE], 500);
}

TEST_F(Conversion, BalanceOffsetsShiftTheBalances) {
    c.Comp[6] = "-20";
    c.Comp[7] = "8";
    convert(0, 0, 0, 0, 0, 0, {520, 500, 500, 500});
    EXPECT_DOUBLE_EQ(s.WindMagnitude, 8);
    EXPECT_DOUBLE_EQ(s.WindAngle, 270);
}

TEST_F(Conversion, WindChillByThe2001Index) {
    convert(0, 0, 0, 0, 200, 0, {520, 500, 500, 500});  // 10.0 °C = 50 °F, 18.6 mph
    EXPECT_NEAR(s.WindChill, 43.87, 0.005);

    struct Case {
        double rawTemp, chill;
    } calm[] = {{456, 73.0}, {200, 50}, {20, 33.8}, {0, 0}};  // below 94.5 °F: the chill is tF
    for (auto [rawTemp, chill] : calm) {
        convert(0, 0, 0, 0, rawTemp, 0, balance(0, 0));
        EXPECT_DOUBLE_EQ(s.WindMph, 0);
        EXPECT_DOUBLE_EQ(s.WindChill, chill) << rawTemp;
    }
    convert(0, 0, 0, 0, 800, 0, balance(0, 0));  // 40 °C = 104 °F: the index lies below tF
    EXPECT_NEAR(s.WindChill, 35.74 + 0.6215 * 104, 1e-9);
}

TEST_F(Conversion, NoWindSkipsTheWindPartAndKeepsTheBalances) {
    convert(0, 0, 0, 0, 0, 0, {520, 500, 500, 500});
    convert(0, 0, 0, 0, 456, 0, {0, 0, 0, 0});
    EXPECT_EQ(s.NoWind, 1);
    EXPECT_EQ(s.WindKph, 0);
    EXPECT_EQ(s.WindMph, 0);
    EXPECT_EQ(s.WindChill, 0);
    EXPECT_EQ(s.WindAngle, 0);
    EXPECT_DOUBLE_EQ(s.WindNS, 18.675);
    EXPECT_DOUBLE_EQ(s.WindWE, 0);
    EXPECT_DOUBLE_EQ(s.WindMagnitude, 20);
    EXPECT_DOUBLE_EQ(s.WindNRaw, 18);
}

TEST_F(Conversion, AllChannelsZeroLeaveTheValuesUntouched) {
    convert(0, 0, 0, 0, 0, 0);
    for (int slot = 0; slot <= SlotFlags; ++slot)
        EXPECT_EQ(s.ChannelIn[slot], 0) << slot;
    EXPECT_EQ(s.BaromRaw, 0);
    EXPECT_EQ(s.NoWind, 1);
}

TEST_F(Conversion, DirectionIsTheBearingOfTheStrongerSide) {
    struct Case {
        double ns, we, angle;
    } cases[] = {
        {10, 0, 0},     {10, -10, 45}, {0, -10, 90},  {-10, -10, 135}, {-10, 0, 180},
        {-10, 10, 225}, {0, 10, 270},  {10, 10, 315}, {0, 0, 0},       {3, -1, 18.434948822922},
    };
    for (auto [ns, we, angle] : cases) {
        convert(0, 0, 0, 0, 0, 0, balance(ns, we));
        EXPECT_NEAR(s.WindAngle, angle, 1e-9) << ns << ", " << we;
        EXPECT_GE(s.WindAngle, 0);
        EXPECT_LT(s.WindAngle, 360);
        EXPECT_FALSE(std::signbit(s.WindAngle));
    }
}

TEST_F(Conversion, ABearingJustWestOfNorthStaysBelow360) {
    c.Comp[7] = "0.000000000000001";
    convert(0, 0, 0, 0, 0, 0, balance(2000, 0));
    EXPECT_GE(s.WindAngle, 0);
    EXPECT_LT(s.WindAngle, 360);
}

TEST_F(Conversion, AVectorLongerThan2000HasNoSpeedButADirection) {
    convert(0, 0, 0, 0, 0, 0, balance(1500, 1500));
    EXPECT_EQ(s.WindMagnitude, 0);
    EXPECT_EQ(s.WindKph, 0);
    EXPECT_EQ(s.WindMph, 0);
    EXPECT_EQ(s.WindNRaw, 0);
    EXPECT_NEAR(s.WindAngle, 315, 1e-9);
}

TEST_F(Conversion, BalancesBeyond3276AreLimitedKeepingTheirSign) {
    const double rescaled = 5 * (1.494 * 3276) / 8;
    struct Case {
        Wind wind;
        double ns, we, angle;
    } cases[] = {
        {{4000, 100, 500, 500}, rescaled, 0, 0},
        {{100, 4000, 500, 500}, -rescaled, 0, 180},
        {{500, 500, 100, 4000}, 0, -rescaled, 90},
        {{500, 500, 4000, 100}, 0, rescaled, 270},
        {{3776, 500, 500, 500}, 5 * (1.494 * 3276) / 8, 0, 0},
    };
    for (const auto& k : cases) {
        convert(0, 0, 0, 0, 0, 0, k.wind);
        EXPECT_DOUBLE_EQ(s.WindNS, k.ns) << k.wind.north << "/" << k.wind.south;
        EXPECT_DOUBLE_EQ(s.WindWE, k.we) << k.wind.west << "/" << k.wind.east;
        EXPECT_NEAR(s.WindAngle, k.angle, 1e-9);
        EXPECT_EQ(s.WindMagnitude, 0);  // 3276 is beyond 2000
    }
    convert(0, 0, 0, 0, 0, 0, {3775, 500, 500, 500});  // 3275: inside the limit
    EXPECT_DOUBLE_EQ(s.WindNS, 5 * (1.494 * 3275) / 8);
}

TEST_F(Conversion, AMissingSpanOrDivisorGivesThatChannel0) {
    c.Max[0] = "1209";  // equal to Min(0)
    c.Max[2] = "";
    c.Min[2] = "XY";
    c.Comp[0] = "5";
    c.Min[4] = "0";
    c.Min[5] = "";
    convert(5000, 5000, 2000, 100, 456, 514, {520, 500, 500, 500});
    EXPECT_EQ(s.HumidRaw, 0);
    EXPECT_EQ(s.SoilRaw, 39);  // the other channels convert as usual
    EXPECT_EQ(s.LightRaw, 0);
    EXPECT_EQ(s.TempRaw, 0);
    EXPECT_EQ(s.ChannelIn[SlotBarom], 0);
    EXPECT_EQ(s.BaromRaw, 0);
    for (double v : {s.WindChill, s.TempShift, s.WindKph, s.WindNS})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(s.WindChill,
                35.74 + 0.6215 * 32 - 35.75 * std::pow(18.6, 0.16) +
                    0.4275 * std::pow(18.6, 0.16) * 32,
                1e-9);  // 0 °C is 32 °F
}

TEST_F(Conversion, ReversedSpanStaysFinite) {
    c.Max[1] = "0024";
    c.Min[1] = "2000";
    convert(0, 500, 0, 0, 0, 0);
    EXPECT_TRUE(std::isfinite(s.SoilRaw));
}

}  // namespace
}  // namespace nimbrel
