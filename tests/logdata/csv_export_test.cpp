// The CSV export: times of live and download files, the compilation's values, merging without
// duplicates, the time range, and bad input.
#include "logdata/compile.h"
#include "logdata/csv_export.h"
#include "logdata/data_files.h"
#include "logdata/logdata_fixtures.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace nimbrel {
namespace {

using test::crlfLines;
using test::writeFile;

const char* const LiveHeader =
    "Rate = 0 secs (free run)\r\nLive recording\r\n"
    "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime\r\n";
const char* const DownloadHeader = "\r\nCount\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\t"
                                   "Wind3\tTemp\tBarom\r\n";

// A live D line: count, ten raw values in D column order, the time of day.
std::string liveLine(int count, const std::array<int, 10>& v, const std::string& time) {
    std::string line = std::to_string(count) + "\t";
    for (int x : v)
        line += std::to_string(x) + "\t";
    return line + time + "\r\n";
}

std::string downloadLine(int count, const std::array<int, 10>& v) {
    std::string line = std::to_string(count) + "\t";
    for (int x : v)
        line += std::to_string(x) + "\t";
    return line + "\r\n";
}

std::string liveFile(const std::string& stamp, const std::string& lines) {
    return "Recording started at " + stamp + "\r\n" + LiveHeader + lines;
}

std::string downloadFile(int minutes, const std::string& lines) {
    return "EEPROM chips installed = 1\r\nPIC Sample Rate = " + std::to_string(minutes) +
           (minutes == 1 ? " minute" : " minutes") + "\r\n" + DownloadHeader + lines;
}

// Readings inside the default spans, wind and the rain flag included.
const std::array<int, 10> A = {5000, 100, 2000, 300, 520, 500, 500, 500, 456 + 4096, 514};
const std::array<int, 10> B = {4800, 900, 3000, 200, 0, 0, 0, 0, 500, 520};
const std::array<int, 10> C = {5200, 50, 1000, 700, 600, 500, 480, 530, 440, 510};

// The local zone for the test's life.
class ZoneFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) oldTz_ = tz;
        hadTz_ = tz != nullptr;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    struct Result {
        ExportCounts counts;
        std::vector<std::string> rows;   // without the header, nor the derived columns
        std::vector<std::string> whole;  // without the header
        std::vector<std::string> problems;
    };

    Result run(const std::vector<std::string>& files, ExportRange range = {}) {
        Result r;
        std::string table;
        ExportJob job{files, range, calibration, {}, {}, {}};
        job.write = [&](std::string_view text) { table.append(text); };
        job.problem = [&](const std::string& text) { r.problems.push_back(text); };
        r.counts = exportCsv(job);
        // The present columns as they were, the derived readings' after them.
        const std::string derived = derivedCsvColumns();
        auto whole = crlfLines(table);
        EXPECT_FALSE(whole.empty());
        if (!whole.empty()) {
            EXPECT_EQ(whole.front(), CsvHeader + derived);
        }
        r.whole.assign(whole.begin() + (whole.empty() ? 0 : 1), whole.end());
        auto lines = crlfLines(test::withoutDerivedColumns(
            table, static_cast<size_t>(std::count(derived.begin(), derived.end(), ','))));
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), CsvHeader);
        r.rows.assign(lines.begin() + 1, lines.end());
        return r;
    }

    static std::string column(const std::string& row, int n) {
        size_t start = 0;
        for (int i = 0; i < n; ++i)
            start = row.find(',', start) + 1;
        return row.substr(start, row.find(',', start) - start);
    }
    static std::vector<std::string> times(const Result& r) {
        std::vector<std::string> t;
        for (auto& row : r.rows)
            t.push_back(column(row, 0));
        return t;
    }

    Calibration calibration;
    test::ScratchFolder folder;

  private:
    std::string oldTz_;
    bool hadTz_ = false;
};

using CsvExport = ZoneFixture;

TEST_F(CsvExport, LiveTimesTakeTheFirstLinesDateAndMoveOnAtMidnight) {
    writeFile("NimbrelLD 03Oct25 23-59-50.txt",
              liveFile("03Oct25 23-59-50", liveLine(0, A, "23:59:55") + liveLine(1, B, "00:00:05") +
                                               liveLine(2, C, "00:00:05") +
                                               liveLine(3, A, "23:00:00") +
                                               "Recording ended at 03Oct27 23-00-01\r\n"));
    auto r = run({"NimbrelLD 03Oct25 23-59-50.txt"});
    EXPECT_EQ(times(r),
              (std::vector<std::string>{"2003-10-25T23:59:55+02:00", "2003-10-26T00:00:05+02:00",
                                        "2003-10-26T00:00:05+02:00",
                                        // later that day, after the change to winter time
                                        "2003-10-26T23:00:00+01:00"}));
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    EXPECT_EQ(r.counts.problems, 0);
    EXPECT_EQ(column(r.rows[0], 15), "NimbrelLD 03Oct25 23-59-50.txt");
}

