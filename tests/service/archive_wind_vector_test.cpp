// The mean wind direction against directions worked out by hand: of a day's rows as the
// archive's day summary gives it back from a real SQLite file, and of an interval's polls. The
// archive's own check recounts with the same arithmetic, so only known answers catch it wrong.
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

struct Winds {
    const char* what;
    std::vector<double> directions;  // one poll or row each, all at the same speed
    double mean;
};

const Winds Cases[] = {
    {"ten from the east", std::vector<double>(10, 90), 90},
    {"ten north-east and ten south-east",
     [] {
         std::vector<double> d(10, 45);
         d.insert(d.end(), 10, 135);
         return d;
     }(),
     90},
    {"three from the south and one from the east", {180, 180, 180, 90}, 161.565051177},
    {"across north", {350, 10}, 0},
    {"ten from the west", std::vector<double>(10, 270), 270},
};

// The direction `mean` stands for, 0 and 360 being one.
double angleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

TEST(ArchiveWindVector, TheDaySummaryMeanIsTheDirectionOfTheSummedWinds) {
    test::ScratchFolder folder;
    const std::int64_t noon = 1057406400;  // 2003-07-05 12:00 UTC: one local day anywhere
    for (const Winds& c : Cases) {
        const std::string path =
            (folder.path() / ("winds-" + std::to_string(&c - Cases) + ".sqlite")).string();
        {
            Archive a(path, Archive::Mode::Write);
            std::int64_t t = noon;
            for (double direction : c.directions) {
                ArchiveRow r;
                r.time = t;
                r.interval_s = 60;
                r.polls = 1;
                r.wind_kph = 12;
                r.wind_direction_deg = direction;
                r.source = "live";
                ASSERT_TRUE(a.add(r)) << c.what;
                t += 60;
            }
        }
        Archive a(path, Archive::Mode::Read);
        const auto days = a.summaries(SummaryPeriod::Day);
        auto wind = std::find_if(days.begin(), days.end(), [](const ArchiveSummary& s) {
            return s.reading == std::string("wind_direction_deg");
        });
        ASSERT_NE(wind, days.end()) << c.what;
        EXPECT_EQ(wind->count, static_cast<std::int64_t>(c.directions.size())) << c.what;
        EXPECT_LT(angleBetween(wind->mean, c.mean), 0.01) << c.what << ": " << wind->mean;
        EXPECT_TRUE(a.check().ok()) << c.what;
    }
}

TEST(ArchiveWindVector, AnIntervalMeanIsTheDirectionOfItsSummedWinds) {
    for (const Winds& c : Cases) {
        IntervalMeans means;
        for (double direction : c.directions) {
            ArchiveRow poll;
            poll.wind_kph = 12;
            poll.wind_direction_deg = direction;
            means.add(poll);
        }
        const ArchiveRow row = means.row(0, 60, "live");
        EXPECT_LT(angleBetween(row.wind_direction_deg, c.mean), 0.01)
            << c.what << ": " << row.wind_direction_deg;
        // In a calm the vane's own directions give the mean.
        IntervalMeans calm;
        for (double direction : c.directions) {
            ArchiveRow poll;
            poll.wind_kph = 0;
            poll.wind_direction_deg = direction;
            calm.add(poll);
        }
        EXPECT_LT(angleBetween(calm.row(0, 60, "live").wind_direction_deg, c.mean), 0.01)
            << c.what << " in a calm";
    }
}

}  // namespace
}  // namespace nimbrel
