// The in-memory history the page reads without an archive: intervals of the polls' displayed
// values with the wind as vectors, its bound, the pages and buckets of its rows and its
// summaries.
#include "service/history_source.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbrel {
namespace {

Readings windOf(double kph, double degrees) {
    Readings r{};
    for (const ReadingColumn& c : ReadingColumns)
        r.*c.value = std::nan("");
    r.wind_kph = kph;
    r.wind_direction_deg = degrees;
    r.rain_flag = 0;
    return r;
}

TEST(PollMeans, DirectionIsTheMeanOfTheWindVectors) {
    struct Case {
        std::vector<std::pair<double, double>> polls;  // kph, degrees
        double direction;
    } cases[] = {
        {{{10, 350}, {10, 10}}, 0},      // across north, not 180
        {{{10, 90}, {30, 180}}, 161.6},  // the stronger wind weighs more
        {{{0, 270}, {0, 270}}, 270},     // a calm keeps the vane's direction
        {{{5, 45}}, 45},
    };
    for (const Case& c : cases) {
        PollMeans m;
        for (auto [kph, deg] : c.polls)
            m.add(windOf(kph, deg));
        const HistoryRow row = m.row(60, 60);
        EXPECT_NEAR(std::fmod(row.readings.wind_direction_deg + 360, 360), c.direction, 0.05)
            << c.polls.size() << " polls, first " << c.polls[0].second;
    }
}

TEST(PollMeans, MeansOfTheValuesGivenRainWhenAnyAndTheHighestSpeedAsGust) {
    PollMeans m;
    Readings a = windOf(12, 90), b = windOf(30, 90), c = windOf(3, 90);
    a.temperature_c = 20;
    b.temperature_c = 21;  // c has none: NaN is left out, not taken as 0
    b.rain_flag = 1;
    for (const Readings& r : {a, b, c})
        m.add(r);
    const HistoryRow row = m.row(120, 60);
    EXPECT_EQ(row.polls, 3);
    EXPECT_DOUBLE_EQ(row.readings.temperature_c, 20.5);
    EXPECT_DOUBLE_EQ(row.readings.wind_kph, 15);
    EXPECT_DOUBLE_EQ(row.readings.rain_flag, 1);
    EXPECT_DOUBLE_EQ(row.wind_gust_kph, 30);
    EXPECT_TRUE(std::isnan(row.readings.humidity_pct));
}

TEST(MemoryHistory, OneRowPerIntervalTheNewestKeptUpToItsBound) {
    MemoryHistory h(60, 3);
    // Polls from 00:00:00 to 00:04:59, one a second: the minutes end at 60, 120, ... 300.
    for (std::int64_t t = 0; t < 300; ++t)
        h.add(windOf(static_cast<double>(t / 60), 0), t);
    EXPECT_EQ(h.size(), 3u);  // four minutes closed, the first dropped; the fifth still open
    HistoryPage all = h.rows(0, 1000, 10, 0);
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows[0].time, 120);
    EXPECT_EQ(all.rows[0].polls, 60);
    EXPECT_DOUBLE_EQ(all.rows[0].readings.wind_kph, 1);
    EXPECT_EQ(all.rows[2].time, 240);
    EXPECT_FALSE(all.next);

    // A clock set back: the rows stay in time order, the one past it dropped.
    h.addRow(HistoryRow{200, 60, 1, windOf(9, 0), 9});
    all = h.rows(0, 1000, 10, 0);
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows.back().time, 200);
}

TEST(MemoryHistory, PagesEndAtTheLimitAndBucketsAtTheirStep) {
    MemoryHistory h(60, 1000);
    for (int i = 1; i <= 10; ++i)
        h.addRow(HistoryRow{60 * i, 60, 1, windOf(i, 0), static_cast<double>(i)});
    // Both edges of the range are in it.
    HistoryPage p = h.rows(120, 300, 2, 0);
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0].time, 120);
    ASSERT_TRUE(p.next);
    EXPECT_EQ(*p.next, 240);
    p = h.rows(*p.next, 300, 2, 0);
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[1].time, 300);
    EXPECT_FALSE(p.next);
    EXPECT_EQ(h.rows(120, 300, 3, 0).rows.size(), 3u);
    EXPECT_TRUE(h.rows(120, 300, 3, 0).next);
    EXPECT_FALSE(h.rows(120, 300, 4, 0).next);

    // Buckets of 5 minutes: (0, 300] and (300, 600], each timed at its last row.
    p = h.rows(0, 600, 10, 300);
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0].time, 300);
    EXPECT_DOUBLE_EQ(p.rows[0].readings.wind_kph, 3);
    EXPECT_DOUBLE_EQ(p.rows[0].wind_gust_kph, 5);
    EXPECT_EQ(p.rows[0].polls, 5);
    EXPECT_EQ(p.rows[1].time, 600);
    // A bucket left out by the limit is where the next page starts.
    p = h.rows(0, 600, 1, 300);
    ASSERT_EQ(p.rows.size(), 1u);
    ASSERT_TRUE(p.next);
    EXPECT_EQ(*p.next, 360);
}

TEST(MemoryHistory, SummaryTakesTheRowsAfterItsStartUpToItsEnd) {
    MemoryHistory h(60, 1000);
    for (int i = 0; i <= 4; ++i)
        h.addRow(HistoryRow{60 * i, 60, 1, windOf(10 - i, 0), 10.0 - i});
    const auto s = h.summary(0, 180);  // 60, 120, 180
    const HistorySummary* wind = nullptr;
    for (const HistorySummary& r : s)
        if (r.reading == "wind_kph") wind = &r;
    ASSERT_TRUE(wind);
    EXPECT_EQ(wind->count, 3);
    EXPECT_DOUBLE_EQ(wind->max, 9);
    EXPECT_EQ(wind->max_time, 60);
    EXPECT_DOUBLE_EQ(wind->min, 7);
    EXPECT_EQ(wind->min_time, 180);
    EXPECT_DOUBLE_EQ(wind->mean, 8);
    for (const HistorySummary& r : s)
        EXPECT_NE(r.reading, "temperature_c");  // no values: left out
}

}  // namespace
}  // namespace nimbrel
