// Archives of this version (or version 3) made before some derived readings were stored, brought
// up on either backend: the missing columns added in the table's own form and reckoned, every
// value the archive recorded kept as it is.
#include "service/archive_migration_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

using test::Backend;
using test::expectRunningRecounted;
using test::measuredText;
using test::tenth;

class ArchiveColumnMigration : public test::ArchiveMigration {};

TEST_P(ArchiveColumnMigration, AVersionThreeArchiveKeepsTheDerivedReadingsItRecorded) {
    ASSERT_NO_FATAL_FAILURE(makeVersion2());
    addSeries();
    // The four derived columns of version 3 holding a live interval's means, none of them what
    // the formulas give.
    const bool pg = GetParam() == Backend::Postgres;
    std::string sql;
    for (const char* name : {"dew_point_c", "heat_index_c", "apparent_temperature_c", "humidex"})
        sql += std::string("ALTER TABLE archive ADD COLUMN ") + name +
               (pg ? " double precision;" : " REAL;");
    sql += "UPDATE archive SET dew_point_c = -20.5, heat_index_c = 41.25, "
           "apparent_temperature_c = -9.5, humidex = 40.5;";
    sql += pg ? "UPDATE nimbrel_archive_schema SET version = 3" : "PRAGMA user_version = 3";
    tamper(sql);
    std::vector<ArchiveRow> rows;
    open(Archive::Mode::Read)->scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) {
        rows.push_back(r);
    });
    ASSERT_FALSE(rows.empty());
    for (const ArchiveRow& r : rows) {
        SCOPED_TRACE(measuredText(r));
        EXPECT_EQ(r.dew_point_c, -20.5);
        EXPECT_EQ(r.heat_index_c, 41.25);
        EXPECT_EQ(r.apparent_temperature_c, -9.5);
        EXPECT_EQ(r.humidex, 40.5);
    }
    expectRunningRecounted(rows);
}

