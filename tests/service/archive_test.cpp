// The archive on real SQLite files: the schema, the migration of a version-1 file kept in the
// tree, files that cannot serve as the archive and the interval means. (What either backend
// does, the summaries and the pages of rows, is in archive_backends_test.cpp.)
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "support/zone_scope.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

namespace nimbrel {
namespace {

using test::ZoneScope;

using test::readFile;
using test::writeFile;

// Opens archives on disk in several starting states (none, version 1, damaged, foreign,
// unwritable) and checks what is left behind through a second, plain SQLite connection, so the
// result does not rest on the archive's own reading. The fixture gives a test its path and a fixed
// time zone; query() turns rows into text that compares with a literal. Refusals are judged by the
// exception's text and by the bytes before and after. The interval means need no file: polls go in
// through add() and row() gives the combined row.
const std::string SourceDir = NIMBREL_SOURCE_DIR;

// A query's rows through the plain C API, one text per row, fields joined by "|".
std::vector<std::string> query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // Read-only without the create flag, so a missing file fails here instead of appearing as an
    // empty database.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    // The callback captures nothing, as it must to convert to the C function pointer; the vector
    // reaches it through the void pointer. SQL NULL arrives as a null pointer and is written as
    // NULL. A row of time and 1 becomes "time|1". Returning 0 lets the query go on; another value
    // would stop it.
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int n, char** values, char**) {
            std::string row;
            for (int i = 0; i < n; ++i)
                row += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
            static_cast<std::vector<std::string>*>(out)->push_back(row);
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    return rows;
}

// Members are built in order of declaration: the folder must exist before path is made from it.
// The zone decides which calendar day a time belongs to, so summaries by day do not depend on the
// machine's setting.
class ArchiveTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
    ZoneScope zone{"Europe/Berlin"};
    std::string path = (folder.path() / "NimbrelArchive.sqlite").string();
};

