// The derived readings against the tables the weather services publish, and the day's totals
// and the pressure's 3-hour change from polls fed without a clock.
#include "station/weather_formulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace nimbrel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The NWS heat index chart (National Weather Service, "Heat Index" chart of temperature in °F
// against relative humidity, as printed on weather.gov): every cell must come within 1 °F. The
// chart rests on Steadman's tables, the regression on the chart, so a cell is met to within the
// regression's error, not exactly.
TEST(HeatIndex, MeetsTheNwsChartWithinOneDegree) {
    struct Case {
        double f, rh, chart;
    } cases[] = {
        {90, 60, 100},
        {80, 40, 80},
        {100, 55, 124},
        {80, 60, 82},
        {86, 40, 85},
        {88, 65, 98},
        {90, 45, 93},
        {90, 70, 106},
        {92, 50, 99},
        {94, 75, 124},
        {96, 65, 121},
        {98, 40, 105},
        {102, 45, 119},
        {104, 50, 131},
        {110, 40, 136},
        // The cells where the high-humidity adjustment applies (above 85 %, 80 to 87 °F).
        {84, 95, 100},
        {86, 90, 105},
        {80, 100, 87},
        {86, 100, 112},
        {84, 90, 98},
        // Where the simple form averaged with the temperature stays below 80 °F.
        {80, 45, 80},
        {82, 40, 81},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(heatIndexF(c.f, c.rh), c.chart, 1.0) << c.f << " °F at " << c.rh << " %";
}

// The chart has no cell below 40 %, nor one that shows which branch the NWS procedure takes:
// these values are reckoned by hand from the NWS's published procedure (the heat index
// equation page of the Weather Prediction Center) and pin each branch to a hundredth.
TEST(HeatIndex, FollowsEachBranchOfTheNwsProcedure) {
    struct Case {
        double f, rh, hi;
        const char* branch;
    } cases[] = {
        {79.9, 90, 79.9, "below 80 °F: the temperature"},
        {80, 10, 79.085, "simple form averaged with T, below 80"},
        {81, 20, 79.2083, "average 80.37: the regression, no adjustment"},
        {95, 10, 89.4496, "low humidity: 0.75 subtracted"},
        {100, 5, 92.5040, "low humidity: 2 sqrt(12/17) subtracted"},
        {81, 90, 89.0792, "high humidity: 0.6 added"},
        {87, 90, 109.1832, "87 °F: no high-humidity adjustment"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(heatIndexF(c.f, c.rh), c.hi, 0.01) << c.branch;
}

TEST(HeatIndex, InCelsiusIsTheTemperatureBelow80F) {
    EXPECT_EQ(heatIndexC(26.6, 95), 26.6);
    EXPECT_EQ(heatIndexC(-5, 50), -5);
    // 90 °F at 60 % gives 100 °F on the chart: 32.22 °C gives 37.6 °C (99.7 °F reckoned).
    EXPECT_NEAR(heatIndexC(32.2222, 60), 37.599, 0.01);
    // 26.7 °C is 80.06 °F: the NWS procedure starts there, not the temperature itself.
    EXPECT_NE(heatIndexC(26.7, 95), 26.7);
    EXPECT_TRUE(std::isnan(heatIndexC(30, NaN)));
    EXPECT_TRUE(std::isnan(heatIndexC(NaN, 50)));
}

// Dew point tables over water: the cells reckoned by hand from the saturation vapour pressure
// over water of Hardy (1998, the ITS-90 formulation that psychrometric tables are built on),
// rounded to the tenth the tables print; the Magnus form must meet them within 0.1 °C.
TEST(DewPoint, MeetsTheDewPointTablesWithinATenth) {
    struct Case {
        double c, rh, table;
    } cases[] = {
        {20, 50, 9.3},  {25, 60, 16.7}, {30, 80, 26.2}, {10, 70, 4.8},    {0, 50, -9.2},
        {35, 40, 19.4}, {15, 90, 13.4}, {40, 20, 12.8}, {-10, 80, -12.8}, {5, 30, -11.1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(dewPointC(c.c, c.rh), c.table, 0.1) << c.c << " °C at " << c.rh << " %";
}

TEST(DewPoint, IsTheTemperatureAtSaturationAndNoneOutsideTheHumidityRange) {
    EXPECT_NEAR(dewPointC(20, 100), 20, 1e-9);
    EXPECT_NEAR(dewPointC(-15, 100), -15, 1e-9);
    for (double rh : {0.0, -1.0, 100.5, NaN})
        EXPECT_TRUE(std::isnan(dewPointC(20, rh))) << rh;
    EXPECT_TRUE(std::isnan(dewPointC(NaN, 50)));
}

// The Bureau of Meteorology's apparent temperature (bom.gov.au, "Thermal Comfort observations",
// the approximation without radiation): the cells reckoned by hand from its published formula,
// AT = Ta + 0.33 e - 0.70 ws - 4.00 with e = rh/100 x 6.105 exp(17.27 Ta / (237.7 + Ta)), the
// wind given here in km/h as the station holds it (36 km/h is 10 m/s).
TEST(ApparentTemperature, MeetsTheBureauOfMeteorologyFormula) {
    struct Case {
        double c, rh, kph, at;
    } cases[] = {
        {30, 50, 0, 32.98}, {20, 40, 10, 17.13}, {10, 60, 20, 4.54}, {0, 80, 30, -8.22},
        {35, 20, 5, 33.72}, {25, 70, 15, 25.38}, {15, 50, 36, 6.81}, {-5, 90, 20, -11.64},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(apparentTemperatureC(c.c, c.rh, c.kph), c.at, 0.01)
            << c.c << " °C, " << c.rh << " %, " << c.kph << " km/h";
    // 30 °C at 50 %: e = 0.5 x 6.105 exp(518.1 / 267.7) = 21.15 hPa.
    EXPECT_NEAR(vapourPressureHpa(30, 50), 21.15, 0.01);
    EXPECT_TRUE(std::isnan(apparentTemperatureC(20, 50, NaN)));
}

// Environment Canada's humidex: its own worked examples (Meteorological Service of Canada,
// "Humidex": 30 °C with a dew point of 15 °C gives 34; with a dew point of 25 °C, 42), then
// cells reckoned by hand from its published formula to a tenth.
TEST(Humidex, MeetsEnvironmentCanadasExamples) {
    EXPECT_NEAR(humidex(30, 15), 34, 0.5);
    EXPECT_NEAR(humidex(30, 25), 42, 0.5);
    struct Case {
        double c, dew, hx;
    } cases[] = {
        {30, 21, 38.42}, {25, 20, 32.57}, {35, 25, 47.34}, {40, 30, 58.59}, {20, 10, 21.28},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(humidex(c.c, c.dew), c.hx, 0.01) << c.c << " °C, dew point " << c.dew;
    // At a dew point of 6.95 °C the vapour pressure is 10 hPa: the humidex is the temperature.
    EXPECT_NEAR(humidex(22, 6.95), 22, 0.02);
}

// The UK Met Office's terms for the 3-hour change, banded on the change rounded to a tenth:
// both sides of every edge, rising and falling.
TEST(PressureTendency, BandsTheRoundedChangeAtEveryEdge) {
    struct Case {
        double change;
        const char* rising;
        const char* falling;
    } cases[] = {
        {0, "steady", "steady"},
        {0.04, "steady", "steady"},
        {0.05, "rising slowly", "falling slowly"},
        {0.1, "rising slowly", "falling slowly"},
        {1.5, "rising slowly", "falling slowly"},
        {1.54, "rising slowly", "falling slowly"},
        {1.55, "rising", "falling"},
        {1.6, "rising", "falling"},
        {3.5, "rising", "falling"},
        {3.549, "rising", "falling"},
        {3.55, "rising quickly", "falling quickly"},
        {3.6, "rising quickly", "falling quickly"},
        {6.0, "rising quickly", "falling quickly"},
        {6.049, "rising quickly", "falling quickly"},
        {6.05, "rising very rapidly", "falling very rapidly"},
        {6.1, "rising very rapidly", "falling very rapidly"},
        {40, "rising very rapidly", "falling very rapidly"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(pressureTendencyText(c.change)), c.rising) << c.change;
        EXPECT_EQ(std::string(pressureTendencyText(-c.change)), c.falling) << -c.change;
    }
    EXPECT_TRUE(pressureTendencyText(NaN).empty());
}

TEST(PressureTendency, RoundsADifferenceOfShownPressuresAsItReads) {
    // Differences of readings whose binary forms fall short of the half tenth they read as.
    struct Case {
        double now, before;
        long long tenths;
    } cases[] = {
        {1013.2, 1011.65, 16}, {1011.65, 1013.2, -16}, {1000.05, 1000.0, 1},
        {1006.05, 1000.0, 61}, {1000.0, 1006.05, -61}, {1013.24, 1013.2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tendencyTenths(c.now - c.before), c.tenths) << c.now << " - " << c.before;
}

LocalTime on(int day) {
    return LocalTime{2026, 7, day, 12, 0, 0};
}

TEST(DailyTotal, AddsEachPollsValueOverTheSpanJustEnded) {
    DailyTotal run = windRunKm();
    run.feed(100, on(1), 50);  // the first poll starts the span only
    EXPECT_EQ(run.total(), 0);
    for (int s = 1; s <= 10; ++s)
        run.feed(100 + s, on(1), 36);  // 36 km/h is 10 m/s: 10 m a second
    EXPECT_NEAR(run.total(), 0.1, 1e-12);
    run.feed(130, on(1), 72);  // a 20-second span at the new poll's speed
    EXPECT_NEAR(run.total(), 0.5, 1e-12);

    DailyTotal rain = rainMinutes();
    rain.feed(0, on(1), 0);
    rain.feed(30, on(1), 1);
    rain.feed(60, on(1), 1);
    rain.feed(90, on(1), 0);
    rain.feed(135, on(1), 1);
    EXPECT_NEAR(rain.total(), 1.75, 1e-12);
}

TEST(DailyTotal, StartsAtZeroOnANewLocalDate) {
    DailyTotal rain = rainMinutes();
    rain.feed(0, on(1), 1);
    rain.feed(60, on(1), 1);
    EXPECT_NEAR(rain.total(), 1, 1e-12);
    rain.feed(61, on(2), 1);  // the span across midnight counts for neither day
    EXPECT_EQ(rain.total(), 0);
    rain.feed(121, on(2), 1);
    EXPECT_NEAR(rain.total(), 1, 1e-12);
    rain.feed(181, LocalTime{2026, 8, 2, 0, 0, 1}, 1);  // same day of another month
    EXPECT_EQ(rain.total(), 0);
}

TEST(DailyTotal, CountsNothingAcrossAGapAStopOrAMissingValue) {
    DailyTotal run = windRunKm();
    run.feed(0, on(1), 36);
    run.feed(60, on(1), 36);  // a span of the longest length still counts
    EXPECT_NEAR(run.total(), 0.6, 1e-12);
    run.feed(60 + 3600, on(1), 36);  // polling stopped for an hour: not an hour of wind
    EXPECT_NEAR(run.total(), 0.6, 1e-12);
    run.feed(3670, on(1), NaN);  // no reading: nothing for its span
    run.feed(3680, on(1), 36);
    EXPECT_NEAR(run.total(), 0.7, 1e-12);
    run.interrupt();
    run.feed(3690, on(1), 36);  // the first poll after Run only starts a span
    EXPECT_NEAR(run.total(), 0.7, 1e-12);
    run.feed(3600, on(1), 36);  // steady seconds running backwards
    EXPECT_NEAR(run.total(), 0.7, 1e-12);
    run.feed(3610, on(1), 36);
    EXPECT_NEAR(run.total(), 0.8, 1e-12);
}

TEST(PressureHistory, HasNoChangeUntilThreeHoursOfSamples) {
    PressureHistory h;
    EXPECT_TRUE(std::isnan(h.changeMb()));
    for (int s = 0; s < 3 * 3600; s += 30)
        h.add(1000 + s, 1010 + s / 3600.0);
    EXPECT_TRUE(std::isnan(h.changeMb()));  // 2 h 59 min 30 s of samples
    h.add(1000 + 3 * 3600, 1013.0);
    EXPECT_NEAR(h.changeMb(), 3.0, 1e-9);
    EXPECT_EQ(pressureTendencyText(h.changeMb()), TendencyRising);
}

TEST(PressureHistory, TakesTheKeptSampleNearestToThreeHoursAgo) {
    PressureHistory h;
    // One sample a minute at whole minutes, pressure 1000 + minutes / 100.
    for (int m = 0; m <= 240; ++m)
        h.add(60.0 * m, 1000 + m / 100.0);
    // Now 4 h: three hours ago is minute 60.
    EXPECT_NEAR(h.changeMb(), 1.8, 1e-9);
    // 4 h 0 min 40 s: minute 61 (20 s after the mark) is nearer than minute 60 (40 s before).
    h.add(60.0 * 240 + 40, 1003.0);
    EXPECT_NEAR(h.changeMb(), 1003.0 - 1000.61, 1e-9);
    // 4 h 0 min 20 s would take minute 60 again (20 s before against 40 s after).
    PressureHistory g;
    for (int m = 0; m <= 240; ++m)
        g.add(60.0 * m, 1000 + m / 100.0);
    g.add(60.0 * 240 + 20, 1003.0);
    EXPECT_NEAR(g.changeMb(), 1003.0 - 1000.60, 1e-9);
    // Halfway between two kept samples the older one stands.
    g.add(60.0 * 240 + 30, 1003.0);
    EXPECT_NEAR(g.changeMb(), 1003.0 - 1000.60, 1e-9);
}

TEST(PressureHistory, HasNoChangeWhenPollingStoppedAcrossTheMark) {
    PressureHistory h;
    for (int m = 0; m <= 60; ++m)
        h.add(60.0 * m, 1000);
    // Polling stopped from 1 h to 3 h 20 min; at 4 h the mark (1 h) is 0 s from a sample.
    for (int m = 200; m <= 240; ++m)
        h.add(60.0 * m, 1004);
    EXPECT_NEAR(h.changeMb(), 4, 1e-9);
    // At 4 h 10 min the mark lies at 1 h 10 min: 10 min from the last sample before the stop.
    h.add(60.0 * 250, 1004);
    EXPECT_NEAR(h.changeMb(), 4, 1e-9);
    // A minute later the nearest sample is 11 min away: no 3-hour change.
    h.add(60.0 * 251, 1004);
    EXPECT_TRUE(std::isnan(h.changeMb()));
}

TEST(PressureHistory, StartsAfreshWhenTheSecondsRunBackwards) {
    PressureHistory h;
    for (int m = 0; m <= 180; ++m)
        h.add(60.0 * m, 1000);
    EXPECT_NEAR(h.changeMb(), 0, 1e-9);
    h.add(5, 1001);
    EXPECT_TRUE(std::isnan(h.changeMb()));
    h.add(7, NaN);  // a poll without a pressure is not kept
    for (int m = 1; m <= 180; ++m)
        h.add(5 + 60.0 * m, 1002);
    EXPECT_NEAR(h.changeMb(), 1, 1e-9);
}

}  // namespace
}  // namespace nimbrel
