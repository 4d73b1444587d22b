// The archive as the web page's history: a day of rows in a real SQLite file, read through the
// page's own connection while the file is the recorder's, with the derived forms on the way out.
#include "logdata/logdata_fixtures.h"
#include "platform/clock.h"
#include "service/archive.h"
#include "service/archive_history.h"
#include "service/station.h"
#include "service/station_setup.h"
#include "station/conversion.h"
#include "station/live_display.h"
#include "support/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>

namespace nimbrel {
namespace {

constexpr std::int64_t Start = 1783332000;  // a whole hour

// Row k covers the minute ending at Start + 60 * (k + 1), so k = 0 is stamped Start + 60 and k =
// 1439 falls exactly on Start + 86400. Humidity cycles through 50 to 59, and the temperature
// climbs from -5 to 14.9 over 200 rows and starts again. The expected means, extremes and counts
// below follow from these cycles.
ArchiveRow minuteRow(std::int64_t k) {
    ArchiveRow r;
    r.time = Start + 60 * (k + 1);
    r.interval_s = 60;
    r.polls = 41 * 60;
    r.humidity_pct = 50 + k % 10;
    r.soil_pct = 20;
    r.light_pct = 5;
    r.water_pct = 0;
    r.temperature_c = -5 + 0.1 * static_cast<double>(k % 200);
    r.pressure_mb = 1013;
    r.wind_kph = 12.3;
    r.wind_direction_deg = 90;
    r.chill_c = -7;
    r.rain_flag = k % 100 == 0 ? 1 : 0;
    r.wind_gust_kph = 20;
    r.source = "live";
    return r;
}

// Leaves 1440 committed rows at the path; the writer is gone on return, before a test opens a
// history on the file.
void writeDay(const std::string& path) {
    Archive a(path, Archive::Mode::Write);
    a.begin();
    for (std::int64_t k = 0; k < 1440; ++k)
        a.add(minuteRow(k));
    a.commit();
}

TEST(ArchiveHistory, RowsCarryTheExportsFormsAndPagesContinueWhereTheyStopped) {
    test::ScratchFolder folder;
    writeDay("a.sqlite");
    ArchiveHistory h("a.sqlite");
    EXPECT_EQ(h.kind(), "archive");
    const HistoryPage first = h.rows(Start, Start + 86400, 100, 0);
    ASSERT_EQ(first.rows.size(), 100u);
    ASSERT_TRUE(first.next.has_value());
    // A page cut short by its limit names the first row it left out: k = 0 to 99 were given, and k
    // = 100 is stamped Start + 60 * 101.
    EXPECT_EQ(*first.next, Start + 60 * 101);
    const HistoryRow& r = first.rows[3];
    EXPECT_EQ(r.time, Start + 240);
    EXPECT_DOUBLE_EQ(r.readings.temperature_c, -4.7);
    EXPECT_DOUBLE_EQ(r.readings.temperature_f, fahrenheitTenths(-4.7));
    EXPECT_DOUBLE_EQ(r.readings.wind_mph, 7.6);  // floor(10 * 5 * 12.3 / 8) / 10
    EXPECT_DOUBLE_EQ(r.readings.beaufort, beaufortForce(7.6));
    EXPECT_DOUBLE_EQ(r.readings.chill_f, fahrenheitTenths(-7));
    EXPECT_DOUBLE_EQ(r.wind_gust_kph, 20);
    // Going on from next neither repeats nor skips a row: 100 + 1340 makes the 1440 written. The
    // end of the range is included, since the last row lies exactly on it.
    const HistoryPage last = h.rows(*first.next, Start + 86400, 5000, 0);
    EXPECT_EQ(last.rows.size(), 1340u);
    EXPECT_FALSE(last.next.has_value());

    // Hour buckets: 24 rows, each the mean of its 60, timed at its last.
    const HistoryPage hours = h.rows(Start, Start + 86400, 1000, 3600);
    ASSERT_EQ(hours.rows.size(), 24u);
    EXPECT_EQ(hours.rows[0].time, Start + 3600);
    // Sixty rows hold six full cycles of 50 to 59, whose mean is 54.5.
    EXPECT_DOUBLE_EQ(hours.rows[0].readings.humidity_pct, 54.5);
    const HistoryPage two = h.rows(Start, Start + 86400, 2, 3600);
    ASSERT_EQ(two.rows.size(), 2u);
    ASSERT_TRUE(two.next.has_value());
    EXPECT_EQ(*two.next, Start + 7200 + 60) << "the next page starts with the third bucket";
}

TEST(ArchiveHistory, TheDaysSummaryAndAMissingFileAsAnEmptyHistory) {
    test::ScratchFolder folder;
    writeDay("a.sqlite");
    ArchiveHistory h("a.sqlite");
    const auto summary = h.summary(Start, Start + 86400);
    bool sawTemperature = false;
    for (const HistorySummary& s : summary) {
        if (s.reading != "temperature_c") continue;
        sawTemperature = true;
        EXPECT_DOUBLE_EQ(s.min, -5);
        // The -5 comes back every 200 rows, so the time has to be that of the first one, k = 0.
        EXPECT_EQ(s.min_time, Start + 60);
        EXPECT_NEAR(s.max, 14.9, 1e-9);
        // Start is 10:00 UTC, so the range crosses midnight and the count has to take in rows of
        // two dates.
        EXPECT_EQ(s.count, 1440);
    }
    // A summary without the temperature would otherwise pass, as the loop would have checked
    // nothing.
    EXPECT_TRUE(sawTemperature);
    ArchiveHistory none("missing.sqlite");
    EXPECT_TRUE(none.rows(Start, Start + 86400, 10, 0).rows.empty());
    EXPECT_TRUE(none.summary(Start, Start + 86400).empty());
    EXPECT_FALSE(std::filesystem::exists("missing.sqlite")) << "the page makes no archive";
}

TEST(ArchiveHistory, TheWebPageOfAStationWithAnArchiveServesTheArchive) {
    test::ScratchFolder folder;
    writeDay((folder.path() / "station.sqlite").string());
    Station station;
    // Port 0 lets the system pick a free port, so the real number is read back from what the
    // station writes to err.
    station.takeOptions({"--archive", "station.sqlite", "--http", "0"});
    RealClock clock;
    std::FILE* err = std::tmpfile();
    std::string error;
    ASSERT_TRUE(station.start(clock, err, folder.path().string(), error)) << error;
    // A stream that was just written has to be repositioned before it is read.
    std::rewind(err);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
    const std::string said = line;
    ASSERT_EQ(said.find("no archive"), std::string::npos) << said;
    const int port = std::stoi(said.substr(said.find("127.0.0.1:") + 10));
    const test::HttpReply reply = test::httpGet(
        port, "/api/history?from=2026-07-06T10:00:00%2B00:00&to=2026-07-06T10:10:00Z");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
    EXPECT_EQ(o.value("history").toString(), "archive") << reply.body;
    // The rows stamped 10:01 to 10:10, the last one on the end of the range.
    EXPECT_EQ(o.value("rows").toArray().size(), 10) << reply.body;
    station.stop();
    std::fclose(err);
}

}  // namespace
}  // namespace nimbrel
