// Each source stored once, a row referring to it by id, and each reading in its compact form,
// on either backend: every value read back is the one that went in, to the last bit (whole
// numbers of a channel's steps, an interval's means, -0.0, a gust equal to the wind), and a
// version-3 archive (the file in the tree, as the version-3 program wrote it; on PostgreSQL the
// same rows in the version-3 schema made here) is brought up in one transaction with every
// value, source and day summary as it was.
#include "service/archive_backend_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace nimbrel {
namespace {

using test::ArchiveBackendTest;
using test::Backend;

const std::string V3File =
    std::string(NIMBREL_SOURCE_DIR) + "/tests/service/data/archive_v3.sqlite";

// The row as text, every field to the bit (a double as its 64 bits: -0.0 is not 0.0).
std::string bitsOf(const ArchiveRow& r) {
    std::string s = std::to_string(r.time) + " " + std::to_string(r.interval_s) + " " +
                    std::to_string(r.polls) + " " + r.source;
    for (const ArchiveColumn& c : ArchiveColumns) {
        const double v = r.*c.value;
        s += std::isnan(v) ? " -" : " " + std::to_string(std::bit_cast<std::uint64_t>(v));
    }
    return s;
}

// Values that are whole numbers of their steps and values that are not.
std::vector<ArchiveRow> awkwardRows() {
    std::vector<ArchiveRow> rows;
    const double temperatures[] = {
        21.3,   21.366666666666667, -0.0, -0.04, 0.0, -12.5, 12.25, 1e-300, 3e15, -7.1, 1013.25,
        99999.9};
    std::int64_t t = 1060000000;
    for (double temperature : temperatures) {
        ArchiveRow r;
        r.time = t += 60;
        r.interval_s = 60;
        r.polls = 1;
        r.temperature_c = temperature;
        r.humidity_pct = 63.869565217391305;  // a mean of whole percents
        r.soil_pct = 57;
        r.pressure_mb = 1009.1707317073171;
        r.wind_kph = 4.9;
        r.wind_gust_kph = rows.size() % 2 ? 4.9 : 7.3;  // the gust the wind's speed, or higher
        r.wind_direction_deg = 358;
        r.rain_flag = static_cast<double>(rows.size() % 2);
        r.chill_c = temperature;
        r.heat_index_c = temperature;
        r.dew_point_c = -0.0;
        r.humidex = 25.5;
        r.wind_run_km = 1418.3;
        r.rain_minutes = 57;
        r.source = rows.size() < 6 ? "live" : "NimbrelLD 03Jul05 14-30-59.txt";
        rows.push_back(r);
    }
    return rows;
}

using ArchiveSources = ArchiveBackendTest;

TEST_P(ArchiveSources, EveryValueComesBackToTheBitAndEachSourceIsStoredOnce) {
    const std::vector<ArchiveRow> rows = awkwardRows();
    {
        auto a = open(Archive::Mode::Write);
        // Half at once, half one at a time; a batch rolled back gives its new source's id again.
        ASSERT_EQ(a->addAll(std::span<const ArchiveRow>(rows).first(6)), 6u);
        a->begin();
        ArchiveRow dropped = rows[6];
        dropped.time = 1;
        dropped.source = "NimbrelLD 01Jan01 00-00-00.txt";
        ASSERT_TRUE(a->add(dropped));
        a->rollback();
        for (size_t i = 6; i < rows.size(); ++i)
            ASSERT_TRUE(a->add(rows[i]));
        for (const ArchiveRow& r : rows)
            EXPECT_TRUE(a->hasNear(r, 60)) << bitsOf(r);
        ArchiveRow other = rows[0];
        other.wind_gust_kph = other.wind_kph;  // stored as its twin: no longer the same row
        EXPECT_FALSE(a->hasNear(other, 60));
    }
    auto a = open(Archive::Mode::Read);
    std::vector<std::string> back, measured;
    a->scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) { back.push_back(bitsOf(r)); });
    std::vector<std::string> want;
    for (const ArchiveRow& r : rows)
        want.push_back(bitsOf(r));
    EXPECT_EQ(back, want);
    // The history's reading: the measured values alone, the same bits.
    a->scanRows(
        INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) { measured.push_back(bitsOf(r)); },
        RowParts::Measured);
    want.clear();
    for (ArchiveRow r : rows) {
        for (size_t c = MeasuredColumns; c < ArchiveColumns.size(); ++c)
            r.*ArchiveColumns[c].value = NAN;
        r.source.clear();
        want.push_back(bitsOf(r));
    }
    EXPECT_EQ(measured, want);
    const std::string sources = GetParam() == Backend::Sqlite
                                    ? "SELECT group_concat(id || ' ' || name, '|') FROM source"
                                    : "SELECT string_agg(id || ' ' || name, '|' ORDER BY id) "
                                      "FROM source";
    if (GetParam() == Backend::Postgres) {
        EXPECT_EQ(test::postgresServer().queryText(database, sources),
                  "1 live|3 NimbrelLD 03Jul05 14-30-59.txt");
    } else {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sources.c_str(), -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                     "1 live|2 NimbrelLD 03Jul05 14-30-59.txt");
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
}

