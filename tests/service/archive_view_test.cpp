// Table `archive` as a user reads it with SQLite alone (a plain connection, the sqlite3 shell):
// the columns the table of version 3 had, in its order, each reading its value to the last bit
// of what the program reads back and the source its name, over the compact rows in
// `archive_row`; a file of an earlier version, or whose compact rows are in table `archive`,
// ends with the same.
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "support/zone_scope.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace nimbrel {
namespace {

const std::string SourceDir = NIMBREL_SOURCE_DIR;

// The columns users know, in their order.
const std::vector<std::string> ViewColumns{"time",
                                           "interval_s",
                                           "polls",
                                           "humidity_pct",
                                           "soil_pct",
                                           "light_pct",
                                           "water_pct",
                                           "temperature_c",
                                           "pressure_mb",
                                           "wind_kph",
                                           "wind_direction_deg",
                                           "chill_c",
                                           "rain_flag",
                                           "wind_gust_kph",
                                           "source",
                                           "dew_point_c",
                                           "heat_index_c",
                                           "apparent_temperature_c",
                                           "humidex",
                                           "pressure_tendency_mb",
                                           "wind_run_km",
                                           "rain_minutes"};

// A field as text, a number to the bit with its SQLite type ("r:" a REAL's 64 bits, "i:" an
// INTEGER, "-" NULL, "t:" a text).
std::string fieldOf(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return "i:" + std::to_string(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
        return "r:" + std::to_string(std::bit_cast<std::uint64_t>(sqlite3_column_double(s, i)));
    case SQLITE_TEXT:
        return std::string("t:") + reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    case SQLITE_NULL:
        return "-";
    default:
        return "?";
    }
}

// A plain connection's answer to `sql`, a row per line of fields; the column names first.
std::vector<std::vector<std::string>> plainQuery(const std::string& path, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    if (s) {
        std::vector<std::string> names;
        for (int i = 0; i < sqlite3_column_count(s); ++i)
            names.emplace_back(sqlite3_column_name(s, i));
        rows.push_back(names);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                row.push_back(fieldOf(s, i));
            rows.push_back(row);
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// The row as the view is to give it: the readings as REALs (the rain flag a whole number as
// its INTEGER column held it), no value NULL.
std::vector<std::string> expectedFields(const ArchiveRow& r) {
    auto reading = [](double v, bool flag) -> std::string {
        if (std::isnan(v)) return "-";
        if (flag && v == std::trunc(v)) return "i:" + std::to_string(static_cast<long long>(v));
        return "r:" + std::to_string(std::bit_cast<std::uint64_t>(v));
    };
    std::vector<std::string> f{"i:" + std::to_string(r.time), "i:" + std::to_string(r.interval_s),
                               "i:" + std::to_string(r.polls)};
    for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
        if (c == MeasuredColumns) f.push_back("t:" + r.source);
        f.push_back(reading(r.*ArchiveColumns[c].value, c == RainFlagColumn));
    }
    return f;
}

// Rows whose readings take every stored form: whole numbers of steps, means, -0.0, NaN, a gust
// equal to the wind and one above it, the temperature's twins, and a sweep of tenths.
std::vector<ArchiveRow> rowsOfEveryForm() {
    std::vector<ArchiveRow> rows;
    std::int64_t t = 1060000000;
    auto add = [&](double temperature, double other, const std::string& source) {
        ArchiveRow r;
        r.time = t += 60;
        r.interval_s = 60;
        r.polls = rows.size() % 3 + 1;
        r.temperature_c = temperature;
        r.humidity_pct = rows.size() % 2 ? 57 : 63.869565217391305;
        r.soil_pct = other;
        r.light_pct = -0.0;
        r.pressure_mb = rows.size() % 2 ? 1009.1707317073171 : other;
        r.wind_kph = other;
        r.wind_gust_kph = rows.size() % 2 ? other : other + 2.4;
        r.wind_direction_deg = rows.size() % 4 ? 358 : NAN;
        r.rain_flag = static_cast<double>(rows.size() % 2);
        r.chill_c = temperature;
        r.dew_point_c = rows.size() % 2 ? temperature : -0.0;
        r.heat_index_c = temperature;
        r.apparent_temperature_c = other;
        r.humidex = 25.5;
        r.wind_run_km = 1418.3;
        r.rain_minutes = 57;
        r.source = source;
        rows.push_back(r);
    };
    for (double v : {21.3, 21.366666666666667, -0.0, -0.04, 0.0, -12.5, 12.25, 1e-300, 3e15, -7.1,
                     1013.25, 99999.9, double(NAN)})
        add(v, v, "live");
    // Every tenth from -80.0 to 1200.0, as a tenth's double (stored as a whole number of steps).
    for (int tenths = -800; tenths <= 12000; ++tenths)
        add(tenths / 10.0, tenths / 10.0 + 0.1, "NimbrelLD 03Jul05 14-30-59.txt");
    return rows;
}

class ArchiveView : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
    test::ZoneScope zone{"Europe/Berlin"};
    std::string path = (folder.path() / "NimbrelArchive.sqlite").string();

    // The rows the program reads back, as the view is to give them.
    std::vector<std::vector<std::string>> programRows() {
        std::vector<std::vector<std::string>> rows{ViewColumns};
        for (const ArchiveRow& r :
             Archive(path, Archive::Mode::Read).rows(INT64_MIN, INT64_MAX, 1000000).rows)
            rows.push_back(expectedFields(r));
        return rows;
    }
};

TEST_F(ArchiveView, SelectStarGivesTheDocumentedColumnsWithTheValuesTheProgramReads) {
    const std::vector<ArchiveRow> rows = rowsOfEveryForm();
    {
        Archive a(path, Archive::Mode::Write);
        ASSERT_EQ(a.addAll(rows), rows.size());
    }
    std::vector<std::vector<std::string>> want{ViewColumns};
    for (const ArchiveRow& r : rows)
        want.push_back(expectedFields(r));
    EXPECT_EQ(programRows(), want);
    const auto got = plainQuery(path, "SELECT * FROM archive ORDER BY time");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "row " << i;

    std::vector<std::string> info;
    for (const auto& row : plainQuery(path, "SELECT name FROM pragma_table_info('archive')"))
        info.push_back(row[0].substr(row[0].find(':') + 1));
    info.erase(info.begin());  // the header
    EXPECT_EQ(info, ViewColumns);

    // The rows stay compact underneath: 21.3 °C as 213 tenths, the gust equal to the wind as
    // its twin, the source by id.
    const auto stored = plainQuery(path, "SELECT typeof(temperature_c), temperature_c, "
                                         "typeof(wind_gust_kph), source_id FROM archive_row "
                                         "ORDER BY time");
    ASSERT_EQ(stored.size(), rows.size() + 1);
    EXPECT_EQ(stored[1][0], "t:integer");
    EXPECT_EQ(stored[1][1], "i:213");
    EXPECT_EQ(stored[2][2], "t:blob");
    EXPECT_EQ(stored[1][3], "i:1");
    EXPECT_EQ(stored.back()[3], "i:2");
    // A user's question of the view finds its rows by time as of the table.
    EXPECT_EQ(plainQuery(path, "SELECT temperature_c, wind_gust_kph, source FROM archive "
                               "WHERE time = 1060000060")[1],
              (std::vector<std::string>{
                  "r:" + std::to_string(std::bit_cast<std::uint64_t>(21.3)),
                  "r:" + std::to_string(std::bit_cast<std::uint64_t>(21.3 + 2.4)), "t:live"}));
}

TEST_F(ArchiveView, TheSqliteShellShowsTheValuesAndSourceNames) {
    if (::access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "no sqlite3 shell";
    {
        Archive a(path, Archive::Mode::Write);
        const std::vector<ArchiveRow> rows = rowsOfEveryForm();
        ASSERT_EQ(a.addAll(std::span<const ArchiveRow>(rows).subspan(0, 2)), 2u);
        ASSERT_TRUE(a.add(rows.back()));
    }
    const std::string command =
        "/usr/bin/sqlite3 '" + path +
        "' 'SELECT temperature_c, humidity_pct, wind_kph, wind_gust_kph, chill_c, rain_flag, "
        "source FROM archive ORDER BY time'";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(out, "21.3|63.8695652173913|21.3|23.7|21.3|0|live\n"
                   "21.3666666666667|57.0|21.3666666666667|21.3666666666667|21.3666666666667|1|"
                   "live\n"
                   "1200.0|57.0|1200.1|1200.1|1200.0|1|"
                   "NimbrelLD 03Jul05 14-30-59.txt\n");
}

// A file made by an earlier version, as it was: after the migration a user's plain SELECT of
// table `archive` gives each row's fields, their types and values, as the table of that
// version gave them.
TEST_F(ArchiveView, AnOlderFileReadsThroughTheViewAsItsTableDid) {
    const std::string select = "SELECT time, interval_s, polls, humidity_pct, soil_pct, "
                               "light_pct, water_pct, temperature_c, pressure_mb, wind_kph, "
                               "wind_direction_deg, chill_c, rain_flag, wind_gust_kph, source "
                               "FROM archive ORDER BY time";
    for (const char* version : {"archive_v1.sqlite", "archive_v2.sqlite", "archive_v3.sqlite"}) {
        SCOPED_TRACE(version);
        std::filesystem::remove(path);
        std::filesystem::copy_file(SourceDir + "/tests/service/data/" + version, path);
        const auto before = plainQuery(path, select);
        ASSERT_GT(before.size(), 1u);
        { Archive a(path, Archive::Mode::Write); }
        EXPECT_EQ(plainQuery(path, select), before);
        EXPECT_EQ(plainQuery(path, "SELECT type FROM sqlite_master WHERE name = 'archive'")[1],
                  std::vector<std::string>{"t:view"});
        EXPECT_EQ(plainQuery(path, "SELECT * FROM archive ORDER BY time"), programRows());
    }
}

// A version 4 file made while table `archive` held the compact rows, or one whose view a user
// dropped: opened, the rows move under the view in one go, every value as it was.
TEST_F(ArchiveView, AFileWithoutTheViewGetsItWithEveryRowAsItWas) {
    const std::vector<ArchiveRow> rows = rowsOfEveryForm();
    const struct Case {
        const char* name;
        const char* tamper;
    } cases[] = {
        {"rows in table archive", "DROP VIEW archive; ALTER TABLE archive_row RENAME TO archive"},
        {"view dropped", "DROP VIEW archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        {
            Archive a(path, Archive::Mode::Write);
            ASSERT_EQ(a.addAll(std::span<const ArchiveRow>(rows).subspan(0, 300)), 300u);
        }
        const auto want = programRows();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.tamper, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Read-only, it is refused as it is.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        if (::access(path.c_str(), W_OK) != 0) {
            const std::string before = test::readFile(path);
            try {
                Archive a(path, Archive::Mode::Read);
                ADD_FAILURE() << "opened";
            } catch (const ArchiveError& e) {
                EXPECT_EQ(std::string(e.what()),
                          path + ": an archive without its view 'archive' that is read-only: the "
                                 "view cannot be made");
            }
            EXPECT_EQ(test::readFile(path), before);
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        {
            Archive a(path, Archive::Mode::Read);
            EXPECT_EQ(a.schemaVersion(), ArchiveSchemaVersion);
            EXPECT_EQ(a.rowCount(), 300);
            EXPECT_TRUE(a.check().ok());
        }
        EXPECT_EQ(programRows(), want);
        EXPECT_EQ(plainQuery(path, "SELECT * FROM archive ORDER BY time"), want);
        EXPECT_EQ(plainQuery(path, "SELECT group_concat(type || ' ' || name, ', ') FROM "
                                   "(SELECT type, name FROM sqlite_master WHERE name LIKE "
                                   "'archive%' ORDER BY name)")[1],
                  std::vector<std::string>{"t:view archive, table archive_row"});
    }
}

}  // namespace
}  // namespace nimbrel