TEST_F(ArchiveTest, ANewArchiveHasTheNamedColumnsWalAndTheSchemaVersion) {
    { Archive a(path, Archive::Mode::Write); }
    // WAL mode is stored in the database file, so a new connection still sees it after the archive
    // is closed.
    EXPECT_EQ(query(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(query(path, "PRAGMA user_version"),
              std::vector<std::string>{std::to_string(ArchiveSchemaVersion)});
    // The compact rows' table (view `archive` over it: archive_view_test.cpp).
    std::vector<std::string> columns;
    // The number after the bar is the column's place in the primary key, 0 for none: time alone is
    // the key. The comparison covers the order of the columns too.
    for (const std::string& c :
         query(path, "SELECT name, pk FROM pragma_table_info('archive_row')"))
        columns.push_back(c);
    EXPECT_EQ(columns, (std::vector<std::string>{"time|1",          "interval_s|0",
                                                 "polls|0",         "source_id|0",
                                                 "humidity_pct|0",  "soil_pct|0",
                                                 "light_pct|0",     "water_pct|0",
                                                 "temperature_c|0", "pressure_mb|0",
                                                 "wind_kph|0",      "wind_direction_deg|0",
                                                 "chill_c|0",       "rain_flag|0",
                                                 "wind_gust_kph|0", "dew_point_c|0",
                                                 "heat_index_c|0",  "apparent_temperature_c|0",
                                                 "humidex|0",       "pressure_tendency_mb|0",
                                                 "wind_run_km|0",   "rain_minutes|0"}));
}

TEST_F(ArchiveTest, AVersionOneFileIsMigratedInOneTransactionWithItsSummaries) {
    // Works on a copy, since opening it for writing rewrites it and the file in the tree must stay
    // at version 1.
    std::filesystem::copy_file(SourceDir + "/tests/service/data/archive_v1.sqlite", path);
    ASSERT_EQ(query(path, "PRAGMA user_version"), std::vector<std::string>{"1"});
    {
        // Read only: an old file that cannot be written is refused, unchanged.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        // Root may write despite the permission bits; the refusal can then not be provoked, and
        // the check is left out.
        if (::access(path.c_str(), W_OK) != 0) {
            const std::string before = readFile(path);
            EXPECT_THROW(Archive(path, Archive::Mode::Read), ArchiveError);
            EXPECT_EQ(readFile(path), before);
        }
        // Write permission has to come back before the next open, which does the migration.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }
    Archive a(path, Archive::Mode::Write);
    EXPECT_EQ(a.schemaVersion(), ArchiveSchemaVersion);
    EXPECT_EQ(query(path, "PRAGMA user_version"),
              std::vector<std::string>{std::to_string(ArchiveSchemaVersion)});
    EXPECT_EQ(a.rowCount(), 5);
    const ArchiveCheck c = a.check();
    EXPECT_TRUE(c.ok()) << c.integrity << (c.differences.empty() ? "" : c.differences[0]);
    // 23:58 and 23:59 UTC are 01:58 and 01:59 of 6 July in Berlin (summer time): one day.
    auto days = a.summaries(SummaryPeriod::Day);
    ASSERT_FALSE(days.empty());
    // There is a summary for each reading, so the same period comes many times; the set reduces
    // them to the distinct days.
    std::set<std::string> periods;
    for (auto& d : days)
        periods.insert(d.period);
    EXPECT_EQ(periods, std::set<std::string>{"2003-07-06"});
    auto find = [&](const char* reading) {
        return *std::find_if(days.begin(), days.end(),
                             [&](const ArchiveSummary& s) { return s.reading == reading; });
    };
    EXPECT_EQ(find("temperature_c").min, 13.0);
    // 00:01 UTC on 6 July 2003, 02:01 in Berlin.
    EXPECT_EQ(find("temperature_c").min_time, 1057449660);  // the earlier of two equal minima
    EXPECT_EQ(find("temperature_c").max, 14.5);
    // Fewer than the five rows: a row without a value for the reading is not counted.
    EXPECT_EQ(find("water_pct").count, 3);
    EXPECT_EQ(find("rain_flag").mean, 0.4);
}

TEST_F(ArchiveTest, FilesThatCannotServeAreRefusedInOneLineNamingThemAndStayUnchanged) {
    // Longer than SQLite's 100-byte header but without its opening signature, so the content is at
    // fault and not the length.
    writeFile("text.sqlite", std::string(5000, 'x'));
    {
        sqlite3* db = nullptr;
        sqlite3_open("newer.sqlite", &db);
        // The table has the expected name, which leaves the version number as the reason to refuse
        // it.
        sqlite3_exec(db, "CREATE TABLE archive (time INTEGER PRIMARY KEY); PRAGMA user_version = 9",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open("other.sqlite", &db);
        // A sound SQLite database with somebody else's table; its user_version stays at the
        // default 0.
        sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x')", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    { Archive("readonly.sqlite", Archive::Mode::Write); }
    std::filesystem::permissions("readonly.sqlite", std::filesystem::perms::owner_read);
    const bool root = ::access("readonly.sqlite", W_OK) == 0;

    // One refusal: the file, how it is opened and a fragment the message must contain. The names
    // are relative, so the messages can be compared without a folder in front.
    struct Case {
        std::string file;
        Archive::Mode mode;
        std::string says;
    } cases[] = {
        {"text.sqlite", Archive::Mode::Write, "not an SQLite database"},
        {"text.sqlite", Archive::Mode::Read, "not an SQLite database"},
        {"newer.sqlite", Archive::Mode::Write, "newer Nimbrel (schema version 9"},
        {"newer.sqlite", Archive::Mode::Read, "newer Nimbrel"},
        {"other.sqlite", Archive::Mode::Write, "no Nimbrel archive"},
        {"missing/NimbrelArchive.sqlite", Archive::Mode::Write,
         "the folder missing does not exist"},
        {"absent.sqlite", Archive::Mode::Read, "does not exist"},
        {"readonly.sqlite", Archive::Mode::Write, "read-only"},
        // As every other file the program reads or writes.
        {"fifo.sqlite", Archive::Mode::Write, "fifo.sqlite is a FIFO, not a plain file"},
        {"fifo.sqlite", Archive::Mode::Read, "fifo.sqlite is a FIFO, not a plain file"},
        {"dir.sqlite", Archive::Mode::Write, "dir.sqlite is a folder, not a file"},
        {"link.sqlite", Archive::Mode::Write, "the folder /nonexistent-nimbrel does not exist"},
        {"link.sqlite", Archive::Mode::Read, "no archive (the folder /nonexistent-nimbrel does"},
    };
    // Opened by SQLite, a device would get a journal beside it.
    for (Archive::Mode mode : {Archive::Mode::Write, Archive::Mode::Read}) {
        // Noted beforehand, so that a journal left there by something else does not fail the test.
        const bool journal = std::filesystem::exists("/dev/null-journal");
        try {
            Archive a("/dev/null", mode);
            ADD_FAILURE() << "/dev/null opened";
        } catch (const ArchiveError& e) {
            EXPECT_EQ(std::string(e.what()), "/dev/null is a device, not a plain file");
            EXPECT_EQ(e.kind(), ArchiveError::Kind::Unusable);
        }
        EXPECT_EQ(std::filesystem::exists("/dev/null-journal"), journal);
    }
    // Opening a FIFO for reading waits for a writer, so an archive that opened first and checked
    // afterwards could hang here.
    ASSERT_EQ(::mkfifo("fifo.sqlite", 0644), 0);
    std::filesystem::create_directory("dir.sqlite");
    std::filesystem::create_symlink("/nonexistent-nimbrel/a.sqlite", "link.sqlite");
    for (const Case& c : cases) {
        if (root && c.file == "readonly.sqlite") continue;
        // Follows links and is false for the FIFO, the folder, the dangling link and absent files.
        // That keeps readFile() from blocking on the FIFO.
        const bool existed = std::filesystem::is_regular_file(c.file);
        const std::string before = existed ? readFile(c.file) : "";
        try {
            Archive a(c.file, c.mode);
            ADD_FAILURE() << c.file << " opened";
        } catch (const ArchiveError& e) {
            const std::string what = e.what();
            // rfind with position 0 matches at the start alone. The character after the name picks
            // the form: in "fifo.sqlite is a FIFO" it is a space, so the prefix must be
            // "fifo.sqlite is ".
            EXPECT_EQ(what.rfind(c.file + (what[c.file.size()] == ':' ? ": " : " is "), 0), 0u)
                << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
        // A refused open must not create the file either, as with absent.sqlite, nor leave a
        // journal or WAL beside it.
        EXPECT_EQ(std::filesystem::is_regular_file(c.file), existed) << c.file;
        EXPECT_FALSE(std::filesystem::exists(c.file + "-journal")) << c.file;
        EXPECT_FALSE(std::filesystem::exists(c.file + "-wal")) << c.file;
        if (existed) {
            EXPECT_EQ(readFile(c.file), before) << c.file;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST(IntervalMeans, MeansOfTheNumbersWindVectorsRainFromAnyPollAndTheHighestSpeed) {
    IntervalMeans m;
    auto poll = [](double temp, double kph, double deg, double rain) {
        ArchiveRow r;
        r.temperature_c = temp;
        r.wind_kph = kph;
        r.wind_direction_deg = deg;
        r.rain_flag = rain;
        return r;
    };
    m.add(poll(10, 4, 350, 0));
    m.add(poll(NAN, 8, 20, 1));  // a text without a number leaves the mean alone
    m.add(poll(13, 0, 180, 0));  // calm: no weight for its direction
    // Temperature is (10 + 13) / 2 = 11.5 over two numbers, while the speed is (4 + 8 + 0) / 3 = 4
    // over all three polls. Polls without a number still count in polls.
    const ArchiveRow r = m.row(1000, 60, "live");
    EXPECT_EQ(r.polls, 3);
    EXPECT_EQ(r.temperature_c, 11.5);
    EXPECT_EQ(r.wind_kph, 4);
    EXPECT_EQ(r.wind_gust_kph, 8);
    EXPECT_EQ(r.rain_flag, 1);
    EXPECT_TRUE(std::isnan(r.humidity_pct));
    // 4 kph from 350 and 8 kph from 20: between them, nearer 20.
    EXPECT_GT(r.wind_direction_deg, 5);
    // The weighted vectors sum to about 11.5 north and 2.0 east, an angle near 10 degrees. A plain
    // mean of 350 and 20 would point south, at 185.
    EXPECT_LT(r.wind_direction_deg, 15);

    // Across north, and in a calm the vane's directions.
    IntervalMeans calm;
    calm.add(poll(1, 0, 350, 0));
    calm.add(poll(1, 0, 10, 0));
    const double d = calm.row(0, 60, "live").wind_direction_deg;
    // The mean is north, and rounding can put it just above 0 or just below 360; a plain mean
    // would give 180.
    EXPECT_TRUE(d < 1e-9 || d > 360 - 1e-9) << d;
    // One poll: its own value, exactly.
    IntervalMeans one;
    one.add(poll(21.3, 5.1, 256, 0));
    // Compared exactly: a trip through sine and cosine could change the last bits.
    EXPECT_EQ(one.row(0, 1, "x").wind_direction_deg, 256);
    EXPECT_EQ(one.row(0, 1, "x").temperature_c, 21.3);
}

TEST(IntervalMeans, TheRunningReadingsAreTheLastPollsNotAMean) {
    IntervalMeans m;
    auto poll = [](double change, double run, double rain) {
        ArchiveRow r;
        r.pressure_tendency_mb = change;
        r.wind_run_km = run;
        r.rain_minutes = rain;
        return r;
    };
    m.add(poll(0.4, 1.2, 3));
    m.add(poll(0.6, 1.5, 4));
    // Lower than the poll before in two readings, which tells the last value from the highest: the
    // wind run must be 0.1, not 1.5 nor the mean of about 0.93.
    m.add(poll(0.7, 0.1, 0));  // past midnight: the day's totals start again
    const ArchiveRow r = m.row(1000, 60, "live");
    EXPECT_EQ(r.pressure_tendency_mb, 0.7);
    EXPECT_EQ(r.wind_run_km, 0.1);
    EXPECT_EQ(r.rain_minutes, 0);
}

}  // namespace
}  // namespace nimbrel
