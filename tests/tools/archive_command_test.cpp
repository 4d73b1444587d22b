// nimbrel-tools archive end to end on real SQLite files: import of live, download and
// overlapping files with the export's own times and values, re-import adding nothing, the
// export and the summary of the archive, files that cannot serve, and a recording killed with
// SIGKILL leaving an archive that passes the check.
#include "logdata/csv_export.h"
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "service/running_recount.h"
#include "support/child_process.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <pty.h>
#include <thread>

namespace nimbrel {
namespace {

using test::Child;
using test::crlfLines;
using test::Ran;
using test::readFile;
using test::writeFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;

const char* const LiveHeader =
    "Rate = 0 secs (free run)\r\nLive recording\r\n"
    "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime\r\n";
const char* const DownloadHeader = "\r\nCount\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\t"
                                   "Wind3\tTemp\tBarom\r\n";

std::string values(const std::array<int, 10>& v) {
    std::string line;
    for (int x : v)
        line += std::to_string(x) + "\t";
    return line;
}
std::string liveLine(int count, const std::array<int, 10>& v, const std::string& time) {
    return std::to_string(count) + "\t" + values(v) + time + "\r\n";
}
std::string downloadLine(int count, const std::array<int, 10>& v) {
    return std::to_string(count) + "\t" + values(v) + "\r\n";
}
std::string liveFile(const std::string& stamp, const std::string& lines) {
    return "Recording started at " + stamp + "\r\n" + LiveHeader + lines;
}
std::string downloadFile(int minutes, const std::string& lines) {
    return "EEPROM chips installed = 1\r\nPIC Sample Rate = " + std::to_string(minutes) +
           " minutes\r\n" + DownloadHeader + lines;
}

const std::array<int, 10> A = {5000, 100, 2000, 300, 520, 500, 500, 500, 456 + 4096, 514};
const std::array<int, 10> B = {4800, 900, 3000, 200, 0, 0, 0, 0, 500, 520};
const std::array<int, 10> C = {5200, 50, 1000, 700, 600, 500, 480, 530, 440, 510};
const std::array<int, 10> D = {5100, 900, 3000, 200, 0, 0, 0, 0, 500, 520};

class ArchiveCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0)
            GTEST_SKIP() << "nimbrel-tools not built";
        setenv("TZ", "Europe/Berlin", 1);
    }
    void TearDown() override { unsetenv("TZ"); }
    Ran tools(std::vector<std::string> args) {
        args.insert(args.begin(), {BuildDir + "/nimbrel-tools", "archive"});
        args.insert(args.end(), {"--folder", folder.path().string()});
        return test::runToEnd(args);
    }
    Ran exportDFiles(const std::vector<std::string>& files) {
        std::vector<std::string> args = {BuildDir + "/nimbrel-tools", "export"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), {"--folder", folder.path().string()});
        return test::runToEnd(args);
    }
    test::ScratchFolder folder;
    std::string archive = (folder.path() / "NimbrelArchive.sqlite").string();
};

// A CSV table without its chill_f column (the archive computes it from chill_c; the export
// has the station's own wind chill in Fahrenheit), nor the export's derived readings' columns,
// which the archive does not store.
std::vector<std::string> withoutChillF(const std::string& table) {
    const std::string derived = derivedCsvColumns();
    const std::string csv =
        table.rfind(std::string(CsvHeader) + derived + "\r\n", 0) == 0
            ? test::withoutDerivedColumns(
                  table, static_cast<size_t>(std::count(derived.begin(), derived.end(), ',')))
            : table;
    std::vector<std::string> rows;
    for (const std::string& line : crlfLines(csv)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            fields.push_back(line.substr(start, comma - start));
        fields.push_back(line.substr(start));
        if (fields.size() > 13) fields.erase(fields.begin() + 13);
        std::string joined;
        for (const std::string& f : fields)
            joined += (joined.empty() ? "" : ",") + f;
        rows.push_back(joined);
    }
    return rows;
}

