// An archive of schema version 2 (rows without the derived readings) brought up to version 3 on
// either backend: the SQLite file in the tree as the program before wrote it, and on PostgreSQL
// the same rows and summaries in the version-2 schema made here. The derived readings of every
// row are the formulas over its stored readings, the readings themselves unchanged, and the day
// summaries hold the new readings and agree with a recount. The running readings (3-hour
// pressure change, the day's wind run and rain minutes) are a recount over the rows in time
// order; a version 3 archive without their columns is brought up the same way.
#include "service/archive_migration_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace nimbrel {
namespace {

using test::ArchiveMigration;
using test::Backend;
using test::expectRunningRecounted;
using test::measuredText;
using test::tenth;
using test::version2Rows;

TEST_P(ArchiveMigration, AVersionTwoArchiveGetsItsRowsDerivedReadingsFromTheStoredOnes) {
    ASSERT_NO_FATAL_FAILURE(makeVersion2());
    std::vector<std::string> before;
    for (const ArchiveRow& r : version2Rows())
        before.push_back(measuredText(r));
    // And a hot, humid, still afternoon, so that the heat index is Rothfusz's, not the
    // temperature (the file's summaries do not count it: the migration counts them afresh).
    ArchiveRow hot;
    hot.time = 1798999200;
    hot.interval_s = 60;
    hot.polls = 12;
    hot.humidity_pct = 60;
    hot.temperature_c = 32.2;
    hot.wind_kph = 0;
    hot.source = "live";
    tamper(std::string("INSERT INTO archive (") +
           (GetParam() == Backend::Postgres ? "station, " : "") +
           "time, interval_s, polls, humidity_pct, temperature_c, wind_kph, source) VALUES (" +
           (GetParam() == Backend::Postgres ? "'north', " : "") +
           "1798999200, 60, 12, 60, 32.2, 0, 'live')");
    before.push_back(measuredText(hot));
    for (const ArchiveRow& r : addSeries())
        before.push_back(measuredText(r));
    ASSERT_GE(before.size(), 24u);

    if (GetParam() == Backend::Sqlite) {
        // A file that cannot be written is refused as it is, in one line naming its version.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        if (::access(path.c_str(), W_OK) != 0) {
            try {
                open(Archive::Mode::Read);
                ADD_FAILURE() << "a read-only version-2 file opened";
            } catch (const ArchiveError& e) {
                EXPECT_NE(std::string(e.what()).find("schema version 2"), std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(version2Rows().size(), before.size());
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }
    std::vector<ArchiveRow> rows;
    {
        // A reader migrates as a writer does; here the recorder's opening.
        auto a = open(Archive::Mode::Write);
        EXPECT_EQ(a->schemaVersion(), ArchiveSchemaVersion);
        a->scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) { rows.push_back(r); });
        const ArchiveCheck check = a->check();
        EXPECT_TRUE(check.ok()) << check.integrity
                                << (check.differences.empty() ? "" : check.differences[0]);
        std::set<std::string> readings;
        for (const ArchiveSummary& s : a->summaries(SummaryPeriod::Day))
            if (s.count > 0) readings.insert(s.reading);
        for (const char* name : {"dew_point_c", "heat_index_c", "apparent_temperature_c", "humidex",
                                 "temperature_c", "wind_gust_kph"})
            EXPECT_EQ(readings.count(name), 1u) << name;
    }
    ASSERT_EQ(rows.size(), before.size());
    size_t withDewPoint = 0;
    for (const ArchiveRow& r : rows) {
        SCOPED_TRACE(measuredText(r));
        // The formulas over the stored readings, each to its tenth as a poll shows it.
        const double dew = tenth(dewPointC(r.temperature_c, r.humidity_pct));
        EXPECT_TRUE(r.dew_point_c == dew || (std::isnan(r.dew_point_c) && std::isnan(dew)));
        EXPECT_EQ(r.heat_index_c, tenth(heatIndexC(r.temperature_c, r.humidity_pct)));
        EXPECT_EQ(r.apparent_temperature_c,
                  tenth(apparentTemperatureC(r.temperature_c, r.humidity_pct, r.wind_kph)));
        EXPECT_EQ(r.humidex,
                  tenth(humidex(r.temperature_c, dewPointC(r.temperature_c, r.humidity_pct))));
        withDewPoint += !std::isnan(r.dew_point_c);
    }
    // 32.2 °C (89.96 °F) at 60 %: Rothfusz gives 99.58 °F, 37.546 °C (the NWS chart: 100 °F).
    const auto hotRow = std::find_if(rows.begin(), rows.end(),
                                     [](const ArchiveRow& r) { return r.time == 1798999200; });
    ASSERT_NE(hotRow, rows.end());
    EXPECT_EQ(hotRow->heat_index_c, 37.5);
    expectRunningRecounted(rows);
    EXPECT_EQ(withDewPoint, rows.size());

    // The stored readings themselves are as they were, and a second opening finds this version.
    std::vector<std::string> after;
    for (const ArchiveRow& r : rows)
        after.push_back(measuredText(r));
    EXPECT_EQ(after, before);
    auto again = open(Archive::Mode::Read);
    EXPECT_EQ(again->schemaVersion(), ArchiveSchemaVersion);
    if (GetParam() == Backend::Sqlite) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), ArchiveSchemaVersion);
        sqlite3_finalize(s);
        sqlite3_close(db);
    } else {
        EXPECT_EQ(test::postgresServer().queryText(
                      database, "SELECT max(version) FROM nimbrel_archive_schema"),
                  std::to_string(ArchiveSchemaVersion));
    }
}

TEST_P(ArchiveMigration, AVersionThreeArchiveWithoutTheRunningReadingsGetsThemToo) {
    ASSERT_NO_FATAL_FAILURE(makeVersion2());
    addSeries();
    // Version 3 as it was before the running readings were stored: four derived columns.
    const bool pg = GetParam() == Backend::Postgres;
    std::string sql;
    for (const char* name : {"dew_point_c", "heat_index_c", "apparent_temperature_c", "humidex"})
        sql += std::string("ALTER TABLE archive ADD COLUMN ") + name +
               (pg ? " double precision;" : " REAL;");
    sql += pg ? "UPDATE nimbrel_archive_schema SET version = 3" : "PRAGMA user_version = 3";
    tamper(sql);
    std::vector<ArchiveRow> rows;
    {
        auto a = open(Archive::Mode::Read);
        EXPECT_EQ(a->schemaVersion(), ArchiveSchemaVersion);
        a->scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) { rows.push_back(r); });
        const ArchiveCheck check = a->check();
        EXPECT_TRUE(check.ok()) << check.integrity
                                << (check.differences.empty() ? "" : check.differences[0]);
    }
    ASSERT_FALSE(rows.empty());
    for (const ArchiveRow& r : rows)
        EXPECT_FALSE(std::isnan(r.dew_point_c)) << measuredText(r);
    expectRunningRecounted(rows);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveMigration,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), test::backendName);

}  // namespace
}  // namespace nimbrel
