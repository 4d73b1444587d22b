// An archive of schema version 2 (rows without the derived readings) brought up to version 3 on
// either backend: the SQLite file in the tree as the program before wrote it, and on PostgreSQL
// the same rows and summaries in the version-2 schema made here. The derived readings of every
// row are the formulas over its stored readings, the readings themselves unchanged, and the day
// summaries hold the new readings and agree with a recount. The running readings (3-hour
// pressure change, the day's wind run and rain minutes) are a recount over the rows in time
// order; a version 3 archive without their columns is brought up the same way.
#include "service/archive_backend_fixture.h"
#include "service/running_recount.h"
#include "station/weather_formulas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace nimbrel {
namespace {

using test::ArchiveBackendTest;
using test::Backend;

const std::string V2File =
    std::string(NIMBREL_SOURCE_DIR) + "/tests/service/data/archive_v2.sqlite";

// The rows of a table of the version-2 file as SQL values, one "(...)" each.
std::vector<std::string> valuesOf(const std::string& table, const std::string& columns) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(V2File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return out;
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT " + columns + " FROM " + table;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string v = "(";
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            if (c) v += ",";
            const int type = sqlite3_column_type(s, c);
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            if (type == SQLITE_NULL)
                v += "NULL";
            else if (type == SQLITE_TEXT)
                v += "'" + std::string(text) + "'";
            else if (type == SQLITE_FLOAT) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(s, c));
                v += buf;
            } else
                v += text;
        }
        out.push_back(v + ")");
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

std::string joined(const std::vector<std::string>& values) {
    std::string s;
    for (const std::string& v : values)
        s += (s.empty() ? "" : ",") + v;
    return s;
}

// The measured readings of a row as text, every digit.
std::string measuredText(const ArchiveRow& r) {
    std::string s = std::to_string(r.time) + " " + std::to_string(r.interval_s) + " " +
                    std::to_string(r.polls) + " " + r.source;
    for (size_t c = 0; c < MeasuredColumns; ++c) {
        char buf[40];
        std::snprintf(buf, sizeof buf, " %.17g", r.*ArchiveColumns[c].value);
        s += buf;
    }
    return s;
}