TEST_F(CsvExport, AFirstLineEarlierThanTheStartIsOnTheNextDay) {
    writeFile("live.txt", liveFile("03Jul05 23-59-58", liveLine(0, A, "00:00:01")));
    EXPECT_EQ(times(run({"live.txt"})), std::vector<std::string>{"2003-07-06T00:00:01+02:00"});
}

TEST_F(CsvExport, ValuesAreThoseOfTheCompiledPFileWithTheHumidityAsShown) {
    // TempComp terms make each line depend on the one before, as in the compilation.
    calibration.TempComp = {"1", "0", "0.5", "0", "0", "0.2", "0", "0"};
    std::string lines;
    const std::array<int, 10> rows[] = {A, B, C, A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, C};
    for (int i = 0; i < 6; ++i)
        lines += liveLine(i, rows[i], "12:00:0" + std::to_string(i));
    writeFile("NimbrelLD 03Jul05 12-00-00.txt", liveFile("03Jul05 12-00-00", lines));

    StationData station;
    FileNames files;
    FileTable table;
    SilentProgress progress;
    files.ViewPath = "NimbrelLD 03Jul05 12-00-00.txt";
    files.PFileName = "p.txt";
    ASSERT_TRUE(CompileIt({station, calibration, files, table, progress, {}, {}, nullptr}));
    auto p = crlfLines(test::readFile("p.txt"));
    ASSERT_EQ(p.size(), 10u);

    auto r = run({"NimbrelLD 03Jul05 12-00-00.txt"});
    ASSERT_EQ(r.rows.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        std::vector<double> pv;
        std::string_view rest = p[4 + i];
        for (size_t tab; (tab = rest.find('\t')) != std::string_view::npos;) {
            std::string field(rest.substr(0, tab));
            if (field.rfind("-.", 0) == 0) field.insert(1, "0");
            if (field.rfind(".", 0) == 0) field.insert(0, "0");
            pv.push_back(std::stod(field));
            rest.remove_prefix(tab + 1);
        }
        ASSERT_EQ(pv.size(), 12u);
        const std::string& row = r.rows[i];
        auto num = [&](int n) { return std::stod(column(row, n)); };
        EXPECT_DOUBLE_EQ(num(1), 100 - pv[1]) << row;  // humidity as displayed
        EXPECT_DOUBLE_EQ(num(2), pv[2]) << row;
        EXPECT_DOUBLE_EQ(num(3), pv[3]) << row;
        EXPECT_DOUBLE_EQ(num(4), pv[4]) << row;
        EXPECT_DOUBLE_EQ(num(5), pv[5]) << row;          // temperature_c
        EXPECT_DOUBLE_EQ(num(7), pv[6]) << row;          // pressure_mb
        EXPECT_DOUBLE_EQ(num(8), pv[7]) << row;          // wind_kph
        EXPECT_DOUBLE_EQ(num(9), pv[9]) << row;          // wind_mph
        EXPECT_DOUBLE_EQ(num(10), pv[8]) << row;         // wind_direction_deg
        EXPECT_DOUBLE_EQ(num(12), pv[10]) << row;        // chill_c
        EXPECT_EQ(num(14), pv[11] != 0 ? 1 : 0) << row;  // rain_flag
    }
    // The first row in full: 22.8 C is 73 F, 18.6 mph is force 5, the chill 73.0 F.
    EXPECT_EQ(r.rows[0],
              "2003-07-05T12:00:00+02:00,48,99,67,65,22.8,73,999,29.8,18.6,0,5,22.7,73,1,"
              "NimbrelLD 03Jul05 12-00-00.txt");
    // No wind: speed 0, force 0, the P file's chill of 0.0 C, which is 32 F.
    EXPECT_EQ(column(r.rows[4], 11), "0");
    EXPECT_EQ(column(r.rows[4], 12), "0");
    EXPECT_EQ(column(r.rows[4], 13), "32");
}

