// nimbrel-tools archive records and archive report on a real SQLite file: the records of today
// and all time, the month's and the year's summary, and the misuses that change nothing.
#include "logdata/export_time.h"
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::Child;
using test::Ran;

// The tests run the built nimbrel-tools as a child process on a small archive that the fixture has
// just written through the Archive class, so writer and reader meet in the SQLite file alone. The
// rows are placed relative to the present, and the month and year asked for are cut from the
// stored now_, not from a second look at the clock. Checks go by exit status and by pieces of the
// printed text.
const std::string BuildDir = NIMBREL_BUILD_DIR;

class ArchiveReportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0)
            GTEST_SKIP() << "nimbrel-tools not built";
        // A fixed zone without summer time is in force before the rows are made, so the dates
        // period() forms do not hang on the zone of the machine.
        setenv("TZ", "UTC0", 1);
        tzset();
        // Three rows of the last three hours: today's (or, just after midnight, yesterday's).
        now_ = static_cast<std::int64_t>(std::time(nullptr));
        // The writer is local to SetUp, so it is destroyed before a test starts the tool on the
        // same file.
        Archive a(archive, Archive::Mode::Write);
        for (int i = 0; i < 3; ++i) {
            ArchiveRow r;
            // For i = 0, 1, 2 this gives 10800, 7200 and 3600 seconds ago, so the rows go in
            // oldest first.
            r.time = now_ - 3600 * (3 - i);
            r.interval_s = 3600;
            r.polls = 720;
            r.temperature_c = 10 + i;
            r.wind_kph = 5;
            r.wind_direction_deg = 90;
            // Only the middle row has rain, two hours back, which is the time period() is cut
            // from. One hour of rain on one day is what both summaries are checked for.
            r.rain_flag = i == 1 ? 1 : 0;
            r.humidity_pct = 60;
            r.source = "live";
            // This has to follow the measured values it works from and come before the row is
            // added; the dew point and heat index checks rest on it.
            reckonDerived(r);
            a.add(r);
        }
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
    // Puts the program and its command before the given arguments and --folder after them, so a
    // test's last argument is always followed by --folder.
    Ran tools(std::vector<std::string> args) {
        args.insert(args.begin(), {BuildDir + "/nimbrel-tools", "archive"});
        args.insert(args.end(), {"--folder", folder.path().string()});
        return test::runToEnd(args);
    }
    // Cuts the ISO time of the rain row to a prefix: 7 characters leave YYYY-MM and 4 leave YYYY.
    // Going by that row keeps the rain in the period asked for even when the three rows straddle a
    // month's or a year's end.
    std::string period(int length) const {
        std::string s;
        appendIsoTime(s, now_ - 7200, now_ - 7200);
        return s.substr(0, static_cast<size_t>(length));
    }
    test::ScratchFolder folder;
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of declaration.
    std::string archive = (folder.path() / "NimbrelArchive.sqlite").string();
    std::int64_t now_ = 0;
};

TEST_F(ArchiveReportCommand, RecordsAsATableAndAsCsv) {
    Ran table = tools({"records", "--archive", archive});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')),
              "period      reading               highest  highest_time                  lowest  "
              "lowest_time");
    EXPECT_NE(table.out.find("all time    temperature_c              12  "), std::string::npos)
        << table.out;
    Ran csv = tools({"records", "--csv", "--archive", archive});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
              "period,reading,highest,highest_time,lowest,lowest_time");
    EXPECT_NE(csv.out.find("\r\nall_time,temperature_c,12,"), std::string::npos) << csv.out;
    // The lowest temperature is the first row's 10. The search is not tied to a reading, so a
    // field of 10 anywhere would satisfy it.
    EXPECT_NE(csv.out.find(",10,"), std::string::npos) << csv.out;
    // The dew point (Magnus over 12 °C at 60 %: 4.47) and the heat index (the temperature
    // itself below 26.7 °C) with the rest.
    EXPECT_NE(csv.out.find("\r\nall_time,dew_point_c,4.5,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("\r\nall_time,heat_index_c,12,"), std::string::npos) << csv.out;
    EXPECT_NE(table.out.find("all time    dew_point_c               4.5  "), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("all time    heat_index_c               12  "), std::string::npos)
        << table.out;
    // Eight readings in five periods, and the header.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 41) << csv.out;
}

TEST_F(ArchiveReportCommand, TheMonthsAndTheYearsSummary) {
    Ran month = tools({"report", "--month", period(7), "--archive", archive});
    EXPECT_EQ(month.status, 0) << month.err;
    EXPECT_EQ(month.out.rfind("MONTHLY CLIMATOLOGICAL SUMMARY for ", 0), 0u) << month.out;
    EXPECT_NE(month.out.find("Days of rain: 1\n"), std::string::npos) << month.out;
    Ran year = tools({"report", "--year", period(4), "--archive", archive});
    EXPECT_EQ(year.status, 0) << year.err;
    // The expected text borrows everything after the first newline from the output itself, so only
    // the heading is compared, but exactly. Without a newline, npos + 1 wraps to 0, the whole
    // output is appended and the comparison fails.
    EXPECT_EQ(year.out, "ANNUAL CLIMATOLOGICAL SUMMARY for " + period(4) + "\n" +
                            year.out.substr(year.out.find('\n') + 1));
    EXPECT_NE(year.out.find("    60     1"), std::string::npos) << year.out;  // 60 minutes
}

TEST_F(ArchiveReportCommand, MisusesAndMissingRowsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"report"}, 2, "archive report needs one of --month YYYY-MM and --year YYYY"},
        {{"report", "--month", "2026-13"}, 2, "--month 2026-13 is not a month YYYY-MM"},
        {{"report", "--month", "2026"}, 2, "--month 2026 is not a month YYYY-MM"},
        {{"report", "--year", "2026-01"}, 2, "--year 2026-01 is not a year YYYY"},
        {{"report", "--year", "2026", "--month", "2026-01"},
         2,
         "archive report needs one of --month YYYY-MM and --year YYYY"},
        {{"report", "--month"}, 2, "--month needs a value"},
        {{"records", "--month", "2026-01"}, 2, "unknown option --month of archive records"},
        {{"report", "--csv", "--year", "2026"}, 2, "unknown option --csv of archive report"},
        {{"records", "file"}, 2, "archive records takes no file (file)"},
        {{"report", "--year", "1999"}, 1, "no rows in 1999"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Placed right after the subcommand, so the case's own arguments stay last. In the case
        // ending in a bare --month, the next argument is then --folder, which must not be taken as
        // its value.
        args.insert(args.begin() + 1, {"--archive", archive});
        Ran r = tools(args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    Ran missing = tools({"records", "--archive", (folder.path() / "none.sqlite").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.sqlite"), std::string::npos) << missing.err;
    // Reading from an archive that is not there must not leave an empty database behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "none.sqlite"));
}

}  // namespace
}  // namespace nimbrel
