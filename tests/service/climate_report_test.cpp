// The climatological summaries of a small archive of fixed rows, compared byte for byte with the
// reports kept in the tree; the names of the reports, the months with rows and the compass.
#include "logdata/export_time.h"
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "service/climate_report.h"
#include "support/settings_test_fixture.h"
#include "support/zone_scope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nimbrel {
namespace {

using test::ZoneScope;

const std::string DataDir = std::string(NIMBREL_SOURCE_DIR) + "/tests/service/data/";

struct Fixed {
    int month, day, hour;
    double temp, rain, wind, gust, direction;
};

// Six-hourly rows (each of 360 minutes) on four days of March 2026 and one of April, in UTC:
//   1 Mar: 2, 6, 10, 6 °C; rain in two rows; wind 10 to 30 from the west, gust 40 at 15:00
//   2 Mar: 20 to 26 °C; no rain; wind 5 from the east, gust 12 first at 09:00
//   3 Mar: -3 to 1 °C; no rain flag at all; calm (no direction), gust 0 at 03:00
//  15 Mar: one row at 12:00 without a temperature, wind 12 from the NE without a gust, rain
//  10 Apr: 15 °C all day, wind 4 from the north, no gust
const Fixed Rows[] = {
    {3, 1, 3, 2, 0, 10, 15, 270},     {3, 1, 9, 6, 1, 20, 25, 270},  {3, 1, 15, 10, 1, 30, 40, 270},
    {3, 1, 21, 6, 0, 20, 30, 270},    {3, 2, 3, 20, 0, 5, 8, 90},    {3, 2, 9, 22, 0, 5, 12, 90},
    {3, 2, 15, 26, 0, 5, 12, 90},     {3, 2, 21, 24, 0, 5, 9, 90},   {3, 3, 3, -3, NAN, 0, 0, 180},
    {3, 3, 9, -1, NAN, 0, 0, 180},    {3, 3, 15, 1, NAN, 0, 0, 180}, {3, 3, 21, -1, NAN, 0, 0, 180},
    {3, 15, 12, NAN, 1, 12, NAN, 45}, {4, 10, 3, 15, 0, 4, NAN, 0},  {4, 10, 9, 15, 0, 4, NAN, 0},
    {4, 10, 15, 15, 0, 4, NAN, 0},    {4, 10, 21, 15, 0, 4, NAN, 0},
};

class ClimateReport : public ::testing::Test {
  protected:
    void SetUp() override {
        Archive archive("a.sqlite", Archive::Mode::Write);
        archive.begin();
        for (const Fixed& f : Rows) {
            ArchiveRow r;
            r.time = daysFromCivil(2026, f.month, f.day) * SecondsPerDay + f.hour * 3600;
            r.interval_s = 21600;
            r.polls = 4320;
            r.temperature_c = f.temp;
            r.chill_c = f.temp;
            r.rain_flag = f.rain;
            r.wind_kph = f.wind;
            r.wind_gust_kph = f.gust;
            r.wind_direction_deg = f.direction;
            r.source = "live";
            archive.add(r);
        }
        archive.commit();
    }
    ZoneScope zone_{"UTC0"};
    test::InEmptyFolder folder_;
};

TEST_F(ClimateReport, TheMonthAndTheYearAreTheReportsInTheTree) {
    Archive archive("a.sqlite", Archive::Mode::Read);
    const auto month = monthReport(archive, 2026, 3);
    ASSERT_TRUE(month);
    EXPECT_EQ(*month, test::readFile(DataDir + "climate_report_2026-03.txt"));
    const auto year = yearReport(archive, 2026);
    ASSERT_TRUE(year);
    EXPECT_EQ(*year, test::readFile(DataDir + "climate_report_2026.txt"));
    // The web page's names give the same texts.
    EXPECT_EQ(reportOfName(archive, "2026-03.txt"), month);
    EXPECT_EQ(reportOfName(archive, "2026.txt"), year);
}

TEST_F(ClimateReport, PeriodsWithoutRowsAndNamesOfAnotherFormGiveNothing) {
    Archive archive("a.sqlite", Archive::Mode::Read);
    EXPECT_FALSE(monthReport(archive, 2026, 2));
    EXPECT_FALSE(yearReport(archive, 2025));
    for (const char* name :
         {"2026-02.txt", "2026-13.txt", "2026-00.txt", "2026-3.txt", "2026-03", "26.txt",
          "../2026.txt", "2026-03.txt.txt", ".txt", "0000.txt", "2026-03.TXT", "2026/03.txt"})
        EXPECT_FALSE(reportOfName(archive, name)) << name;
    EXPECT_EQ(reportMonths(archive), (std::vector<std::string>{"2026-03", "2026-04"}));
}

// Local days across the spring clock change: hourly rows, each of an hour of rain, give 23 hours
// on the short day and 24 on the others, and the day's high and low at its own local times.
TEST(ClimateReportDays, LocalDaysAcrossTheClockChange) {
    ZoneScope zone("Europe/London");
    test::InEmptyFolder folder;
    LocalZone local;
    {
        Archive archive("a.sqlite", Archive::Mode::Write);
        archive.begin();
        const std::int64_t from = local.instantOfLocal(daysFromCivil(2025, 3, 29) * SecondsPerDay);
        const std::int64_t to = local.instantOfLocal(daysFromCivil(2025, 4, 1) * SecondsPerDay);
        for (std::int64_t t = from + 3600; t <= to; t += 3600) {
            ArchiveRow r;
            r.time = t;
            r.interval_s = 3600;
            r.polls = 720;
            const std::int64_t hour = (local.localOfInstant(t) / 3600) % 24;
            r.temperature_c = static_cast<double>(hour);  // the local hour: 0 at midnight
            r.rain_flag = 1;
            r.source = "live";
            archive.add(r);
        }
        archive.commit();
    }
    Archive archive("a.sqlite", Archive::Mode::Read);
    const MonthReport m = monthFigures(archive, 2025, 3);
    const ReportLine& short_ = m.days[29];
    EXPECT_EQ(short_.rainMinutes, 23 * 60);
    EXPECT_EQ(m.days[28].rainMinutes, 23 * 60);  // 01:00 to 23:00: midnight is the next day's
    EXPECT_EQ(m.days[30].rainMinutes, 24 * 60);
    EXPECT_EQ(short_.high, 23);
    EXPECT_EQ(short_.low, 0);
    EXPECT_EQ(local.localOfInstant(short_.lowTime) % SecondsPerDay, 0);
    EXPECT_EQ(local.localOfInstant(short_.highTime) % SecondsPerDay, 23 * 3600);
    EXPECT_TRUE(std::isnan(m.days[27].mean));
    EXPECT_FALSE(m.days[27].any);
}

TEST(ClimateReportNames, PeriodsAndCompassPoints) {
    EXPECT_EQ(parseReportPeriod("2026-03"), (std::pair{2026, 3}));
    EXPECT_EQ(parseReportPeriod("2026"), (std::pair{2026, 0}));
    for (const char* bad : {"", "2026-3", "2026-13", "202", "2026-", "20a6", "2026-03-01", "0000"})
        EXPECT_FALSE(parseReportPeriod(bad)) << bad;
    const std::pair<double, std::string_view> points[] = {
        {0, "N"},   {11.24, "N"}, {11.25, "NNE"}, {359, "N"}, {348.74, "NNW"},
        {90, "E"},  {180, "S"},   {202.5, "SSW"}, {270, "W"}, {-90, "W"},
        {720, "N"}, {NAN, ""},    {INFINITY, ""},
    };
    for (const auto& [deg, point] : points)
        EXPECT_EQ(compassPoint(deg), point) << deg;
}

}  // namespace
}  // namespace nimbrel