TEST_F(CsvExport, DownloadTimesCountBackFromTheDownloadInIntervals) {
    // Downloaded 26 Oct 2003 at 03:30:10 winter time, an hour a record: the records before
    // it cross the change from summer time at 03:00, which repeats the hour from 02:00.
    writeFile("NimbrelED 03Oct26 03-30-10.txt",
              downloadFile(60, downloadLine(3, A) + downloadLine(1, B) + "1\tjunk\r\n" +
                                   downloadLine(2, C)));
    auto r = run({"NimbrelED 03Oct26 03-30-10.txt"});
    EXPECT_EQ(times(r),
              (std::vector<std::string>{"2003-10-26T00:30:10+02:00", "2003-10-26T01:30:10+02:00",
                                        // the junk line kept its slot (02:30+02:00)
                                        "2003-10-26T02:30:10+01:00"}));
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0],
              "NimbrelED 03Oct26 03-30-10.txt: line 7: skipped: it has 0 values instead of ten");

    writeFile("NimbrelED 03Jul05 14-30-59.txt",
              downloadFile(1, downloadLine(1, A) + downloadLine(2, B)));
    EXPECT_EQ(times(run({"NimbrelED 03Jul05 14-30-59.txt"})),
              (std::vector<std::string>{"2003-07-05T14:28:59+02:00", "2003-07-05T14:29:59+02:00"}));
}

TEST_F(CsvExport, OverlappingFilesMergeInTimeOrderWithoutDuplicates) {
    // Two readings in one second of a free-run file are both samples.
    writeFile("a.txt", liveFile("03Jul05 12-00-00",
                                liveLine(0, A, "12:00:00") + liveLine(1, A, "12:00:00") +
                                    liveLine(2, B, "12:00:02") + liveLine(3, C, "12:00:04")));
    // The same recording revised: one line changed, one added, one left out.
    writeFile("b.txt", liveFile("03Jul05 12-00-00",
                                liveLine(0, A, "12:00:00") + liveLine(1, C, "12:00:01") +
                                    liveLine(2, C, "12:00:02") + liveLine(3, C, "12:00:04") +
                                    liveLine(4, B, "12:00:05")));
    auto r = run({"a.txt", "b.txt"});
    std::vector<std::string> got;
    for (auto& row : r.rows)
        got.push_back(column(row, 0).substr(17, 2) + " " + column(row, 15));
    EXPECT_EQ(got, (std::vector<std::string>{"00 a.txt", "00 a.txt", "01 b.txt", "02 a.txt",
                                             "02 b.txt", "04 a.txt", "05 b.txt"}));
    EXPECT_EQ(r.counts.duplicates, 2);
    EXPECT_EQ(r.counts.samplesRead, 9);

    // The same file twice gives the file once.
    auto once = run({"a.txt"});
    auto twice = run({"a.txt", "a.txt"});
    EXPECT_EQ(twice.rows, once.rows);
}

TEST_F(CsvExport, TwoDownloadsOfOneLogGiveEachRecordOnce) {
    // The unit's log at 12:02:00 and again at 12:13:30, two records later; five minutes a
    // record, so the second download reckons the shared records 90 s later than the first.
    const std::array<int, 10> D = {5100, 900, 3000, 200, 0, 0, 0, 0, 500, 520};
    const std::array<int, 10> E = {5150, 900, 3000, 200, 0, 0, 0, 0, 500, 520};
    writeFile("NimbrelED 03Jul05 12-02-00.txt",
              downloadFile(5, downloadLine(1, A) + downloadLine(2, B) + downloadLine(3, C) +
                                  downloadLine(4, A)));
    writeFile("NimbrelED 03Jul05 12-13-30.txt",
              downloadFile(5, downloadLine(1, A) + downloadLine(2, B) + downloadLine(3, C) +
                                  downloadLine(4, A) + downloadLine(5, D) + downloadLine(6, E)));
    auto r = run({"NimbrelED 03Jul05 12-13-30.txt", "NimbrelED 03Jul05 12-02-00.txt"});
    EXPECT_EQ(times(r),
              (std::vector<std::string>{"2003-07-05T11:42:00+02:00", "2003-07-05T11:47:00+02:00",
                                        "2003-07-05T11:52:00+02:00", "2003-07-05T11:57:00+02:00",
                                        "2003-07-05T12:03:30+02:00", "2003-07-05T12:08:30+02:00"}));
    EXPECT_EQ(r.counts.duplicates, 4);

    // A live file's samples are only ever the same as another's at the same second.
    writeFile("live.txt", liveFile("03Jul05 11-40-00", liveLine(0, A, "11:42:30")));
    r = run({"NimbrelED 03Jul05 12-02-00.txt", "live.txt"});
    EXPECT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.counts.duplicates, 0);
}