// A file of this version made before some derived readings were stored (here the dew point and
// the day's wind run, their columns dropped): the columns added in the table's own form and
// reckoned from each row's stored readings, every other value as recorded (a live interval's
// means of its polls, none what the formulas give over the row's means), the summaries counted
// with the new readings.
TEST_P(ArchiveColumnMigration, AnArchiveWithoutSomeStoredColumnsGetsThemAndKeepsTheRecordedValues) {
    const bool pg = GetParam() == Backend::Postgres;
    const char* const dropped[] = {"dew_point_c", "wind_run_km"};
    const auto isDropped = [&](size_t c) {
        return std::string(ArchiveColumns[c].name) == dropped[0] ||
               std::string(ArchiveColumns[c].name) == dropped[1];
    };
    std::vector<ArchiveRow> written;
    for (int i = 0; i < 40; ++i) {
        if (i >= 20 && i < 24) continue;  // the archive stopped for 25 minutes
        ArchiveRow r;
        r.time = 1799008800 + 300LL * i;
        r.interval_s = 300;
        r.polls = 60;
        r.humidity_pct = 70 + i % 20;
        r.temperature_c = (i % 9 - 25) / 10.0;  // -2.5 to -1.7
        r.pressure_mb = 1003;
        r.wind_kph = 5 + i % 7;
        r.wind_direction_deg = 270;
        r.chill_c = -6.5;
        r.rain_flag = i % 4 == 0 ? 1 : 0;
        r.wind_gust_kph = r.wind_kph;
        r.dew_point_c = -20.5;
        r.heat_index_c = -3.25;  // a mean: no whole number of tenths
        r.apparent_temperature_c = -9.5;
        r.humidex = r.temperature_c;
        r.pressure_tendency_mb = 1.2;
        r.wind_run_km = 99.5;
        r.rain_minutes = 7;
        r.source = "live";
        written.push_back(r);
    }
    {
        auto a = open(Archive::Mode::Write);
        ASSERT_EQ(a->addAll(written), written.size());
    }
    // The stored form of every column kept, as SQLite holds it.
    const auto storedForms = [&] {
        std::string sql = "SELECT group_concat(";
        for (size_t c = 0; c < ArchiveColumns.size(); ++c)
            if (!isDropped(c))
                sql += std::string("quote(") + ArchiveColumns[c].name + ") || ',' || ";
        sql += "quote(source_id), ';') FROM (SELECT * FROM archive_row ORDER BY time)";
        sqlite3* db = nullptr;
        std::string text;
        if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
            if (s && sqlite3_step(s) == SQLITE_ROW)
                text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return text;
    };
    const std::string formsBefore = pg ? "" : storedForms();
    if (pg) {
        // A new archive's table as it has always been laid out.
        const std::string dp = " double precision, ";
        EXPECT_EQ(test::postgresServer().queryText(
                      database, "SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY "
                                "ordinal_position) FROM information_schema.columns WHERE "
                                "table_name = 'archive'"),
                  "station text, time bigint, interval_s bigint, polls bigint, humidity_pct" + dp +
                      "soil_pct" + dp + "light_pct" + dp + "water_pct" + dp + "temperature_c" + dp +
                      "pressure_mb" + dp + "wind_kph" + dp + "wind_direction_deg" + dp + "chill_c" +
                      dp + "rain_flag integer, wind_gust_kph" + dp +
                      "source_id integer, dew_point_c" + dp + "heat_index_c" + dp +
                      "apparent_temperature_c" + dp + "humidex" + dp + "pressure_tendency_mb" + dp +
                      "wind_run_km" + dp + "rain_minutes double precision");
    }
    if (pg)
        tamper("ALTER TABLE archive DROP COLUMN dew_point_c, DROP COLUMN wind_run_km;"
               "DELETE FROM day_summary WHERE reading IN ('dew_point_c', 'wind_run_km')");
    else
        // The view of the file before named its columns: one without these.
        tamper("DROP VIEW archive;"
               "ALTER TABLE archive_row DROP COLUMN dew_point_c;"
               "ALTER TABLE archive_row DROP COLUMN wind_run_km;"
               "CREATE VIEW archive AS SELECT time, interval_s, polls FROM archive_row;"
               "DELETE FROM day_summary WHERE reading IN ('dew_point_c', 'wind_run_km')");

    if (!pg) {
        // A file that cannot be written is refused as it is, in one line that says why.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        if (::access(path.c_str(), W_OK) != 0) {
            try {
                open(Archive::Mode::Read);
                ADD_FAILURE() << "a read-only file without some columns opened";
            } catch (const ArchiveError& e) {
                EXPECT_NE(std::string(e.what()).find("they cannot be added"), std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(storedForms(), formsBefore);
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }
    std::vector<ArchiveRow> rows;
    std::set<std::string> counted;
    {
        // A reader migrates as a writer does.
        auto a = open(Archive::Mode::Read);
        EXPECT_EQ(a->schemaVersion(), ArchiveSchemaVersion);
        a->scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) { rows.push_back(r); });
        const ArchiveCheck check = a->check();
        EXPECT_TRUE(check.ok()) << check.integrity
                                << (check.differences.empty() ? "" : check.differences[0]);
        for (const ArchiveSummary& s : a->summaries(SummaryPeriod::Day))
            if (s.count > 0) counted.insert(s.reading);
    }
    EXPECT_EQ(counted.count("dew_point_c"), 1u);
    EXPECT_EQ(counted.count("wind_run_km"), 1u);

    ASSERT_EQ(rows.size(), written.size());
    std::vector<test::RunningRow> in;
    for (const ArchiveRow& w : written)
        in.push_back({w.time, w.interval_s, w.pressure_mb, w.wind_kph, w.rain_flag});
    const std::vector<test::Running> running = test::recountRunning(in);
    ASSERT_EQ(running.size(), written.size());
    double mostRun = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ArchiveRow &r = rows[i], &w = written[i];
        SCOPED_TRACE(measuredText(w));
        EXPECT_EQ(r.time, w.time);
        EXPECT_EQ(r.source, w.source);
        EXPECT_EQ(r.dew_point_c, tenth(dewPointC(w.temperature_c, w.humidity_pct)));
        EXPECT_EQ(r.wind_run_km, running[i].wind_run_km);
        mostRun = std::max(mostRun, r.wind_run_km);
        for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
            if (isDropped(c)) continue;
            std::uint64_t got = 0, want = 0;
            const double g = r.*ArchiveColumns[c].value, v = w.*ArchiveColumns[c].value;
            std::memcpy(&got, &g, sizeof got);
            std::memcpy(&want, &v, sizeof want);
            EXPECT_EQ(got, want) << ArchiveColumns[c].name << " " << g << " " << v;
        }
    }
    EXPECT_GT(mostRun, 5);

    if (!pg) {
        // The other columns as they were stored, byte for byte; the new ones untyped, as the
        // table makes them, holding whole tenths (or the mark of the temperature's value), no
        // 8-byte doubles; and the view gives them again.
        EXPECT_EQ(storedForms(), formsBefore);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const auto text = [&](const std::string& sql) {
            sqlite3_stmt* s = nullptr;
            std::string out;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
            if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
            return out;
        };
        for (const char* name : dropped) {
            SCOPED_TRACE(name);
            EXPECT_EQ(text(std::string("SELECT '[' || type || ']' FROM pragma_table_info("
                                       "'archive_row') WHERE name = '") +
                           name + "'"),
                      "[]");
            EXPECT_EQ(text(std::string("SELECT count(*) FROM archive_row WHERE typeof(") + name +
                           ") = 'real'"),
                      "0");
            EXPECT_EQ(text(std::string("SELECT count(*) FROM archive_row WHERE typeof(") + name +
                           ") = 'integer'"),
                      std::to_string(written.size()));
        }
        char dew[40];
        std::snprintf(dew, sizeof dew, "%.17g", rows[0].dew_point_c);
        EXPECT_EQ(
            text("SELECT dew_point_c FROM archive WHERE time = " + std::to_string(rows[0].time)),
            text(std::string("SELECT CAST(") + dew + " AS REAL)"));
        sqlite3_close(db);
    } else {
        // Added after the others, as ALTER TABLE adds them, each of the type it has.
        EXPECT_EQ(test::postgresServer().queryText(
                      database, "SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY "
                                "ordinal_position) FROM information_schema.columns WHERE "
                                "table_name = 'archive' AND column_name IN ('dew_point_c', "
                                "'wind_run_km', 'rain_minutes', 'rain_flag')"),
                  "rain_flag integer, rain_minutes double precision, dew_point_c double "
                  "precision, wind_run_km double precision");
    }

    // The next opening finds nothing to do: the same rows.
    std::vector<ArchiveRow> again;
    open(Archive::Mode::Read)->scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) {
        again.push_back(r);
    });
    ASSERT_EQ(again.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(again[i].dew_point_c, rows[i].dew_point_c);
        EXPECT_EQ(again[i].wind_run_km, rows[i].wind_run_km);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveColumnMigration,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), test::backendName);

}  // namespace
}  // namespace nimbrel