TEST_P(ArchiveSources, AReaderFindsTheSourcesAddedSinceItLastLooked) {
    const std::vector<ArchiveRow> rows = awkwardRows();
    auto writer = open(Archive::Mode::Write);
    ASSERT_TRUE(writer->add(rows[0]));
    auto reader = open(Archive::Mode::Read);
    std::vector<std::string> sources;
    const auto read = [&] {
        sources.clear();
        reader->scanRows(INT64_MIN, INT64_MAX,
                         [&](const ArchiveRow& r) { sources.push_back(r.source); });
    };
    read();
    EXPECT_EQ(sources, std::vector<std::string>{"live"});
    ASSERT_TRUE(writer->add(rows[7]));
    read();
    EXPECT_EQ(sources, (std::vector<std::string>{"live", "NimbrelLD 03Jul05 14-30-59.txt"}));
}

// A table's rows read with SQLite alone from the version-3 file, as SQL values, one "(...)" each.
std::vector<std::string> v3Values(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(V3File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string v = "(";
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            const int type = sqlite3_column_type(s, c);
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(s, c));
            v += c ? "," : "";
            v += type == SQLITE_NULL ? std::string("NULL")
                 : type == SQLITE_TEXT
                     ? "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c))) +
                           "'"
                 : type == SQLITE_FLOAT ? std::string(buf)
                                        : std::to_string(sqlite3_column_int64(s, c));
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

const char* const V3Columns =
    "time, interval_s, polls, humidity_pct, soil_pct, light_pct, water_pct, temperature_c, "
    "pressure_mb, wind_kph, wind_direction_deg, chill_c, rain_flag, wind_gust_kph, source, "
    "dew_point_c, heat_index_c, apparent_temperature_c, humidex, pressure_tendency_mb, "
    "wind_run_km, rain_minutes";

class ArchiveVersion3 : public ArchiveBackendTest {
  protected:
    // The version-3 archive on this backend, and `extra` rows added to it as the version-3
    // program would have stored them.
    void makeVersion3(const std::vector<ArchiveRow>& extra) {
        const bool pg = GetParam() == Backend::Postgres;
        if (!pg) {
            std::filesystem::copy_file(V3File, path);
        } else {
            // The version-3 schema as the program before made it, with the file's rows and days.
            tamper("CREATE TABLE nimbrel_archive_schema (version integer NOT NULL);"
                   "CREATE TABLE archive ("
                   " station text COLLATE \"C\" NOT NULL, time bigint NOT NULL,"
                   " interval_s bigint NOT NULL, polls bigint NOT NULL,"
                   " humidity_pct double precision, soil_pct double precision,"
                   " light_pct double precision, water_pct double precision,"
                   " temperature_c double precision, pressure_mb double precision,"
                   " wind_kph double precision, wind_direction_deg double precision,"
                   " chill_c double precision, rain_flag integer, wind_gust_kph double precision,"
                   " source text NOT NULL, PRIMARY KEY (station, time),"
                   " dew_point_c double precision, heat_index_c double precision,"
                   " apparent_temperature_c double precision, humidex double precision,"
                   " pressure_tendency_mb double precision, wind_run_km double precision,"
                   " rain_minutes double precision);"
                   "CREATE TABLE day_summary ("
                   " station text COLLATE \"C\" NOT NULL, day text COLLATE \"C\" NOT NULL,"
                   " reading text COLLATE \"C\" NOT NULL,"
                   " min double precision NOT NULL, min_time bigint NOT NULL,"
                   " max double precision NOT NULL, max_time bigint NOT NULL,"
                   " sum double precision NOT NULL, count bigint NOT NULL,"
                   " xsum double precision NOT NULL DEFAULT 0,"
                   " ysum double precision NOT NULL DEFAULT 0,"
                   " PRIMARY KEY (station, day, reading));"
                   "INSERT INTO nimbrel_archive_schema VALUES (3)");
            tamper(std::string("INSERT INTO archive (station, ") + V3Columns + ") VALUES " +
                   joined(v3Values(std::string("SELECT 'north', ") + V3Columns + " FROM archive")));
            tamper("INSERT INTO day_summary VALUES " +
                   joined(v3Values("SELECT 'north', day, reading, min, min_time, max, max_time, "
                                   "sum, count, xsum, ysum FROM day_summary")));
        }
        for (const ArchiveRow& r : extra) {
            std::string values = std::to_string(r.time) + ", " + std::to_string(r.interval_s) +
                                 ", " + std::to_string(r.polls) + ", '" + r.source + "'";
            for (const ArchiveColumn& c : ArchiveColumns) {
                char buf[40];
                std::snprintf(buf, sizeof buf, ", %.17g", r.*c.value);
                values += std::isnan(r.*c.value) ? ", NULL" : buf;
            }
            std::string names = "time, interval_s, polls, source";
            for (const ArchiveColumn& c : ArchiveColumns)
                names += std::string(", ") + c.name;
            tamper(std::string("INSERT INTO archive (") + (pg ? "station, " : "") + names +
                   ") VALUES (" + (pg ? "'north', " : "") + values + ")");
        }
    }
};

// The version-3 file's rows, read with SQLite alone, in time order.
std::vector<ArchiveRow> version3Rows() {
    std::vector<ArchiveRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(V3File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return rows;
    std::string sql = "SELECT time, interval_s, polls, source";
    for (const ArchiveColumn& c : ArchiveColumns)
        sql += std::string(", ") + c.name;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, (sql + " FROM archive ORDER BY time").c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        ArchiveRow r;
        r.time = sqlite3_column_int64(s, 0);
        r.interval_s = sqlite3_column_int64(s, 1);
        r.polls = sqlite3_column_int64(s, 2);
        r.source = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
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

std::vector<std::string> summaryTexts(Archive& a) {
    std::vector<std::string> out;
    for (const ArchiveSummary& s : a.summaries(SummaryPeriod::Day)) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s %s %.17g %lld %.17g %lld %.17g %lld", s.period.c_str(),
                      s.reading.c_str(), s.min, static_cast<long long>(s.min_time), s.max,
                      static_cast<long long>(s.max_time), s.mean, static_cast<long long>(s.count));
        out.push_back(buf);
    }
    return out;
}

TEST_P(ArchiveVersion3, IsBroughtUpWithEveryValueSourceAndSummaryAsItWas) {
    ASSERT_NO_FATAL_FAILURE(makeVersion3({}));
    std::vector<std::string> before;
    for (const ArchiveRow& r : version3Rows())
        before.push_back(bitsOf(r));
    ASSERT_EQ(before.size(), 320u);
    std::vector<std::string> after, days;
    {
        auto a = open(Archive::Mode::Write);
        EXPECT_EQ(a->schemaVersion(), ArchiveSchemaVersion);
        a->scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) { after.push_back(bitsOf(r)); });
        const ArchiveCheck check = a->check();
        EXPECT_TRUE(check.ok()) << check.integrity
                                << (check.differences.empty() ? "" : check.differences[0]);
        days = summaryTexts(*a);
    }
    EXPECT_EQ(after, before);
    // The summaries as stored before (the migration counts none afresh): as a recount has them.
    auto again = open(Archive::Mode::Read);
    EXPECT_EQ(again->schemaVersion(), ArchiveSchemaVersion);
    EXPECT_EQ(days.size(), 34u);
    again.reset();
    if (GetParam() == Backend::Sqlite) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        // The two files' names once each, and the table of version 3 gone.
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM source) || ' ' || (SELECT count(*) FROM "
                           "sqlite_master WHERE name = 'archive_old')",
                           -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "2 0");
        sqlite3_finalize(s);
        sqlite3_close(db);
    } else {
        EXPECT_EQ(test::postgresServer().queryText(database, "SELECT count(*) FROM source"), "2");
        EXPECT_EQ(test::postgresServer().queryText(
                      database, "SELECT max(version) FROM nimbrel_archive_schema"),
                  std::to_string(ArchiveSchemaVersion));
    }
}

TEST_P(ArchiveVersion3, KeepsAnIntervalsMeansToTheBit) {
    // Version 3 kept no -0.0 (a REAL column of SQLite holds it as the whole number 0).
    std::vector<ArchiveRow> extra = awkwardRows();
    for (ArchiveRow& r : extra)
        for (const ArchiveColumn& c : ArchiveColumns)
            if (r.*c.value == 0) r.*c.value = 0.0;
    ASSERT_NO_FATAL_FAILURE(makeVersion3(extra));
    std::vector<std::string> want;
    for (const ArchiveRow& r : extra)
        want.push_back(bitsOf(r));
    std::vector<std::string> back;
    auto a = open(Archive::Mode::Read);
    a->scanRows(extra.front().time, extra.back().time,
                [&](const ArchiveRow& r) { back.push_back(bitsOf(r)); });
    EXPECT_EQ(back, want);
    EXPECT_EQ(a->rowCount(), 320 + static_cast<std::int64_t>(extra.size()));
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveSources,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), test::backendName);
INSTANTIATE_TEST_SUITE_P(Backends, ArchiveVersion3,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), test::backendName);

}  // namespace
}  // namespace nimbrel