TEST_F(ArchiveCommand, ImportTakesTheExportsTimesAndValuesAndAddsNothingTwice) {
    // A live file over midnight, a download of the same evening and a later download of the
    // same log (two more records, so every shared record is reckoned 90 s later).
    writeFile("NimbrelLD 03Jul05 23-59-58.txt",
              liveFile("03Jul05 23-59-58", liveLine(0, A, "23:59:58") + liveLine(1, B, "23:59:59") +
                                               liveLine(2, C, "00:00:00") +
                                               liveLine(3, A, "00:00:01")));
    writeFile("NimbrelED 03Jul05 12-02-00.txt",
              downloadFile(5, downloadLine(1, A) + downloadLine(2, B) + downloadLine(3, C)));
    writeFile("NimbrelED 03Jul05 12-13-30.txt",
              downloadFile(5, downloadLine(1, A) + downloadLine(2, B) + downloadLine(3, C) +
                                  downloadLine(4, D) + downloadLine(5, D)));
    const std::vector<std::string> first = {"NimbrelLD 03Jul05 23-59-58.txt",
                                            "NimbrelED 03Jul05 12-02-00.txt"};
    Ran r = tools({"import", first[0], first[1]});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("7 rows added, 0 already in it"), std::string::npos) << r.err;

    // The archive's export is the export of the files (the stored columns and those computed
    // from them).
    Ran archived = tools({"export"});
    ASSERT_EQ(archived.status, 0) << archived.err;
    Ran exported = exportDFiles(first);
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(withoutChillF(archived.out), withoutChillF(exported.out));
    EXPECT_EQ(crlfLines(archived.out)[1].substr(0, 25), "2003-07-05T11:47:00+02:00");

    // Again, and the later download of the same log: only its two new records are added.
    r = tools({"import", first[0], first[1]});
    EXPECT_NE(r.err.find("0 rows added, 7 already in it"), std::string::npos) << r.err;
    r = tools({"import", "NimbrelED 03Jul05 12-13-30.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 rows added, 3 already in it"), std::string::npos) << r.err;

    r = tools({"check"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("integrity ok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("9 rows, the summaries agree with a recount"), std::string::npos) << r.out;

    // --from and --to as the export reads them.
    r = tools({"export", "--from", "2003-07-06"});
    EXPECT_EQ(crlfLines(r.out).size(), 1u + 2);
}

TEST_F(ArchiveCommand, ImportedRowsGetTheirRunningReadingsFromTheRowsBeforeInTimeOrder) {
    // Four hours of a download every five minutes: the pressure climbing, the wind and the
    // rain changing.
    std::string lines;
    for (int i = 0; i < 48; ++i) {
        std::array<int, 10> v = i % 4 == 0 ? A : C;
        v[9] = 480 + i;
        lines += downloadLine(i + 1, v);
    }
    writeFile("NimbrelED 03Jul05 22-00-00.txt", downloadFile(5, lines));
    Ran r = tools({"import", "NimbrelED 03Jul05 22-00-00.txt"});
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<test::RunningRow> rows;
    std::vector<test::Running> stored;
    Archive(archive, Archive::Mode::Read).scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) {
        rows.push_back({r.time, r.interval_s, r.pressure_mb, r.wind_kph, r.rain_flag});
        stored.push_back({r.pressure_tendency_mb, r.wind_run_km, r.rain_minutes});
    });
    ASSERT_EQ(rows.size(), 48u);
    const std::vector<test::Running> want = test::recountRunning(rows);
    size_t tendencies = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].time);
        const double t = stored[i].pressure_tendency_mb, w = want[i].pressure_tendency_mb;
        EXPECT_TRUE(t == w || (std::isnan(t) && std::isnan(w))) << t << " " << w;
        EXPECT_EQ(stored[i].wind_run_km, want[i].wind_run_km);
        EXPECT_EQ(stored[i].rain_minutes, want[i].rain_minutes);
        tendencies += !std::isnan(t);
    }
    EXPECT_GE(tendencies, 10u);
    EXPECT_GT(stored.back().wind_run_km, 0);
}

