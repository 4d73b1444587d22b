/*
 * Puts a version-2 archive on the backend under test and supplies the rows and checks to compare
 * it with after the migration. On SQLite the stored file is copied; on PostgreSQL its rows and day
 * summaries are read out as SQL literals and inserted into tables created here. A test calls
 * makeVersion2 first, since addSeries inserts into the table it makes, and collects the expected
 * rows as text before it opens the archive. After the migration the measured readings are compared
 * as text, and the running readings with an independent recount.
 */
#pragma once
// An archive of an older schema made on either backend for the migration's tests: the SQLite
// file of version 2 in the tree as the program before wrote it, on PostgreSQL the same rows and
// summaries in the version-2 schema made here, a series of rows added behind the archive's
// back, and what the tests compare.
#include "service/archive_backend_fixture.h"
#include "service/running_recount.h"
#include "station/weather_formulas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace nimbrel::test {

inline const std::string V2File =
    std::string(NIMBREL_SOURCE_DIR) + "/tests/service/data/archive_v2.sqlite";

// The rows of a table of the version-2 file as SQL values, one "(...)" each.
inline std::vector<std::string> valuesOf(const std::string& table, const std::string& columns) {
    // The file is opened read-only because it is the shared original in the source tree. If it
    // cannot be opened the result is empty, which makeVersion2 turns into a failure.
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(V2File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return out;
    sqlite3_stmt* s = nullptr;
    // The column list goes into the SELECT as it stands, so it may hold literals: 'north' in it
    // comes back as a text value at that place in each row.
    const std::string sql = "SELECT " + columns + " FROM " + table;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string v = "(";
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            if (c) v += ",";
            // The type has to be asked for before the text, because sqlite3_column_text may
            // convert the value and leave the type undefined.
            const int type = sqlite3_column_type(s, c);
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            if (type == SQLITE_NULL)
                v += "NULL";
            else if (type == SQLITE_TEXT)
                v += "'" + std::string(text) + "'";
            else if (type == SQLITE_FLOAT) {
                // Seventeen significant digits bring back the same double when parsed, so the
                // copied readings do not drift from the file's.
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

// An empty string marks the first value, which gets no comma: "(1)" and "(2)" give "(1),(2)".
inline std::string joined(const std::vector<std::string>& values) {
    std::string s;
    for (const std::string& v : values)
        s += (s.empty() ? "" : ",") + v;
    return s;
}

// The measured readings of a row as text, every digit.
inline std::string measuredText(const ArchiveRow& r) {
    // As text, two missing readings compare equal, which NaN as a number never does; so whole rows
    // can be compared as strings.
    std::string s = std::to_string(r.time) + " " + std::to_string(r.interval_s) + " " +
                    std::to_string(r.polls) + " " + r.source;
    // Relies on the measured columns being the first MeasuredColumns entries of ArchiveColumns,
    // with the derived ones after them.
    for (size_t c = 0; c < MeasuredColumns; ++c) {
        char buf[40];
        std::snprintf(buf, sizeof buf, " %.17g", r.*ArchiveColumns[c].value);
        s += buf;
    }
    return s;
}

// The version-2 file's rows, read with SQLite alone, in time order.
inline std::vector<ArchiveRow> version2Rows() {
    std::vector<ArchiveRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(V2File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return rows;
    sqlite3_stmt* s = nullptr;
    // The readings are selected in the order of ArchiveColumns, because the loop below pairs them
    // by position: column 4 + c belongs to entry c.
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
            // SQLite returns 0 for a NULL read as a double, so a missing reading has to be told
            // apart by its type.
            r.*ArchiveColumns[c].value =
                sqlite3_column_type(s, i) == SQLITE_NULL ? NAN : sqlite3_column_double(s, i);
        }
        rows.push_back(r);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// Rounds to one decimal and passes a missing value through: 37.546 becomes 375.46, then 375, then
// 37.5.
inline double tenth(double v) {
    return std::isnan(v) ? v : std::round(v * 10) / 10;
}

// The running readings of the migrated rows equal a recount over them in time order.
inline void expectRunningRecounted(const std::vector<ArchiveRow>& rows) {
    // The rows must already be in time order, as the recount runs over them in the order given.
    // Only the five fields it needs are handed on, and it gives one result for each row.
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
        // A missing tendency is right only where the recount has none either; NaN needs its own
        // test because it equals nothing.
        EXPECT_TRUE(t == w || (std::isnan(t) && std::isnan(w))) << t << " " << w;
        EXPECT_EQ(rows[i].wind_run_km, want[i].wind_run_km);
        EXPECT_EQ(rows[i].rain_minutes, want[i].rain_minutes);
        // The count and the two maxima show that the data exercised the running readings; rows
        // with no tendency, rain or wind would agree with the recount and prove nothing.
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
        // Only the PostgreSQL tables have a station column, so the name and its value 'north' are
        // added to the statement there alone.
        const bool pg = GetParam() == Backend::Postgres;
        std::vector<ArchiveRow> rows;
        std::string values;
        for (int i = 0; i < 60; ++i) {
            // Rows 19 and 24 are kept, so their stamps lie 25 minutes apart with four rows missing
            // between them.
            if (i >= 20 && i < 24) continue;  // the archive stopped for 25 minutes
            ArchiveRow r;
            // Row 0 is at 20:40 UTC, row 40 exactly at midnight and row 59 at 01:35, so the day's
            // totals have to start again within the series.
            r.time = 1799008800 + 300LL * i;
            r.interval_s = 300;
            r.polls = 60;
            r.humidity_pct = 70;
            r.temperature_c = 12.5;
            // The pressure is rounded through text, and the same text goes into the statement, so
            // the returned row and the stored one start from the same decimal: i = 3 gives 1001.11
            // in both.
            char mb[40];
            std::snprintf(mb, sizeof mb, "%.2f", 1000 + 0.37 * i);
            r.pressure_mb = std::strtod(mb, nullptr);
            r.wind_kph = 5 + i % 7;
            r.rain_flag = i % 3 == 0 ? 1 : 0;
            r.source = "live";
            rows.push_back(r);
            char buf[200];
            // The wind and rain expressions repeat those set on the row above; they must change
            // together, or the returned rows no longer describe the stored ones.
            std::snprintf(buf, sizeof buf, "%s(%s%lld, 300, 60, 70, 12.5, %s, %d, %d, 'live')",
                          values.empty() ? "" : ",", pg ? "'north', " : "",
                          static_cast<long long>(r.time), mb, 5 + i % 7, i % 3 == 0 ? 1 : 0);
            values += buf;
        }
        // Written past the archive's own code, so the day summaries do not count these rows until
        // something recounts them. The columns not named here stay NULL.
        tamper(std::string("INSERT INTO archive (") + (pg ? "station, " : "") +
               "time, interval_s, polls, humidity_pct, temperature_c, pressure_mb, wind_kph, "
               "rain_flag, source) VALUES " +
               values);
        return rows;
    }
    // The version-2 archive on this backend.
    void makeVersion2() {
        if (GetParam() == Backend::Sqlite) {
            // copy_file throws if the target exists, so this has to run before anything has made
            // an archive at the path.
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
        // The order is that of the CREATE TABLE above, station first, because the INSERT names no
        // columns and fills them by position.
        const std::vector<std::string> rows =
            valuesOf("archive", "'north', time, interval_s, polls, humidity_pct, soil_pct, "
                                "light_pct, water_pct, temperature_c, pressure_mb, wind_kph, "
                                "wind_direction_deg, chill_c, rain_flag, wind_gust_kph, source");
        // A fatal assertion leaves only this function, so a caller has to wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_FALSE(rows.empty());
        tamper("INSERT INTO archive VALUES " + joined(rows));
        tamper("INSERT INTO day_summary VALUES " +
               joined(valuesOf("day_summary", "'north', day, reading, min, min_time, max, "
                                              "max_time, sum, count, xsum, ysum")));
    }
};

}  // namespace nimbrel::test
