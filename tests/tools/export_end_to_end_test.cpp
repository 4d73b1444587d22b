// End to end: nimbrel-tools export run as a user runs it, its table read by Python's csv module
// and by pandas, and its exit status for bad input.
#include "logdata/logdata_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nimbrel {
namespace {

using test::crlfLines;
using test::readFile;
using test::writeFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;
const std::string SourceDir = NIMBREL_SOURCE_DIR;
const std::string DebianPython = "/usr/bin/python3";

// Runs a program to its end; standard output and error go to files.
int runProgram(const std::vector<std::string>& args, std::string& out, std::string& err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    const bool started = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (started) ::waitpid(pid, &status, 0);
    out = readFile("run.out");
    err = readFile("run.err");
    return started && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A live recording of `lines` samples from 23:50 on, across midnight: readings over the whole
// calibrated spans, wind now and then, the flag bits, cold enough for a chill below zero.
std::string recording(int lines) {
    std::string d = "Recording started at 03Jan05 23-50-00\r\nRate = 5 secs\r\nLive recording\r\n"
                    "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\t"
                    "Time\r\n";
    unsigned seed = 7;
    auto next = [&](int lo, int hi) {
        seed = seed * 1103515245 + 12345;
        return lo + static_cast<int>((seed >> 8) % static_cast<unsigned>(hi - lo + 1));
    };
    for (int n = 0; n < lines; ++n) {
        const int t = (23 * 3600 + 50 * 60 + 5 * n) % 86400;
        const bool wind = next(0, 2) > 0;
        const std::array<int, 10> v = {next(4500, 5500),
                                       next(30, 8200),
                                       next(900, 4100),
                                       next(20, 830),
                                       wind ? next(450, 700) : 0,
                                       wind ? next(450, 700) : 0,
                                       wind ? next(450, 700) : 0,
                                       wind ? next(450, 700) : 0,
                                       next(0, 700) + 4096 * next(0, 7),
                                       next(2900, 3400)};
        d += std::to_string(n) + "\t";
        for (int x : v)
            d += std::to_string(x) + "\t";
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
        d += std::string(time) + "\r\n";
    }
    return d + "Recording ended at 03Jan06 01-00-00\r\n";
}

class ExportEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0)
            GTEST_SKIP() << "nimbrel-tools not built";
        // The program folder lies apart from the folder the tool is started in, so file
        // arguments are taken from the start folder and --from / --to are left alone.
        std::filesystem::create_directory("program");
        const char* tz = std::getenv("TZ");
        oldTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);  // the programs run in this zone
    }
    void TearDown() override {
        if (oldTz_)
            setenv("TZ", oldTz_->c_str(), 1);
        else
            unsetenv("TZ");
    }
    int exportTool(std::vector<std::string> extra, std::string& out, std::string& err) {
        std::vector<std::string> args = {BuildDir + "/nimbrel-tools", "export", "--folder",
                                         "program"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runProgram(args, out, err);
    }
    test::ScratchFolder folder;
    std::optional<std::string> oldTz_;
};

TEST_F(ExportEndToEnd, PythonsCsvAndPandasReadTheTableAsThePFilesValues) {
    ASSERT_EQ(::access(DebianPython.c_str(), X_OK), 0) << "scripts/install-deps installs it";
    const std::string d = "NimbrelLD 03Jan05 23-50-00.txt";
    writeFile(d, recording(500));
    std::string out, err;
    ASSERT_EQ(
        runProgram({BuildDir + "/nimbrel-tools", "compile", d, "p.txt", "--folder", "program"}, out,
                   err),
        0)
        << err;
    ASSERT_EQ(exportTool({d, "--out", "export.csv"}, out, err), 0) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    ASSERT_EQ(runProgram({DebianPython, SourceDir + "/tests/tools/export_readers.py", "export.csv",
                          "p.txt", "500"},
                         out, err),
              0)
        << out << err;
    EXPECT_EQ(out, "ok\n");

    // The same table on standard output; --from and --to cut it.
    std::string table;
    ASSERT_EQ(exportTool({d}, table, err), 0) << err;
    EXPECT_EQ(table, readFile("export.csv"));
    ASSERT_EQ(
        exportTool({d, "--from", "2003-01-06T00:00:00", "--to", "2003-01-06T00:00:10"}, table, err),
        0)
        << err;
    auto rows = crlfLines(table);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].substr(0, 26), "2003-01-06T00:00:00+01:00,");
    EXPECT_EQ(rows[3].substr(0, 26), "2003-01-06T00:00:10+01:00,");
}

