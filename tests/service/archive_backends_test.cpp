// What the archive does on either backend, SQLite and PostgreSQL, each test run against both:
// the summaries against a recount across midnight and the clock change, pages of rows, rows in
// bulk and the rows read back as they went in. Then what only an archive of many stations has:
// stations kept apart, a station to be named, and connection strings that are refused.
#include "service/archive_backend_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace nimbrel {
namespace {

using test::ArchiveBackendTest;
using test::Backend;

ArchiveRow rowAt(std::int64_t time, double temperature, double wind = 3, double direction = 90) {
    ArchiveRow r;
    r.time = time;
    r.interval_s = 60;
    r.polls = 1;
    r.humidity_pct = 60;
    r.temperature_c = temperature;
    r.wind_kph = wind;
    r.wind_direction_deg = direction;
    r.rain_flag = 0;
    r.wind_gust_kph = wind + 1;
    r.source = "live";
    return r;
}

// The row as text, every field exactly (NaN as "-").
std::string rowText(const ArchiveRow& r) {
    std::string s =
        std::to_string(r.time) + " " + std::to_string(r.interval_s) + " " + std::to_string(r.polls);
    for (const ArchiveColumn& c : ArchiveColumns) {
        char buf[40];
        std::snprintf(buf, sizeof buf, " %.17g", r.*c.value);
        s += std::isnan(r.*c.value) ? " -" : buf;
    }
    return s + " " + r.source;
}

TEST_P(ArchiveBackendTest, SummariesEqualARecountAcrossMidnightAndTheClockChange) {
    // 25 October 2003 20:00 to 27 October 04:00 in Berlin, a row every ten minutes; summer
    // time ends on the 26th at 03:00, so that day has 25 hours (150 rows). Added in shuffled
    // batches, some rows twice.
    const std::int64_t first = 1067104800;  // 2003-10-25T20:00:00+02:00
    const std::int64_t last = 1067223600;   // 2003-10-27T04:00:00+01:00
    std::vector<ArchiveRow> rows;
    for (std::int64_t t = first; t <= last; t += 600)
        rows.push_back(rowAt(t, std::sin(static_cast<double>(t) / 5000) * 10,
                             static_cast<double>(t / 600 % 7),
                             static_cast<double>(t / 600 * 37 % 360)));
    std::mt19937 rng(3);
    std::shuffle(rows.begin(), rows.end(), rng);
    auto archive = open(Archive::Mode::Write);
    Archive& a = *archive;
    size_t added = 0;
    for (size_t i = 0; i < rows.size(); i += 40) {
        a.begin();
        for (size_t k = i; k < std::min(rows.size(), i + 40); ++k)
            added += a.add(rows[k]) ? 1 : 0;
        a.commit();
    }
    EXPECT_EQ(added, rows.size());
    EXPECT_FALSE(a.add(rows[5]));  // its time is in already
    ArchiveRow other = rows[6];
    other.temperature_c = 99;
    EXPECT_FALSE(a.add(other));

    const ArchiveCheck c = a.check();
    EXPECT_EQ(c.integrity, "ok");
    EXPECT_TRUE(c.differences.empty()) << c.differences.front();

    std::map<std::string, ArchiveSummary> temperature;
    for (const ArchiveSummary& s : a.summaries(SummaryPeriod::Day))
        if (s.reading == "temperature_c") temperature[s.period] = s;
    ASSERT_EQ(temperature.size(), 3u);
    EXPECT_EQ(temperature["2003-10-25"].count, 24);   // 20:00 to 23:50
    EXPECT_EQ(temperature["2003-10-26"].count, 150);  // 25 hours
    EXPECT_EQ(temperature["2003-10-27"].count, 25);   // 00:00 to 04:00
    // The recount by hand for one day.
    double lo = 1e9, hi = -1e9, sum = 0;
    std::int64_t loAt = 0;
    for (std::int64_t t = 1067119200; t < 1067209200; t += 600) {  // 26 Oct 00:00+02 to 27 00:00+01
        const double v = std::sin(static_cast<double>(t) / 5000) * 10;
        if (v < lo) lo = v, loAt = t;
        hi = std::max(hi, v);
        sum += v;
    }
    EXPECT_EQ(temperature["2003-10-26"].min, lo);
    EXPECT_EQ(temperature["2003-10-26"].min_time, loAt);
    EXPECT_EQ(temperature["2003-10-26"].max, hi);
    EXPECT_NEAR(temperature["2003-10-26"].mean, sum / 150, 1e-9);

    auto months = a.summaries(SummaryPeriod::Month);
    auto years = a.summaries(SummaryPeriod::Year);
    ASSERT_FALSE(months.empty());
    EXPECT_EQ(months[0].period, "2003-10");
    EXPECT_EQ(years[0].period, "2003");
    for (auto& m : months)
        if (m.reading == "temperature_c") {
            EXPECT_EQ(m.count, 199);
        }

    // A day's range: only that day.
    auto one = a.summaries(SummaryPeriod::Day, 1067119200, 1067209199);
    for (auto& s : one)
        EXPECT_EQ(s.period, "2003-10-26");

    // A summary changed behind the archive's back is found, and a rebuild mends it.
    tamper("UPDATE day_summary SET count = count + 1 WHERE day = '2003-10-26' AND reading = "
           "'wind_kph'");
    auto broken = a.check();
    ASSERT_EQ(broken.differences.size(), 1u);
    EXPECT_NE(broken.differences[0].find("2003-10-26 wind_kph"), std::string::npos);
    a.rebuildSummaries();
    EXPECT_TRUE(a.check().ok());
}

TEST_P(ArchiveBackendTest, RowsComeInPagesThatContinue) {
    auto archive = open(Archive::Mode::Write);
    Archive& a = *archive;
    a.begin();
    for (int i = 0; i < 25; ++i)
        a.add(rowAt(1057000000 + i * 60, i));
    a.commit();
    std::vector<std::int64_t> seen;
    std::optional<std::int64_t> from = 1057000000 + 60;
    int pages = 0;
    while (from) {
        ArchiveRowPage page = a.rows(*from, 1057000000 + 20 * 60, 7);
        for (auto& r : page.rows)
            seen.push_back(r.time);
        from = page.next;
        ++pages;
    }
    EXPECT_EQ(pages, 3);
    ASSERT_EQ(seen.size(), 20u);
    EXPECT_EQ(seen.front(), 1057000060);
    EXPECT_EQ(seen.back(), 1057001200);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const ArchiveRow r = a.rows(1057000120, 1057000120, 10).rows.at(0);
    EXPECT_EQ(r.temperature_c, 2);
    EXPECT_TRUE(std::isnan(r.soil_pct));
    EXPECT_EQ(r.source, "live");
}

TEST_P(ArchiveBackendTest, RowsInBulkGoInOnceAndComeBackExactlyAsTheyWent) {
    // Awkward numbers: thirds, tiny and huge magnitudes, negative zero's neighbours, no values.
    std::vector<ArchiveRow> rows;
    RowTotals totals;
    for (int i = 0; i < 700; ++i) {
        ArchiveRow r = rowAt(1057000000 + i * 60, i / 3.0 - 50, i % 9 * 1.1, i * 7 % 360);
        r.pressure_mb = 1013.25 + 1e-9 * i;
        r.light_pct = i % 5 == 0 ? NAN : 1.0 / (i + 1);
        r.chill_c = i % 2 ? -1e-300 : 1e300;
        r.rain_flag = i % 4 == 0 ? 1 : 0;
        r.source = i < 350 ? "NimbrelLD 03Jul01 10-00-00.txt" : "it's \"quoted\", \\ too";
        rows.push_back(r);
        totals.add(r);
    }
    {
        auto a = open(Archive::Mode::Write);
        EXPECT_EQ(a->addAll(rows, &totals), rows.size());
        // Again, with one new row among them: only it goes in, and the summaries stay right.
        std::vector<ArchiveRow> again(rows.begin() + 600, rows.end());
        again.push_back(rowAt(1057000000 + 700 * 60, 1));
        a->begin();
        EXPECT_EQ(a->addAll(again), 1u);
        a->commit();
        // A batch dropped leaves nothing behind.
        a->begin();
        EXPECT_TRUE(a->add(rowAt(1057000000 + 800 * 60, 2)));
        a->rollback();
        EXPECT_EQ(a->rowCount(), 701);
        EXPECT_TRUE(a->check().ok());
    }
    auto a = open(Archive::Mode::Read);
    std::vector<std::string> back;
    a->scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) { back.push_back(rowText(r)); });
    ASSERT_EQ(back.size(), 701u);
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(back[i], rowText(rows[i])) << i;
    // A download's same record a while later is found near its time.
    ArchiveRow near = rows[10];
    near.time += 30;
    EXPECT_TRUE(a->hasNear(near, 60));
    near.temperature_c += 1;
    EXPECT_FALSE(a->hasNear(near, 60));
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveBackendTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), test::backendName);

