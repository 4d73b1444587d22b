// Interval records from samples: the mean wind direction against worked answers, the means, the
// gust, the rain's share and flag, the intervals' edges on the fake clock, and the hour that
// the end of summer time repeats getting intervals of its own.
#include "platform/clock.h"
#include "station/interval.h"
#include "station/sample.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

Sample sampleAt(std::int64_t utc) {
    Sample s;
    s.values.fill(NAN);
    s.time = zonedTime(utc);
    return s;
}

Sample windAt(std::int64_t utc, double direction, double kph) {
    Sample s = sampleAt(utc);
    s.values[ChWindDirection] = direction;
    s.values[ChWindKph] = kph;
    return s;
}

struct Wind {
    int polls;
    double direction, kph;
};

double meanDirection(std::initializer_list<Wind> winds) {
    IntervalSums sums;
    std::int64_t t = 0;
    for (const Wind& w : winds)
        for (int i = 0; i < w.polls; ++i)
            sums.add(windAt(t++, w.direction, w.kph));
    return sums.record(60, 60)[ChWindDirection];
}

TEST(IntervalRecord, TheMeanDirectionIsTheMeanOfTheWindVectors) {
    struct Case {
        std::initializer_list<Wind> winds;
        double mean;
    } cases[] = {
        {{{10, 90, 5}}, 90},
        {{{10, 45, 5}, {10, 135, 5}}, 90},
        {{{3, 180, 5}, {1, 90, 5}}, 161.57},
        {{{1, 350, 5}, {1, 10, 5}}, 0},       // across north, not 180
        {{{1, 270, 10}, {3, 0, 1}}, 286.70},  // the faster wind weighs more: atan2(-10, 3)
        {{{1, 0, 0}, {1, 90, 0}}, 45},        // a calm: the vane's own directions
        {{{1, 123.4, 7}}, 123.4},             // one poll: its own value
    };
    for (const Case& c : cases)
        EXPECT_NEAR(meanDirection(c.winds), c.mean, 0.005);
}

TEST(IntervalRecord, HoldsTheMeansTheGustTheRainAndThePolls) {
    IntervalSums sums;
    const double kph[] = {10, 30, 20, NAN};
    const double rain[] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        Sample s = sampleAt(1000 + i);
        s.values[ChTemperatureC] = 20 + i;
        s.values[ChWindKph] = kph[i];
        s.values[ChRainFlag] = rain[i];
        s.values[ChWindRun] = 0.5 * i;
        sums.add(s);
    }
    const IntervalRecord r = sums.record(1020, 60);
    EXPECT_EQ(r.polls, 4);
    EXPECT_EQ(r.end, 1020);
    EXPECT_EQ(r.interval_s, 60);
    EXPECT_EQ(r.first, 1000);
    EXPECT_EQ(r.last, 1003);
    EXPECT_EQ(r[ChTemperatureC], 21.5);
    EXPECT_EQ(r[ChWindKph], 20);  // of the polls that gave a number
    EXPECT_EQ(r[ChWindGust], 30);
    EXPECT_EQ(r[ChRainFlag], 1);
    EXPECT_EQ(r.rainShare, 0.25);
    EXPECT_EQ(r[ChWindRun], 1.5);  // a running total: its last value
    EXPECT_TRUE(std::isnan(r[ChSoil]));
}

TEST(IntervalAggregator, ClosesAnIntervalWithTheFirstSampleOfTheNext) {
    FakeClock clock;
    clock.setUtc(1783000000);  // 2026-07-02 13:46:40 UTC
    IntervalAggregator agg(60);
    std::vector<IntervalRecord> records;
    for (int i = 0; i < 25; ++i) {  // every 10 s for 250 s
        Sample s = sampleAt(clock.zonedNow().utc);
        s.values[ChTemperatureC] = i;
        if (auto r = agg.add(s)) records.push_back(*r);
        clock.advance(10);
    }
    if (auto r = agg.close()) records.push_back(*r);
    EXPECT_FALSE(agg.close());
    ASSERT_EQ(records.size(), 5u);
    // 13:46:40 .. 13:46:50 end at 13:47:00; then 6 polls a minute; the last two at 13:50:40, :50.
    const long polls[] = {2, 6, 6, 6, 5};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].end, 1783000020 + 60 * static_cast<std::int64_t>(i)) << i;
        EXPECT_EQ(records[i].end % 60, 0);
        EXPECT_EQ(records[i].polls, polls[i]) << i;
        EXPECT_GE(records[i].first, records[i].end - 60);
        EXPECT_LT(records[i].last, records[i].end);
    }
    EXPECT_EQ(records[0][ChTemperatureC], 0.5);
    EXPECT_EQ(records[1][ChTemperatureC], 4.5);
}

TEST(IntervalAggregator, APollOnTheMinuteOpensTheNextInterval) {
    IntervalAggregator agg(60);
    EXPECT_FALSE(agg.add(sampleAt(59)));
    const auto r = agg.add(sampleAt(60));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->end, 60);
    EXPECT_EQ(r->polls, 1);
    EXPECT_EQ(agg.endOf(60), 120);
    EXPECT_EQ(agg.endOf(-1), 0);
}

TEST(IntervalAggregator, TheRepeatedHourGetsIntervalsOfItsOwn) {
    const char* old = std::getenv("TZ");
    const std::string before = old ? old : "";
    useTimeZone("Europe/London");
    FakeClock clock;
    const std::int64_t change = 1792890000;  // 2026-10-25 01:00 UTC: 02:00 BST becomes 01:00 GMT
    clock.setUtc(change - 3600);             // 01:00 BST
    IntervalAggregator agg(600);
    std::vector<IntervalRecord> records;
    std::vector<bool> folds;
    for (int i = 0; i < 2 * 120; ++i) {  // two hours of polls every 30 s
        const Sample s = sampleAt(clock.zonedNow().utc);
        if (auto r = agg.add(s)) {
            records.push_back(*r);
            folds.push_back(zonedTime(r->first).fold);
        }
        clock.advance(30);
    }
    if (auto r = agg.close()) {
        records.push_back(*r);
        folds.push_back(zonedTime(r->first).fold);
    }
    ASSERT_EQ(records.size(), 12u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].polls, 20) << i;
        EXPECT_EQ(records[i].end, change - 3600 + 600 * static_cast<std::int64_t>(i + 1)) << i;
        // The first six are the hour 01:00 to 02:00 BST, the next six the same wall-clock hour
        // again in GMT.
        EXPECT_EQ(folds[i], i >= 6) << i;
        EXPECT_EQ(zonedTime(records[i].first).local.hour, 1) << i;
    }
    useTimeZone(before);
}

}  // namespace
}  // namespace nimbrel