// --time local: the spreadsheet form, local time without offset, the rest of every row the same;
// across midnight the date moves on as in the ISO form.
TEST_F(ExportEndToEnd, TimeLocalWritesTheSpreadsheetFormAndNothingElseChanges) {
    const std::string d = "NimbrelLD 03Jan05 23-50-00.txt";
    writeFile(d, recording(200));
    std::string iso, local, err;
    ASSERT_EQ(exportTool({d}, iso, err), 0) << err;
    ASSERT_EQ(exportTool({d, "--time", "local"}, local, err), 0) << err;
    EXPECT_EQ(err, "");
    std::string out;
    ASSERT_EQ(exportTool({d, "--time", "iso"}, out, err), 0);
    EXPECT_EQ(out, iso);
    auto isoRows = crlfLines(iso), localRows = crlfLines(local);
    ASSERT_EQ(isoRows.size(), localRows.size());
    EXPECT_EQ(localRows[0], isoRows[0]);
    EXPECT_EQ(localRows[1].substr(0, 20), "2003-01-05 23:50:00,");
    EXPECT_EQ(localRows.back().substr(0, 20), "2003-01-06 00:06:35,");
    const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (size_t i = 1; i < isoRows.size(); ++i) {
        const std::string& a = isoRows[i];
        const std::string& b = localRows[i];
        ASSERT_TRUE(std::regex_match(b.substr(0, 19), form)) << b;
        EXPECT_EQ(b.substr(0, 10) + "T" + b.substr(11, 8), a.substr(0, 19));
        EXPECT_EQ(b.substr(19), a.substr(25)) << i;
    }
    EXPECT_EQ(exportTool({d, "--time", "utc"}, out, err), 2);
    EXPECT_NE(err.find("--time takes iso or local"), std::string::npos) << err;
    EXPECT_EQ(out, "");
}

TEST_F(ExportEndToEnd, ExitStatusSaysWhetherLinesWereSkippedOrNothingRead) {
    writeFile("live.txt", "Recording started at 03Jan05 12-00-00\r\nRate\r\nLive recording\r\n"
                          "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\t"
                          "Barom\tTime\r\n0\t5000\t100\t2000\t300\t0\t0\t0\t0\t456\t514\t12:00:01"
                          "\r\n1\t5000\t100\t2000\tjunk\t0\t0\t0\t0\t456\t514\t12:00:02\r\n");
    writeFile("notes.txt", "not a D file\r\n\r\n\r\n\r\n");
    std::string out, err;
    struct Case {
        std::vector<std::string> args;
        int status;
        int rows;  // data rows on standard output, -1 for none at all
        const char* message;
    } cases[] = {
        {{"live.txt"}, 2, 1, "live.txt: line 6: skipped: Water \"junk\" is not a number"},
        {{"notes.txt"}, 1, 0, "notes.txt: not a D file"},
        {{"missing.txt", "live.txt"}, 2, 1, "missing.txt: cannot be read"},
        {{}, 2, -1, "no D file given"},
        {{"live.txt", "--from", "yesterday"}, 2, -1, "--from yesterday is not an ISO 8601"},
        {{"live.txt", "--settings", "none.txt"}, 1, -1, "none.txt cannot be read"},
        {{"live.txt", "--out", "no/such/folder/x.csv"}, 1, -1, "no/such/folder/x.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exportTool(c.args, out, err), c.status) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.rows < 0)
            EXPECT_EQ(out, "") << c.message;
        else
            EXPECT_EQ(crlfLines(out).size(), static_cast<size_t>(c.rows) + 1) << c.message;
    }
    EXPECT_FALSE(std::filesystem::exists("no"));
}

TEST_F(ExportEndToEnd, SettingsFileCalibrationIsUsed) {
    writeFile("live.txt", "Recording started at 03Jan05 12-00-00\r\nRate\r\nLive recording\r\n"
                          "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\t"
                          "Barom\tTime\r\n0\t0\t0\t0\t0\t0\t0\t0\t0\t100\t0\t12:00:01\r\n");
    // A temperature row of 2 / 20: 100 reads 10 C instead of the default 5 C.
    const std::string settings =
        "1533\t1209\t0\t0\t95\r\n2000\t0024\t0\t0\t95\r\n0FED\t03D2\t0\t0\t95\r\n"
        "0336\t0017\t0\t0\t95\r\n2\t20\t0\t0\t95\r\n8\t7\t-538\t0\t95\r\n"
        "0\r\n0\r\n22.9C\r\n&h3F8\r\n/\r\n\r\n\r\n\r\n\r\n\r\n1\r\n0 secs (free run)\r\n";
    writeFile("mine.txt", settings);
    std::string out, err;
    auto temperature = [&](const std::string& table) {
        auto rows = crlfLines(table);
        if (rows.size() != 2) return std::string("no row");
        size_t at = 0;
        for (int i = 0; i < 5; ++i)
            at = rows[1].find(',', at) + 1;
        return rows[1].substr(at, rows[1].find(',', at) - at);
    };
    ASSERT_EQ(exportTool({"live.txt"}, out, err), 0) << err;
    EXPECT_EQ(temperature(out), "5");
    ASSERT_EQ(exportTool({"live.txt", "--settings", "mine.txt"}, out, err), 0) << err;
    EXPECT_EQ(temperature(out), "10");
    writeFile("program/NimbrelSettings.txt", settings);
    ASSERT_EQ(exportTool({"live.txt"}, out, err), 0) << err;
    EXPECT_EQ(temperature(out), "10");
}

}  // namespace
}  // namespace nimbrel