// The version-2 file's rows, read with SQLite alone, in time order.
std::vector<ArchiveRow> version2Rows() {
    std::vector<ArchiveRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(V2File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return rows;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT time, interval_s, polls, source, humidity_pct, soil_pct, light_pct, "
                       "water_pct, temperature_c, pressure_mb, wind_kph, wind_direction_deg, "
                       "chill_c, rain_flag, wind_gust_kph FROM archive ORDER BY time",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        ArchiveRow r;
        r.time = sqlite3_column_int64(s, 0);
        r.interval_s = sqlite3_column_int64(s, 1);
        r.polls = sqlite3_column_int64(s, 2);
        r.source = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        for (size_t c = 0; c < MeasuredColumns; ++c) {
            const int i = 4 + static_cast<int>(c);
            r.*ArchiveColumns[c].value =
                sqlite3_column_type(s, i) == SQLITE_NULL ? NAN : sqlite3_column_double(s, i);
        }
        rows.push_back(r);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

double tenth(double v) {
    return std::isnan(v) ? v : std::round(v * 10) / 10;
}

// The running readings of the migrated rows equal a recount over them in time order.
void expectRunningRecounted(const std::vector<ArchiveRow>& rows) {
    std::vector<test::RunningRow> in;
    for (const ArchiveRow& r : rows)
        in.push_back({r.time, r.interval_s, r.pressure_mb, r.wind_kph, r.rain_flag});
    const std::vector<test::Running> want = test::recountRunning(in);
    ASSERT_EQ(want.size(), rows.size());
    size_t tendencies = 0;
    double mostRain = 0, mostRun = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(measuredText(rows[i]));
        const double t = rows[i].pressure_tendency_mb, w = want[i].pressure_tendency_mb;
        EXPECT_TRUE(t == w || (std::isnan(t) && std::isnan(w))) << t << " " << w;
        EXPECT_EQ(rows[i].wind_run_km, want[i].wind_run_km);
        EXPECT_EQ(rows[i].rain_minutes, want[i].rain_minutes);
        tendencies += !std::isnan(t);
        mostRain = std::max(mostRain, rows[i].rain_minutes);
        mostRun = std::max(mostRun, rows[i].wind_run_km);
    }
    // The series below: three hours and more of rows, rain, wind, a midnight and a gap.
    EXPECT_GE(tendencies, 10u);
    EXPECT_GT(mostRain, 10);
    EXPECT_GT(mostRun, 5);
}

class ArchiveMigration : public ArchiveBackendTest {
  protected:
    // Rows every five minutes over five hours across midnight (UTC), one stretch missing.
    std::vector<ArchiveRow> addSeries() {
        const bool pg = GetParam() == Backend::Postgres;
        std::vector<ArchiveRow> rows;
        std::string values;
        for (int i = 0; i < 60; ++i) {
            if (i >= 20 && i < 24) continue;  // the archive stopped for 25 minutes
            ArchiveRow r;
            r.time = 1799008800 + 300LL * i;
            r.interval_s = 300;
            r.polls = 60;
            r.humidity_pct = 70;
            r.temperature_c = 12.5;
            char mb[40];
            std::snprintf(mb, sizeof mb, "%.2f", 1000 + 0.37 * i);
            r.pressure_mb = std::strtod(mb, nullptr);
            r.wind_kph = 5 + i % 7;
            r.rain_flag = i % 3 == 0 ? 1 : 0;
            r.source = "live";
            rows.push_back(r);
            char buf[200];
            std::snprintf(buf, sizeof buf, "%s(%s%lld, 300, 60, 70, 12.5, %s, %d, %d, 'live')",
                          values.empty() ? "" : ",", pg ? "'north', " : "",
                          static_cast<long long>(r.time), mb, 5 + i % 7, i % 3 == 0 ? 1 : 0);
            values += buf;
        }
        tamper(std::string("INSERT INTO archive (") + (pg ? "station, " : "") +
               "time, interval_s, polls, humidity_pct, temperature_c, pressure_mb, wind_kph, "
               "rain_flag, source) VALUES " +
               values);
        return rows;
    }
    // The version-2 archive on this backend.
    void makeVersion2() {
        if (GetParam() == Backend::Sqlite) {
            std::filesystem::copy_file(V2File, path);
            return;
        }
        // The version-2 schema as the program before made it, with the file's rows and days.
        tamper("CREATE TABLE nimbrel_archive_schema (version integer NOT NULL);"
               "CREATE TABLE archive ("
               " station text COLLATE \"C\" NOT NULL, time bigint NOT NULL,"
               " interval_s bigint NOT NULL, polls bigint NOT NULL,"
               " humidity_pct double precision, soil_pct double precision,"
               " light_pct double precision, water_pct double precision,"
               " temperature_c double precision, pressure_mb double precision,"
               " wind_kph double precision, wind_direction_deg double precision,"
               " chill_c double precision, rain_flag integer, wind_gust_kph double precision,"
               " source text NOT NULL, PRIMARY KEY (station, time));"
               "CREATE TABLE day_summary ("
               " station text COLLATE \"C\" NOT NULL, day text COLLATE \"C\" NOT NULL,"
               " reading text COLLATE \"C\" NOT NULL,"
               " min double precision NOT NULL, min_time bigint NOT NULL,"
               " max double precision NOT NULL, max_time bigint NOT NULL,"
               " sum double precision NOT NULL, count bigint NOT NULL,"
               " xsum double precision NOT NULL DEFAULT 0,"
               " ysum double precision NOT NULL DEFAULT 0,"
               " PRIMARY KEY (station, day, reading));"
               "INSERT INTO nimbrel_archive_schema VALUES (2)");
        const std::vector<std::string> rows =
            valuesOf("archive", "'north', time, interval_s, polls, humidity_pct, soil_pct, "
                                "light_pct, water_pct, temperature_c, pressure_mb, wind_kph, "
                                "wind_direction_deg, chill_c, rain_flag, wind_gust_kph, source");
        ASSERT_FALSE(rows.empty());
        tamper("INSERT INTO archive VALUES " + joined(rows));
        tamper("INSERT INTO day_summary VALUES " +
               joined(valuesOf("day_summary", "'north', day, reading, min, min_time, max, "
                                              "max_time, sum, count, xsum, ysum")));
    }
};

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

// A file of this version made before some derived readings were stored (here the dew point and
// the day's wind run, their columns dropped): the columns added in the table's own form and
// reckoned from each row's stored readings, every other value as recorded (a live interval's
// means of its polls, none what the formulas give over the row's means), the summaries counted
// with the new readings.
TEST_P(ArchiveMigration, AnArchiveWithoutSomeStoredColumnsGetsThemAndKeepsTheRecordedValues) {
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

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveMigration,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), test::backendName);

}  // namespace
}  // namespace nimbrel