TEST_F(CsvExport, ManyFilesAreReadWithFewOpenAtOnce) {
    // Ninety daily recordings with the process allowed 40 open files.
    std::vector<std::string> files;
    const std::pair<const char*, int> months[] = {{"Jan", 31}, {"Feb", 29}, {"Mar", 30}};
    for (auto [month, days] : months) {
        for (int day = 1; day <= days; ++day) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "04%s%02d 00-00-00", month, day);
            files.push_back(std::string("NimbrelLD ") + stamp + ".txt");
            writeFile(files.back(),
                      liveFile(stamp, liveLine(0, A, "06:00:00") + liveLine(1, B, "18:00:00")));
        }
    }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit few = old;
    few.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    // Listed newest first: the table is still in time order.
    std::reverse(files.begin(), files.end());
    auto r = run(files);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    ASSERT_EQ(r.rows.size(), 180u);
    EXPECT_EQ(column(r.rows.front(), 0), "2004-01-01T06:00:00+01:00");
    EXPECT_EQ(column(r.rows.back(), 0), "2004-03-30T18:00:00+02:00");
    EXPECT_TRUE(std::is_sorted(r.rows.begin(), r.rows.end()));
}

TEST_F(CsvExport, RangeKeepsSamplesFromAndToInclusive) {
    writeFile("live.txt", liveFile("03Jul05 23-59-00",
                                   liveLine(0, A, "23:59:59") + liveLine(1, B, "00:00:00") +
                                       liveLine(2, C, "14:30:00") + liveLine(3, A, "14:30:01")));
    LocalZone zone;
    auto at = [&](const char* text, bool end = false) { return parseIsoTime(text, end, zone); };
    struct Case {
        const char* from;
        const char* to;
        std::vector<int> seconds;  // the seconds of the kept rows
    } cases[] = {
        {"2003-07-06", nullptr, {0, 0, 1}},
        {nullptr, "2003-07-05", {59}},
        {"2003-07-06T14:30", "2003-07-06T14:30:00", {0}},
        {"2003-07-06T12:30:01Z", nullptr, {1}},
        {"2003-07-06T14:30:01+02:00", "2003-07-06", {1}},
        {"2003-07-05T23:59:59", "2003-07-06T00:00", {59, 0}},
        {"2003-07-07", nullptr, {}},
    };
    for (const auto& c : cases) {
        ExportRange range;
        if (c.from) range.from = at(c.from);
        if (c.to) range.to = at(c.to, true);
        auto r = run({"live.txt"}, range);
        std::vector<int> seconds;
        for (auto& t : times(r))
            seconds.push_back(std::stoi(t.substr(17, 2)));
        EXPECT_EQ(seconds, c.seconds) << (c.from ? c.from : "-") << " " << (c.to ? c.to : "-");
        EXPECT_EQ(r.counts.samplesRead, 4);
    }
}

TEST(CsvExportTimes, IsoTimesThatDoNotParseAreRefused) {
    LocalZone zone;
    for (const char* bad :
         {"", "2003", "2003-7-5", "2003-02-29", "2003-07-05T25:00", "2003-07-05T14",
          "2003-07-05T14:30:60", "2003-07-05T14:30+2:00", "2003-07-05 junk", "05.07.2003", "14:30"})
        EXPECT_FALSE(parseIsoTime(bad, false, zone)) << bad;
    EXPECT_EQ(parseIsoTime("2004-02-29T00:00:00Z", false, zone), 1078012800);
    EXPECT_EQ(parseIsoTime("2004-02-29T01:00:00+0100", false, zone), 1078012800);
    EXPECT_EQ(parseIsoTime("2004-02-28Z", true, zone), 1078012799);
}

TEST(CsvExportFields, SourceNamesAreQuotedWhereNeededAndMadeUtf8) {
    EXPECT_EQ(csvField("NimbrelLD 03Jul05 14-30-59.txt"), "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_EQ(csvField("a,b.txt"), "\"a,b.txt\"");
    EXPECT_EQ(csvField("say \"hi\".txt"), "\"say \"\"hi\"\".txt\"");
    EXPECT_EQ(csvField("Wetter M\xC3\xBCnchen.txt"), "Wetter M\xC3\xBCnchen.txt");
    EXPECT_EQ(csvField("M\xFCnchen.txt"), "M\xEF\xBF\xBDnchen.txt");
}

