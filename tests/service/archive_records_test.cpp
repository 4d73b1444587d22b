// The records of a year's archive of one-minute rows on a real SQLite file, against a recount
// from its rows; their table, CSV and JSON.
#include "logdata/export_time.h"
#include "service/archive.h"
#include "service/archive_records.h"
#include "support/settings_test_fixture.h"
#include "support/zone_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <random>

namespace nimbrel {
namespace {

using test::ZoneScope;

// The instant of a local wall-clock time, by the C library.
std::int64_t localInstant(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

std::string localDate(std::int64_t instant) {
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// A year and a half of one-minute rows, from 2024-07-01 to 2025-12-31, in Europe/London (two
// clock changes a year), values on a tenth so that ties are common, some readings missing.
class YearArchive : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        zone_ = new ZoneScope("Europe/London");
        folder_ = new test::InEmptyFolder;
        Archive archive(path(), Archive::Mode::Write);
        std::mt19937 rng(29);
        std::uniform_real_distribution<double> u(0, 1);
        const std::int64_t from = localInstant(2024, 7, 1, 0, 1);
        const std::int64_t to = localInstant(2026, 1, 1, 0, 0);
        std::vector<ArchiveRow> batch;
        batch.reserve(20000);
        for (std::int64_t t = from; t <= to; t += 60) {
            ArchiveRow r;
            r.time = t;
            r.interval_s = 60;
            r.polls = 12;
            r.source = "live";
            const double season = std::cos(2 * 3.14159265 * static_cast<double>(t) / 31557600.0);
            auto tenth = [](double v) { return std::round(v * 10) / 10; };
            r.temperature_c = tenth(10 - 8 * season + 6 * u(rng));
            r.chill_c = tenth(r.temperature_c - 4 * u(rng));
            r.humidity_pct = std::round(40 + 60 * u(rng));
            r.pressure_mb = std::round(980 + 50 * u(rng));
            r.wind_kph = tenth(30 * u(rng) * u(rng));
            r.wind_gust_kph = tenth(r.wind_kph + 10 * u(rng));
            r.wind_direction_deg = std::round(360 * u(rng));
            r.rain_flag = u(rng) < 0.05 ? 1 : 0;
            r.soil_pct = r.light_pct = r.water_pct = 50;
            if (u(rng) < 0.01) r.temperature_c = r.chill_c = NAN;
            reckonDerived(r);
            batch.push_back(r);
            if (batch.size() == batch.capacity()) {
                archive.begin();
                archive.addAll(batch);
                archive.commit();
                batch.clear();
            }
        }
        archive.begin();
        archive.addAll(batch);
        archive.commit();
    }
    static void TearDownTestSuite() {
        delete folder_;
        delete zone_;
    }
    static std::string path() { return (folder_->path() / "year.sqlite").string(); }

    static ZoneScope* zone_;
    static test::InEmptyFolder* folder_;
};
ZoneScope* YearArchive::zone_ = nullptr;
test::InEmptyFolder* YearArchive::folder_ = nullptr;

TEST_F(YearArchive, RecordsOfEveryPeriodEqualARecountFromTheRows) {
    // Today: the morning after the spring clock change, so that yesterday is a day of 23 hours.
    const std::int64_t now = localInstant(2025, 3, 31, 9, 30);
    Archive archive(path(), Archive::Mode::Read);
    const ArchiveRecords got = archiveRecords(archive, now);

    // The recount: every row, in time order, its local date by the C library.
    struct Extreme {
        double high = NAN, low = NAN;
        std::int64_t highTime = 0, lowTime = 0;
    };
    const std::vector<std::string> readings = {"temperature_c", "chill_c",      "dew_point_c",
                                               "heat_index_c",  "humidity_pct", "pressure_mb",
                                               "wind_kph",      "wind_gust_kph"};
    std::map<std::string, std::map<std::string, Extreme>> want;  // period, reading
    archive.scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) {
        const std::string date = localDate(r.time);
        std::vector<std::string> periods = {"all_time"};
        if (date == "2025-03-31") periods.push_back("today");
        if (date == "2025-03-30") periods.push_back("yesterday");
        if (date.substr(0, 7) == "2025-03") periods.push_back("this_month");
        if (date.substr(0, 4) == "2025") periods.push_back("this_year");
        const double values[] = {r.temperature_c, r.chill_c,     r.dew_point_c, r.heat_index_c,
                                 r.humidity_pct,  r.pressure_mb, r.wind_kph,    r.wind_gust_kph};
        for (const std::string& p : periods)
            for (size_t i = 0; i < readings.size(); ++i) {
                const double v = values[i];
                if (std::isnan(v)) continue;
                Extreme& e = want[p][readings[i]];
                if (std::isnan(e.high) || v > e.high) e.high = v, e.highTime = r.time;
                if (std::isnan(e.low) || v < e.low) e.low = v, e.lowTime = r.time;
            }
    });