// ---- An archive of many stations ----

class PostgresArchiveTest : public ArchiveBackendTest {};

TEST_P(PostgresArchiveTest, StationsAreKeptApartAndOneMustBeNamedWhereThereAreSeveral) {
    {
        auto a = open(Archive::Mode::Write);
        a->begin();
        a->add(rowAt(1057000000, 10));
        a->add(rowAt(1057000060, 12));
        // One batch for two stations: each keeps its own summaries.
        a->useStation("south");
        a->add(rowAt(1057000000, 30));
        a->commit();
        EXPECT_EQ(a->rowCount(), 1);
        EXPECT_EQ(a->stations(), (std::vector<std::string>{"north", "south"}));
        EXPECT_THROW(a->useStation("no/such"), ArchiveError);
    }
    station.node.clear();
    try {
        open(Archive::Mode::Read);
        ADD_FAILURE() << "an archive of two stations opened without a name";
    } catch (const ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("several stations (north, south): name one with "
                                             "--station NODE"),
                  std::string::npos)
            << e.what();
    }
    for (const auto& [node, count, max] :
         {std::tuple{"north", 2, 12.0}, std::tuple{"south", 1, 30.0}}) {
        station.node = node;
        auto a = open(Archive::Mode::Read);
        EXPECT_EQ(a->rowCount(), count) << node;
        EXPECT_TRUE(a->check().ok()) << node;
        for (const ArchiveSummary& s : a->summaries(SummaryPeriod::Day))
            if (s.reading == "temperature_c") {
                EXPECT_EQ(s.max, max) << node;
            }
    }
}

