#include "logdata/compile.h"

#include "logdata/data_files.h"
#include "logdata/logdata_fixtures.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "station/numbers.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <random>

namespace nimbrel {
namespace {

using test::crlfLines;
using test::readFile;
using test::writeFile;

const std::string LiveHeader = "Recording started at 03Jul05 14-30-59\r\n"
                               "Rate = 0 secs (free run)\r\n"
                               "Live recording\r\n" +
                               std::string(LiveDColumnHeader) + "\r\n";

// Ten raw values in D column order as a data line's fields, each followed by a TAB.
std::string fields(std::initializer_list<int> v) {
    std::string s;
    for (int x : v)
        s += std::to_string(x) + "\t";
    return s;
}

class CompileTest : public ::testing::Test {
  protected:
    // Compiles `dText` (written as the D file) and returns the P file's text.
    std::string compile(const std::string& dText, const std::string& pName = "out P.txt") {
        writeFile("in D.txt", dText);
        files.ViewPath = "in D.txt";
        files.PFileName = pName;
        ok = CompileIt(context());
        return test::readFile(pName);
    }
    CompileContext context() {
        return {station,     calibration,
                files,       openFiles,
                progress,    [this](const Failure& f) { failures.push_back(f.number()); },
                revisedName, &messages};
    }
    // The P data lines of `dText`, compiled from a fresh conversion state.
    std::vector<std::string> dataLines(const std::string& dText) {
        auto lines = crlfLines(compile(dText));
        return std::vector<std::string>(lines.begin() + std::min<size_t>(4, lines.size()),
                                        lines.end());
    }
    static std::vector<std::string> split(const std::string& line) {
        std::vector<std::string> out;
        size_t start = 0, tab;
        while ((tab = line.find('\t', start)) != std::string::npos) {
            out.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        out.push_back(line.substr(start));
        return out;
    }

    test::ScratchFolder folder;
    StationData station;
    Calibration calibration;
    FileNames files;
    FileTable openFiles;
    SilentProgress progress;
    MessageState messages;
    std::string revisedName;
    std::vector<int> failures;
    bool ok = false;
};

TEST_F(CompileTest, EmptyDFileGivesTheTwoCopiedLinesAnEmptyLineAndTheColumns) {
    EXPECT_EQ(compile(LiveHeader),
              "Recording started at 03Jul05 14-30-59\r\n"
              "Rate = 0 secs (free run)\r\n\r\n"
              "Count\tHumid\tSoil\tLight\tWater\tTemp\tmB\tKPH\tAngle\tMPH\tChill\tRain\r\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(files.DFileName, "in D.txt");
    EXPECT_EQ(openFiles.openCount(), 0u);
}

TEST_F(CompileTest, ConvertsALiveLineColumnByColumn) {
    // Humid 5000 is 52 % of the default span; Temp 100 is 5.0 C; a north wind of 100 is
    // 149.4 km/h from 0 degrees, 93.3 mph, a chill of -4.7 C; Barom 0 stays 0.
    auto lines = dataLines(LiveHeader + "0\t" + fields({5000, 0, 0, 0, 100, 0, 0, 0, 100, 0}) +
                           "14:31:00\r\n");
    ASSERT_EQ(lines.size(), 1u);
    auto v = split(lines[0]);
    ASSERT_EQ(v.size(), 13u);  // count, eleven values, and nothing after the last TAB
    EXPECT_EQ(v[0], "0");
    EXPECT_EQ(v[1], "52");
    EXPECT_EQ(v[5], "5.0");
    EXPECT_EQ(v[6], "0");
    EXPECT_EQ(v[7], "149.4");
    EXPECT_EQ(v[8], "0");
    EXPECT_EQ(v[9], "93.3");
    EXPECT_EQ(v[10], "-4.7");
    EXPECT_EQ(v[11], "0");
    EXPECT_EQ(v[12], "");
}

TEST_F(CompileTest, SkipsTheTrailerAndEmptyLinesButCompilesSpaceMinusAndTabLines) {
    const std::string line = fields({5000, 0, 0, 0, 0, 0, 0, 0, 100, 0});
    auto lines = dataLines(LiveHeader + "0\t" + line + "14:31:00\r\n" + "\r\n" + " 1\t" + line +
                           "\r\n" + "-2\t" + line + "\r\n" + "\t" + line + "\r\n" +
                           "Recording ended at 03Jul05 14-40-00\r\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(0, 3), " 1\t");
    EXPECT_EQ(lines[2].substr(0, 3), "-2\t");
    EXPECT_EQ(lines[3].substr(0, 1), "\t");
    for (const auto& l : lines)
        EXPECT_EQ(split(l)[1], "52") << l;
}

TEST_F(CompileTest, UsesOnlyTheFirstTenValues) {
    const std::string ten = fields({5000, 10, 20, 30, 40, 50, 60, 70, 100, 600});
    auto plain = dataLines(LiveHeader + "7\t" + ten + "\r\n");
    auto extra = dataLines(LiveHeader + "7\t" + ten + "999\t12345\tx\t14:00:00\r\n");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(extra, plain);
}

TEST_F(CompileTest, MissingValuesOfAShortLineReadZeroNotThePreviousLines) {
    const std::string full = "1\t" + fields({5000, 10, 20, 30, 40, 50, 60, 70, 100, 600}) + "\r\n";
    auto shortFirst = dataLines(LiveHeader + full + "2\t5000\t\r\n");
    station = StationData{};
    auto zeros =
        dataLines(LiveHeader + full + "2\t" + fields({5000, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "\r\n");
    EXPECT_EQ(shortFirst, zeros);
}

TEST_F(CompileTest, TemperaturePairSplitsIntoTwelveBitsAndTheFlagBits) {
    struct Case {
        double temp, reading, flags;
    } cases[] = {{4196, 100, 32},   {8292, 100, 64},    {100, 100, 0}, {1124, 1124, 0},
                 {21136, 656, 160}, {32767, 4095, 224}, {-1, 4095, 0}, {1e300, 0, 0}};
    for (auto c : cases) {
        auto t = splitTemperaturePair(c.temp);
        EXPECT_EQ(t.reading, c.reading) << c.temp;
        EXPECT_EQ(t.flags, c.flags) << c.temp;
    }
    // In a file: the Temp column is that of reading 100 and Rain carries the flags.
    auto lines = dataLines(LiveHeader + "0\t" + fields({0, 0, 0, 0, 0, 0, 0, 0, 4196, 0}) + "\r\n" +
                           "1\t" + fields({0, 0, 0, 0, 0, 0, 0, 0, 8292, 0}) + "\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(split(lines[0])[5], "5.0");
    EXPECT_EQ(split(lines[0])[11], "32");
    EXPECT_EQ(split(lines[1])[5], "5.0");
    EXPECT_EQ(split(lines[1])[11], "64");
}

TEST_F(CompileTest, AllZeroWindGivesZeroSpeedAngleAndChill) {
    auto lines =
        dataLines(LiveHeader + "0\t" + fields({5000, 0, 0, 0, 0, 0, 0, 0, 300, 0}) + "\r\n");
    ASSERT_EQ(lines.size(), 1u);
    auto v = split(lines[0]);
    EXPECT_EQ(v[7], "0");
    EXPECT_EQ(v[8], "0");
    EXPECT_EQ(v[9], "0");
    EXPECT_EQ(v[10], "0.0");
}

TEST_F(CompileTest, MphBelowOneGetsItsLeadingZero) {
    // A north wind of 1 is 1.4 km/h and .875 mph, cut to 0.8.
    auto lines = dataLines(LiveHeader + "0\t" + fields({0, 0, 0, 0, 1, 0, 0, 0, 300, 0}) + "\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(split(lines[0])[7], "1.4");
    EXPECT_EQ(split(lines[0])[9], "0.8");
}

TEST_F(CompileTest, TempShiftCarriesFromLineToLineInFileOrder) {
    calibration.TempComp[0] = "1";  // humidity moves by 1 % per degree away from TempRef
    const std::string hot = "0\t" + fields({5000, 0, 0, 0, 0, 0, 0, 0, 1000, 0}) + "\r\n";  // 50 C
    auto lines = dataLines(LiveHeader + hot + hot);
    ASSERT_EQ(lines.size(), 2u);
    // The first line uses the state left before it (TempShift 0), the second the first's.
    EXPECT_EQ(split(lines[0])[1], "52");
    EXPECT_EQ(split(lines[1])[1], fileNumber(52 + (50 - 22.9)));
}

TEST_F(CompileTest, ProgressCountsLineCharactersAndEndsAtTheFileLength) {
    struct Recording : CompileProgress {
        void setProgressMaximum(std::uint64_t m) override { maximum = m; }
        void setProgressValue(std::uint64_t v) override { values.push_back(v); }
        void setStatusCaption(const std::string& t) override { caption = t; }
        void showViewButtons() override { shown = true; }
        std::uint64_t maximum = 0;
        std::vector<std::uint64_t> values;
        std::string caption;
        bool shown = false;
    } rec;
    const std::string a = "0\t" + fields({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const std::string d = LiveHeader + a + "\r\n" + a + "\r\n";
    writeFile("in D.txt", d);
    files.ViewPath = "in D.txt";
    files.PFileName = "out P.txt";
    CompileContext c{.station = station,
                     .calibration = calibration,
                     .files = files,
                     .openFiles = openFiles,
                     .progress = rec,
                     .reportFailure = {},
                     .revisedName = {}};
    ASSERT_TRUE(CompileIt(c));
    EXPECT_EQ(rec.maximum, d.size());
    EXPECT_EQ(rec.values, (std::vector<std::uint64_t>{0, a.size(), 2 * a.size(), d.size()}));
    EXPECT_EQ(rec.caption, "Finished outputting numerical data to in D.txt out P.txt");
    EXPECT_TRUE(rec.shown);
}

TEST_F(CompileTest, ReviseRunEndsWithTheRevisedCaptionAndClearsFileGraphMode) {
    files.FileGraphMode = 1;
    revisedName = "NimbrelLP R 03Jul05 14-30-59.txt";
    std::filesystem::create_directory("sub");
    compile(LiveHeader, "sub/NimbrelLP R 03Jul05 14-30-59.txt");
    EXPECT_TRUE(ok);
    EXPECT_EQ(progress.caption,
              "Finished outputting revised data to NimbrelLP R 03Jul05 14-30-59.txt");
    EXPECT_EQ(files.FileGraphMode, 0);
}

TEST_F(CompileTest, FailuresGoToTheMessageWindowAndLeaveNoPartialPFile) {
    struct Case {
        const char* name;
        std::string dText;  // empty: no D file
        int number;
    } cases[] = {
        {"missing D file", "", ErrFileNotFound},
        {"three lines only", "a\r\nb\r\nc\r\n", ErrPastEndOfFile},
    };
    for (const auto& c : cases) {
        std::filesystem::remove("in D.txt");
        writeFile("out P.txt", "older P file\r\n");
        failures.clear();
        if (!c.dText.empty()) writeFile("in D.txt", c.dText);
        files.ViewPath = "in D.txt";
        files.PFileName = "out P.txt";
        files.FileGraphMode = 1;
        EXPECT_FALSE(CompileIt(context())) << c.name;
        EXPECT_EQ(failures, std::vector<int>{c.number}) << c.name;
        EXPECT_EQ(readFile("out P.txt"), "older P file\r\n") << c.name;
        EXPECT_EQ(files.FileGraphMode, 0) << c.name;
        EXPECT_EQ(openFiles.openCount(), 0u) << c.name;
        EXPECT_FALSE(progress.viewButtonsShown) << c.name;
        auto names = test::filesIn(folder.path());
        EXPECT_EQ(names.size(), c.dText.empty() ? 1u : 2u) << c.name;  // no temporary left
    }
}

TEST_F(CompileTest, APFileThatCannotBeCreatedIsReported) {
    writeFile("in D.txt", LiveHeader);
    files.ViewPath = "in D.txt";
    files.PFileName = "no such folder/out P.txt";
    EXPECT_FALSE(CompileIt(context()));
    EXPECT_EQ(failures, std::vector<int>{ErrFileNotFound});  // the folder is missing
    EXPECT_EQ(messages.MessageDetail, "no such folder/out P.txt");
}

TEST_F(CompileTest, AFullDiskIsReportedAgainstThePFileNotTheDFile) {
    std::string dText = LiveHeader;
    for (int n = 0; n < 2000; ++n)
        dText += std::to_string(n) + "\t" +
                 fields({5000, 4000, 2000, 400, 600, 610, 620, 630, 456, 520}) + "\r\n";
    writeFile("in D.txt", dText);
    writeFile("out P.txt", "older P file\r\n");
    files.ViewPath = "in D.txt";
    files.PFileName = "out P.txt";
    std::string detail, path;
    CompileContext c = context();
    c.reportFailure = [&](const Failure& f) {
        failures.push_back(f.number());
        detail = messages.MessageDetail;
        path = f.path();
    };
    {
        test::FileSizeLimit full(4096);  // the P file's first 64 KB do not fit
        EXPECT_FALSE(CompileIt(c));
    }
    EXPECT_EQ(failures, std::vector<int>{ErrDiskFull});
    EXPECT_EQ(path, "out P.txt");
    EXPECT_EQ(detail, "out P.txt");
    EXPECT_EQ(readFile("out P.txt"), "older P file\r\n");
    EXPECT_EQ(test::filesIn(folder.path()), (std::vector<std::string>{"in D.txt", "out P.txt"}));
}

TEST_F(CompileTest, ALinkPlantedAsThePFileIsLeftAloneWithAClearFailure) {
    writeFile("in D.txt", LiveHeader);
    writeFile("victim.txt", "keep me\r\n");
    std::filesystem::create_symlink("victim.txt", "out P.txt");
    files.ViewPath = "in D.txt";
    files.PFileName = "out P.txt";
    EXPECT_FALSE(CompileIt(context()));
    EXPECT_EQ(failures, std::vector<int>{ErrPathFileAccess});
    EXPECT_EQ(messages.MessageDetail, "out P.txt");
    EXPECT_EQ(readFile("victim.txt"), "keep me\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink("out P.txt"));
}

TEST_F(CompileTest, CompilingOverItsOwnDFileIsSafe) {
    writeFile("same.txt",
              LiveHeader + "0\t" + fields({5000, 0, 0, 0, 0, 0, 0, 0, 100, 0}) + "\r\n");
    files.ViewPath = "same.txt";
    files.PFileName = "same.txt";
    ASSERT_TRUE(CompileIt(context()));
    EXPECT_EQ(crlfLines(readFile("same.txt")).size(), 5u);
}

TEST(PNumberForms, FastPathWritesWhatTheFileFormsWrite) {
    std::mt19937_64 rng(7);
    std::vector<double> values = {0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  21,
                                  -3,
                                  0.4,
                                  0.6,
                                  1e15,
                                  1e16,
                                  -1e15,
                                  123456789012.3,
                                  99999999999999.9,
                                  1e-5,
                                  0.05,
                                  2.25};
    std::uniform_int_distribution<long long> tenths(-2000000, 2000000);
    std::uniform_real_distribution<double> any(-1e4, 1e4);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(static_cast<double>(tenths(rng)) / 10);
        values.push_back(any(rng));
    }
    for (double x : values) {
        std::string common, pointZero, leadingZero;
        appendPNumber(common, x, PNumberForm::Common);
        appendPNumber(pointZero, x, PNumberForm::PointZero);
        appendPNumber(leadingZero, x, PNumberForm::LeadingZero);
        ASSERT_EQ(common, fileNumber(x)) << x;
        ASSERT_EQ(pointZero, fileNumberPointZero(x)) << x;
        ASSERT_EQ(leadingZero, fileNumberLeadingZero(x)) << x;
    }
}

// Arbitrary bytes never crash or hang the compilation: it ends in a P file with one line per
// data line, or in a reported failure that leaves no P file.
TEST_F(CompileTest, ArbitraryBytesEndInAPFileOrAClearFailure) {
    std::mt19937 rng(11);
    const std::string alphabet = "0123456789\t\t\t\r\n\n .-+eE&hHAZaz\x01\xff";
    for (int round = 0; round < 300; ++round) {
        std::string d;
        int n = std::uniform_int_distribution<int>(0, 600)(rng);
        bool raw = round % 3 == 0;
        for (int i = 0; i < n; ++i) {
            d.push_back(
                raw ? static_cast<char>(rng())
                    : alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)]);
        }
        std::filesystem::remove("out P.txt");
        failures.clear();
        std::string p = compile(d);
        if (ok) {
            EXPECT_TRUE(failures.empty());
            EXPECT_GE(crlfLines(p).size(), 4u);
        } else {
            EXPECT_EQ(failures.size(), 1u);
            EXPECT_FALSE(std::filesystem::exists("out P.txt"));
        }
        EXPECT_EQ(openFiles.openCount(), 0u);
    }
}

}  // namespace
}  // namespace nimbrel