TEST_F(ArchiveCommand, TheSamplesOfOneFreeRunSecondMakeOneRowAndDamagedLinesAreNamed) {
    writeFile("free.txt",
              liveFile("03Jul05 10-00-00", liveLine(0, A, "10:00:00") + liveLine(1, B, "10:00:00") +
                                               "2\tjunk\r\n" + liveLine(3, C, "10:00:00") +
                                               liveLine(4, C, "10:00:01")));
    Ran r = tools({"import", "free.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("free.txt: line 7: skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 rows added"), std::string::npos) << r.err;

    r = tools({"summary", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = crlfLines(r.out);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0], "period,reading,min,min_time,max,max_time,mean,count");
    bool soil = false;
    for (const std::string& l : lines) {
        if (l.find(",soil_pct,") == std::string::npos) continue;
        soil = true;
        // Two rows: the mean of A, B and C at 10:00:00 and C at 10:00:01.
        EXPECT_EQ(l.substr(0, 20), "2003-07-05,soil_pct,") << l;
        EXPECT_EQ(l.substr(l.size() - 2), ",2") << l;
    }
    EXPECT_TRUE(soil) << r.out;
    Ran table = tools({"summary", "--month"});
    EXPECT_EQ(table.out.rfind("period", 0), 0u) << table.out;
    EXPECT_NE(table.out.find("2003-07 "), std::string::npos) << table.out;
    EXPECT_EQ(tools({"rebuild"}).status, 0);
    EXPECT_EQ(tools({"check"}).status, 0);
}

TEST_F(ArchiveCommand, OnATerminalALongImportShowsItsProgressAndItsRowsAndSummariesAgree) {
    // Two files from 20:00 over midnight: batches of many rows, one split between two days,
    // one between the two files.
    std::string lines[2];
    for (int n = 0; n < 20000; ++n) {
        const int s = (72000 + n) % 86400;
        char t[16];
        std::snprintf(t, sizeof t, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        lines[n < 10100 ? 0 : 1] += liveLine(n, n % 3 == 0 ? A : n % 3 == 1 ? B : C, t);
    }
    writeFile("long1.txt", liveFile("03Jul05 20-00-00", lines[0]));
    writeFile("long2.txt", liveFile("04Jul05 00-48-20", lines[1]));
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Child tool = Child::start({BuildDir + "/nimbrel-tools", "archive", "import", "long1.txt",
                               "long2.txt", "--folder", folder.path().string()},
                              slave);
    ::close(slave);
    std::string terminal;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0)
        terminal.append(buf, static_cast<size_t>(n));
    ::close(master);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << terminal;
    EXPECT_NE(terminal.find("\r16384 samples read"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("20000 rows added, 0 already in it"), std::string::npos) << terminal;
    const Ran check = tools({"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("20000 rows, the summaries agree with a recount"), std::string::npos)
        << check.out;
    const Ran archived = tools({"export"});
    const Ran exported = exportDFiles({"long1.txt", "long2.txt"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(withoutChillF(archived.out) == withoutChillF(exported.out));
}

TEST_F(ArchiveCommand, AFileThatCannotServeIsNamedInOneLineAndStaysUnchanged) {
    writeFile("live.txt", liveFile("03Jul05 10-00-00", liveLine(0, A, "10:00:00")));
    writeFile("notes.sqlite", "these are my notes\n");
    {
        sqlite3* db = nullptr;
        sqlite3_open("newer.sqlite", &db);
        sqlite3_exec(db, "CREATE TABLE archive (time INTEGER PRIMARY KEY); PRAGMA user_version = 7",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string newer = readFile("newer.sqlite");
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string says;
    } cases[] = {
        {{"import", "live.txt", "--archive", "notes.sqlite"},
         "notes.sqlite",
         "not an SQLite database"},
        {{"summary", "--archive", "notes.sqlite"}, "notes.sqlite", "not an SQLite database"},
        {{"import", "live.txt", "--archive", "no/such/folder.sqlite"},
         "no/such/folder.sqlite",
         "does not exist"},
        {{"export"}, "NimbrelArchive.sqlite", "does not exist"},
        {{"import", "live.txt", "--archive", "newer.sqlite"},
         "newer.sqlite",
         "an archive of a newer Nimbrel (schema version 7"},
        {{"rebuild", "--archive", "newer.sqlite"}, "newer.sqlite", "newer Nimbrel"},
        {{"check"}, "NimbrelArchive.sqlite", "does not exist"},
    };
    for (const Case& c : cases) {
        const Ran r = tools(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        const std::string prefix = "nimbrel-tools archive: ";
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(readFile("notes.sqlite"), "these are my notes\n");
    EXPECT_EQ(readFile("newer.sqlite"), newer);
    EXPECT_FALSE(std::filesystem::exists("NimbrelArchive.sqlite"));
    EXPECT_FALSE(std::filesystem::exists("no"));
    EXPECT_EQ(tools({"frobnicate"}).status, 2);
    EXPECT_EQ(tools({"summary", "--day", "--year"}).status, 2);
}

// Every path on the command line is the user's: --archive too is taken from the folder the
// command is started in, while the tool works in its program folder (--folder prog here).
TEST_F(ArchiveCommand, ARelativeArchivePathIsTakenFromTheFolderTheCommandIsStartedIn) {
    std::filesystem::create_directories("prog");
    std::filesystem::create_directories("st");
    writeFile("live.txt", liveFile("03Jul05 10-00-00", liveLine(0, A, "10:00:00")));
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {BuildDir + "/nimbrel-tools", "archive"});
        args.insert(args.end(), {"--folder", "prog"});
        Ran r;
        r.status = Child::start(args).finish(r.out, r.err);
        return r;
    };
    Ran r = run({"import", "live.txt", "--archive", "st/A.sqlite"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists("st/A.sqlite"));
    EXPECT_FALSE(std::filesystem::exists("prog/st"));
    r = run({"check", "--archive", "st/A.sqlite"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("st/A.sqlite: 1 rows"), std::string::npos) << r.out;
    r = run({"export", "--archive", "st/A.sqlite", "--out", "a.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(crlfLines(readFile("a.csv")).size(), 2u);
    // record's --archive too.
    r.status = Child::start({BuildDir + "/nimbrel-tools", "record", "--simulate", "--seconds", "0",
                             "--archive", "st/R.sqlite", "--folder", "prog"})
                   .finish(r.out, r.err);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists("st/R.sqlite"));
    EXPECT_FALSE(std::filesystem::exists("prog/st"));
    // Without --archive the archive is the program folder's.
    r = run({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("NimbrelArchive.sqlite: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("st/"), std::string::npos) << r.err;
}

TEST_F(ArchiveCommand, ARecordingKilledWithSigkillLeavesAnArchiveThatPassesTheCheck) {
    if (::access((BuildDir + "/nimbrel-unit-sim").c_str(), X_OK) != 0)
        GTEST_SKIP() << "nimbrel-unit-sim not built";
    Child sim = Child::start({BuildDir + "/nimbrel-unit-sim", "--seed", "3"});
    const std::string pty = sim.readLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    Child rec = Child::start({BuildDir + "/nimbrel-tools", "record", "--com2", pty, "--folder",
                              folder.path().string(), "--archive", "--archive-interval", "1"});
    // Wait (bounded) for a few rows, then kill it in the middle of its work.
    auto rows = [&] {
        sqlite3* db = nullptr;
        long n = 0;
        if (sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            sqlite3_exec(
                db, "SELECT count(*) FROM archive",
                [](void* out, int, char** v, char**) {
                    *static_cast<long*>(out) = v[0] ? std::atol(v[0]) : 0;
                    return 0;
                },
                &n, nullptr);
        sqlite3_close(db);
        return n;
    };
    for (int i = 0; i < 400 && rows() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ::kill(rec.pid, SIGKILL);
    std::string out, err;
    rec.finish(out, err);
    sim.stop();
    const Ran r = tools({"check"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("integrity ok"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(": 0 rows"), std::string::npos) << r.out;  // rows were written
}

}  // namespace
}  // namespace nimbrel
