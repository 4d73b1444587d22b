// The archive on real SQLite files: the schema, the migration of a version-1 file kept in the
// tree, files that cannot serve as the archive, the summaries against a recount across midnight
// and the clock change, the interval means and the queries of the web page.
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

namespace nimbrel {
namespace {

using test::readFile;
using test::writeFile;

const std::string SourceDir = NIMBREL_SOURCE_DIR;

// A query's rows through the plain C API, one text per row, fields joined by "|".
std::vector<std::string> query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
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

// Sets TZ for the test's life.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        had_ ? setenv("TZ", old_.c_str(), 1) : unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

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

class ArchiveTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
    ZoneScope zone{"Europe/Berlin"};
    std::string path = (folder.path() / "NimbrelArchive.sqlite").string();
};

TEST_F(ArchiveTest, ANewArchiveHasTheNamedColumnsWalAndTheSchemaVersion) {
    { Archive a(path, Archive::Mode::Write); }
    EXPECT_EQ(query(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(query(path, "PRAGMA user_version"),
              std::vector<std::string>{std::to_string(ArchiveSchemaVersion)});
    std::vector<std::string> columns;
    for (const std::string& c : query(path, "SELECT name, pk FROM pragma_table_info('archive')"))
        columns.push_back(c);
    EXPECT_EQ(columns, (std::vector<std::string>{"time|1", "interval_s|0", "polls|0",
                                                 "humidity_pct|0", "soil_pct|0", "light_pct|0",
                                                 "water_pct|0", "temperature_c|0", "pressure_mb|0",
                                                 "wind_kph|0", "wind_direction_deg|0", "chill_c|0",
                                                 "rain_flag|0", "wind_gust_kph|0", "source|0"}));
}

TEST_F(ArchiveTest, AVersionOneFileIsMigratedInOneTransactionWithItsSummaries) {
    std::filesystem::copy_file(SourceDir + "/tests/service/data/archive_v1.sqlite", path);
    ASSERT_EQ(query(path, "PRAGMA user_version"), std::vector<std::string>{"1"});
    {
        // Read only: an old file that cannot be written is refused, unchanged.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        if (::access(path.c_str(), W_OK) != 0) {
            const std::string before = readFile(path);
            EXPECT_THROW(Archive(path, Archive::Mode::Read), ArchiveError);
            EXPECT_EQ(readFile(path), before);
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }
    Archive a(path, Archive::Mode::Write);
    EXPECT_EQ(a.schemaVersion(), 2);
    EXPECT_EQ(query(path, "PRAGMA user_version"), std::vector<std::string>{"2"});
    EXPECT_EQ(a.rowCount(), 5);
    const ArchiveCheck c = a.check();
    EXPECT_TRUE(c.ok()) << c.integrity << (c.differences.empty() ? "" : c.differences[0]);
    // 23:58 and 23:59 UTC are 01:58 and 01:59 of 6 July in Berlin (summer time): one day.
    auto days = a.summaries(SummaryPeriod::Day);
    ASSERT_FALSE(days.empty());
    std::set<std::string> periods;
    for (auto& d : days)
        periods.insert(d.period);
    EXPECT_EQ(periods, std::set<std::string>{"2003-07-06"});
    auto find = [&](const char* reading) {
        return *std::find_if(days.begin(), days.end(),
                             [&](const ArchiveSummary& s) { return s.reading == reading; });
    };
    EXPECT_EQ(find("temperature_c").min, 13.0);
    EXPECT_EQ(find("temperature_c").min_time, 1057449660);  // the earlier of two equal minima
    EXPECT_EQ(find("temperature_c").max, 14.5);
    EXPECT_EQ(find("water_pct").count, 3);
    EXPECT_EQ(find("rain_flag").mean, 0.4);
}

TEST_F(ArchiveTest, FilesThatCannotServeAreRefusedInOneLineNamingThemAndStayUnchanged) {
    writeFile("text.sqlite", std::string(5000, 'x'));
    {
        sqlite3* db = nullptr;
        sqlite3_open("newer.sqlite", &db);
        sqlite3_exec(db, "CREATE TABLE archive (time INTEGER PRIMARY KEY); PRAGMA user_version = 9",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open("other.sqlite", &db);
        sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x')", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    { Archive("readonly.sqlite", Archive::Mode::Write); }
    std::filesystem::permissions("readonly.sqlite", std::filesystem::perms::owner_read);
    const bool root = ::access("readonly.sqlite", W_OK) == 0;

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
    ASSERT_EQ(::mkfifo("fifo.sqlite", 0644), 0);
    std::filesystem::create_directory("dir.sqlite");
    std::filesystem::create_symlink("/nonexistent-nimbrel/a.sqlite", "link.sqlite");
    for (const Case& c : cases) {
        if (root && c.file == "readonly.sqlite") continue;
        const bool existed = std::filesystem::is_regular_file(c.file);
        const std::string before = existed ? readFile(c.file) : "";
        try {
            Archive a(c.file, c.mode);
            ADD_FAILURE() << c.file << " opened";
        } catch (const ArchiveError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(c.file + (what[c.file.size()] == ':' ? ": " : " is "), 0), 0u)
                << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
        EXPECT_EQ(std::filesystem::is_regular_file(c.file), existed) << c.file;
        EXPECT_FALSE(std::filesystem::exists(c.file + "-journal")) << c.file;
        EXPECT_FALSE(std::filesystem::exists(c.file + "-wal")) << c.file;
        if (existed) {
            EXPECT_EQ(readFile(c.file), before) << c.file;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST_F(ArchiveTest, SummariesEqualARecountAcrossMidnightAndTheClockChange) {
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
    Archive a(path, Archive::Mode::Write);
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
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "UPDATE day_summary SET count = count + 1 WHERE day = '2003-10-26' AND reading = "
                 "'wind_kph'",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto broken = a.check();
    ASSERT_EQ(broken.differences.size(), 1u);
    EXPECT_NE(broken.differences[0].find("2003-10-26 wind_kph"), std::string::npos);
    a.rebuildSummaries();
    EXPECT_TRUE(a.check().ok());
}

TEST_F(ArchiveTest, RowsComeInPagesThatContinue) {
    Archive a(path, Archive::Mode::Write);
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
    const ArchiveRow r = m.row(1000, 60, "live");
    EXPECT_EQ(r.polls, 3);
    EXPECT_EQ(r.temperature_c, 11.5);
    EXPECT_EQ(r.wind_kph, 4);
    EXPECT_EQ(r.wind_gust_kph, 8);
    EXPECT_EQ(r.rain_flag, 1);
    EXPECT_TRUE(std::isnan(r.humidity_pct));
    // 4 kph from 350 and 8 kph from 20: between them, nearer 20.
    EXPECT_GT(r.wind_direction_deg, 5);
    EXPECT_LT(r.wind_direction_deg, 15);

    // Across north, and in a calm the vane's directions.
    IntervalMeans calm;
    calm.add(poll(1, 0, 350, 0));
    calm.add(poll(1, 0, 10, 0));
    const double d = calm.row(0, 60, "live").wind_direction_deg;
    EXPECT_TRUE(d < 1e-9 || d > 360 - 1e-9) << d;
    // One poll: its own value, exactly.
    IntervalMeans one;
    one.add(poll(21.3, 5.1, 256, 0));
    EXPECT_EQ(one.row(0, 1, "x").wind_direction_deg, 256);
    EXPECT_EQ(one.row(0, 1, "x").temperature_c, 21.3);
}

}  // namespace
}  // namespace nimbrel