TEST_F(CsvExport, BadInputIsNamedWithItsLineAndTheRestExported) {
    writeFile("good.txt", liveFile("03Jul05 12-00-00", liveLine(0, A, "12:00:00")));
    writeFile("NimbrelLP 03Jul05 12-00-00.txt",
              "Recording started at 03Jul05 12-00-00\r\nRate = 0\r\n\r\n"
              "Count\tHumid\tSoil\tLight\tWater\tTemp\tmB\tKPH\tAngle\tMPH\tChill\tRain\r\n");
    writeFile("settings.txt", "1533\t1209\t0\t0\t95\r\n");
    writeFile("badstamp.txt", liveFile("03Jux05 12-00-00", liveLine(0, A, "12:00:00")));
    writeFile("NimbrelED 03Jul05 12-00-00.txt",
              "EEPROM chips installed = 1\r\nPIC Sample Rate = 0 minutes\r\n" +
                  std::string(DownloadHeader));
    writeFile("NimbrelED no stamp.txt", downloadFile(5, downloadLine(1, A)));
    writeFile("short.txt", "Recording started at 03Jul05 12-00-00\r\n");
    writeFile("junk.txt",
              liveFile("03Jul05 13-00-00",
                       liveLine(0, A, "13:00:00") +
                           "1\t5000\t1x0\t2000\t300\t0\t0\t0\t0\t456\t"
                           "514\t13:00:01\r\n" +
                           "2\t5000\t100\t2000\t300\t0\t0\t0\t0\t456\t514\r\n" +
                           "3\t5000\t100\t2000\t300\t0\t0\t0\t0\t456\t514\t13:61:00\r\n" +
                           "x3\t5000\t100\t2000\t300\t0\t0\t0\t0\t456\t514\t13:00:02\r\n" +
                           "Notes taken by hand\r\n" + "\r\n" + liveLine(4, B, "13:00:03")));

    auto r = run({"good.txt", "missing.txt", "NimbrelLP 03Jul05 12-00-00.txt", "settings.txt",
                  "badstamp.txt", "NimbrelED 03Jul05 12-00-00.txt", "NimbrelED no stamp.txt",
                  "short.txt", "junk.txt"});
    EXPECT_EQ(r.problems,
              (std::vector<std::string>{
                  "missing.txt: cannot be read: File not found (error 53)",
                  "NimbrelLP 03Jul05 12-00-00.txt: line 4: not the column header of a live D file",
                  "settings.txt: not a D file (it ends within its four header lines)",
                  "badstamp.txt: line 1: the start time \"03Jux05 12-00-00\" does not parse",
                  "NimbrelED 03Jul05 12-00-00.txt: line 2: the sample rate \"PIC Sample Rate = 0 "
                  "minutes\" does not parse (\"PIC Sample Rate = N minutes\")",
                  "NimbrelED no stamp.txt: no download time in the file name (a stamp such as "
                  "\"03Jul05 14-30-59\")",
                  "short.txt: not a D file (it ends within its four header lines)",
                  "junk.txt: line 6: skipped: Soil \"1x0\" is not a number",
                  "junk.txt: line 7: skipped: it has 9 values instead of ten",
                  "junk.txt: line 8: skipped: no time of day hh:mm:ss after the ten values",
                  "junk.txt: line 9: skipped: the count \"x3\" is not a whole number",
                  "junk.txt: line 10: skipped: not a data line (no TAB)",
              }));
    EXPECT_EQ(times(r),
              (std::vector<std::string>{"2003-07-05T12:00:00+02:00", "2003-07-05T13:00:00+02:00",
                                        "2003-07-05T13:00:03+02:00"}));
    EXPECT_EQ(r.counts.filesRead, 2);
    EXPECT_EQ(r.counts.problems, 12);
    EXPECT_EQ(r.counts.samplesRead, 3);
}

TEST_F(CsvExport, AFileThatIsNotADFileIsNamed) {
    writeFile("notes.txt", "Shopping list\r\nmilk\r\neggs\r\nbread\r\n");
    auto r = run({"notes.txt"});
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0], "notes.txt: not a D file (line 1 begins neither \"Recording "
                             "started at \" nor \"EEPROM chips installed = \")");
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.counts.samplesRead, 0);
}

}  // namespace
}  // namespace nimbrel