TEST_P(PostgresArchiveTest, ConnectionStringsWithAPasswordAndBadNamesAreRefusedInOneLine) {
    const std::string port = std::to_string(test::postgresServer().port());
    for (const std::string& url :
         {"postgresql://postgres:s3cret@127.0.0.1:" + port + "/" + database,
          "host=127.0.0.1 port=" + port + " dbname=" + database + " password=s3cret",
          path + "?password=s3cret"}) {
        try {
            Archive a(url, Archive::Mode::Write, 2000, station);
            ADD_FAILURE() << url;
        } catch (const ArchiveError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
            EXPECT_NE(what.find("holds a password"), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
    for (const char* bad : {"../etc", "a b", "north/record", "#"}) {
        station.node = bad;
        EXPECT_THROW(open(Archive::Mode::Write), ArchiveError) << bad;
    }
    // Nobody listens: one line naming the database, a failure that may pass.
    const int unused = test::freeLocalPort();
    try {
        Archive a("postgresql://postgres@127.0.0.1:" + std::to_string(unused) + "/x",
                  Archive::Mode::Read);
        ADD_FAILURE();
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveError::Kind::Failed);
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
    // A database of another program's "archive" table is not taken for an archive.
    ASSERT_TRUE(test::postgresServer().execute(database, "CREATE TABLE archive (x int)"));
    station.node = "north";
    EXPECT_THROW(open(Archive::Mode::Write), ArchiveError);
}

TEST_P(PostgresArchiveTest, OneRecorderAtATimeHoldsAStation) {
    station.exclusive = true;
    auto first = open(Archive::Mode::Write);
    try {
        open(Archive::Mode::Write);
        ADD_FAILURE() << "a second recorder of the station was let in";
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveError::Kind::Unusable);
        EXPECT_NE(std::string(e.what()).find("station north is being recorded by another program"),
                  std::string::npos)
            << e.what();
    }
    // Another station, and readers and the hub (no hold), are free; the hold goes with the
    // connection.
    station.node = "south";
    EXPECT_NO_THROW(open(Archive::Mode::Write));
    station = {"north", "", false};
    EXPECT_NO_THROW(open(Archive::Mode::Write));
    first.reset();
    station.exclusive = true;
    EXPECT_NO_THROW(open(Archive::Mode::Write));
}

INSTANTIATE_TEST_SUITE_P(Backends, PostgresArchiveTest, ::testing::Values(Backend::Postgres),
                         test::backendName);

TEST(ArchiveBackendChoice, ConnectionStringsAreTakenForPostgresAndPathsForFiles) {
    EXPECT_TRUE(isPostgresArchive("postgresql://db.example/weather"));
    EXPECT_TRUE(isPostgresArchive("postgres://u@h/d"));
    EXPECT_TRUE(isPostgresArchive("host=127.0.0.1 dbname=weather"));
    EXPECT_TRUE(isPostgresArchive("  dbname = weather"));
    EXPECT_FALSE(isPostgresArchive("NimbrelArchive.sqlite"));
    EXPECT_FALSE(isPostgresArchive("/srv/archive=old/NimbrelArchive.sqlite"));
    EXPECT_FALSE(isPostgresArchive("data/x=1.sqlite"));
    EXPECT_FALSE(isPostgresArchive(""));
}

}  // namespace
}  // namespace nimbrel