    ASSERT_EQ(got.periods.size(), 5u);
    for (const PeriodRecords& p : got.periods) {
        ASSERT_EQ(p.readings.size(), readings.size()) << p.key;
        for (size_t i = 0; i < readings.size(); ++i) {
            const ReadingRecord& r = p.readings[i];
            EXPECT_EQ(r.reading, readings[i]);
            const Extreme& e = want[std::string(p.key)][readings[i]];
            SCOPED_TRACE(std::string(p.key) + " " + readings[i]);
            EXPECT_EQ(r.highest.value, e.high);
            EXPECT_EQ(r.highest.time, e.highTime);
            EXPECT_EQ(r.lowest.value, e.low);
            EXPECT_EQ(r.lowest.time, e.lowTime);
        }
    }
    EXPECT_EQ(got.periods[1].first, "2025-03-30");
    EXPECT_EQ(got.periods[2].first, "2025-03-01");
    EXPECT_EQ(got.periods[2].last, "2025-03-31");
    EXPECT_EQ(got.periods[4].first, "2024-07-01");
    EXPECT_EQ(got.periods[4].last, "2026-01-01");
}

TEST(ArchiveRecords, TableCsvAndJsonOfAFewRows) {
    ZoneScope zone("UTC0");
    test::InEmptyFolder folder;
    {
        Archive archive("a.sqlite", Archive::Mode::Write);
        auto row = [](std::int64_t t, double temp, double wind) {
            ArchiveRow r;
            r.time = t;
            r.interval_s = 60;
            r.polls = 1;
            r.temperature_c = temp;
            r.wind_kph = wind;
            r.source = "live";
            return r;
        };
        const std::int64_t day = daysFromCivil(2026, 3, 2) * SecondsPerDay;
        // Yesterday's 4.5 at 06:00 and 6.25 at 12:00; today's 12 at 08:00 twice (the first
        // counts) and 3 at 09:00.
        for (const ArchiveRow& r :
             {row(day - SecondsPerDay + 6 * 3600, 4.5, 10),
              row(day - SecondsPerDay + 12 * 3600, 6.25, NAN), row(day + 8 * 3600, 12, 3),
              row(day + 9 * 3600, 3, 3), row(day + 10 * 3600, 12, 3)})
            archive.add(r);
    }
    Archive archive("a.sqlite", Archive::Mode::Read);
    const std::int64_t now = daysFromCivil(2026, 3, 2) * SecondsPerDay + 11 * 3600;
    const ArchiveRecords records = archiveRecords(archive, now);
    LocalZone z;
    const std::string csv = recordsCsv(records, z);
    EXPECT_NE(csv.find("today,temperature_c,12,2026-03-02T08:00:00+00:00,3,"
                       "2026-03-02T09:00:00+00:00\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("yesterday,wind_kph,10,2026-03-01T06:00:00+00:00,10,"
                       "2026-03-01T06:00:00+00:00\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("yesterday,chill_c,,,,\r\n"), std::string::npos) << csv;
    // Stored but with no value on these rows (no humidity): a row of the reading, empty.
    EXPECT_NE(csv.find("today,dew_point_c,,,,\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("today,heat_index_c,,,,\r\n"), std::string::npos) << csv;
    const std::string table = recordsTable(records, z);
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "period      reading               highest  highest_time                  lowest  "
              "lowest_time");
    EXPECT_NE(table.find("all time    temperature_c              12  2026-03-02T08:00:00+00:00  "
                         "        3  2026-03-02T09:00:00+00:00\n"),
              std::string::npos)
        << table;
    const std::string json = recordsJson(archive, now);
    const std::string start =
        "{\"time\":\"2026-03-02T11:00:00+00:00\",\"readings\":[\"temperature_c\",";
    EXPECT_EQ(json.substr(0, start.size()), start);
    EXPECT_NE(json.find("\"yesterday\":{\"from\":\"2026-03-01\",\"to\":\"2026-03-01\","
                        "\"temperature_c\":{\"highest\":6.25,\"highest_time\":"
                        "\"2026-03-01T12:00:00+00:00\",\"lowest\":4.5,\"lowest_time\":"
                        "\"2026-03-01T06:00:00+00:00\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"chill_c\":{\"highest\":null,\"highest_time\":null,\"lowest\":null,"
                        "\"lowest_time\":null}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"all_time\":{\"from\":\"2026-03-01\",\"to\":\"2026-03-02\""),
              std::string::npos)
        << json;
}

TEST(CivilDates, DaysToDatesAndMonthLengths) {
    for (const auto& [y, m, d] : std::vector<std::tuple<int, int, int>>{
             {1970, 1, 1}, {2000, 2, 29}, {2024, 12, 31}, {1969, 12, 31}, {2100, 3, 1}}) {
        const CivilDate c = civilOfDay(daysFromCivil(y, m, d));
        EXPECT_EQ(std::tie(c.year, c.month, c.day), std::tie(y, m, d));
    }
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(2100, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(2025, 12), 31);
    EXPECT_EQ(daysInMonth(2025, 4), 30);
}

}  // namespace
}  // namespace nimbrel
