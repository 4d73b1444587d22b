// The archive as a listener of the recording, on the fake clock and the in-process simulated
// unit: one row per interval with the means of its polls, the options and keys of the service,
// and a full disk or a locked database mid-recording ending the archive with one line while
// the D file stays whole.
#include "logdata/logdata_fixtures.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "service/archive.h"
#include "service/archive_recorder.h"
#include "service/station.h"
#include "service/station_file.h"
#include "station/readings.h"
#include "support/fake_clock.h"
#include "support/file_size_limit.h"
#include "support/settings_test_fixture.h"
#include "tools/record_session.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

namespace nimbrel {
namespace {

using test::fileBytes;

class UnitLine : public PortIo {
  public:
    explicit UnitLine(FakeClock& clock)
        : port_(unit_, clock, [&clock](double s) { clock.advance(s); }) {}
    void Out32(int a, int v) override { port_.Out32(a, v); }
    int Inp32(int a) override { return port_.Inp32(a); }
    void waitForData(int a, double maxSeconds) override { port_.waitForData(a, maxSeconds); }

  private:
    unitsim::SimulatedUnit unit_;
    unitsim::SimPortIo port_;
};

class ClockWaiter : public Waiter {
  public:
    explicit ClockWaiter(FakeClock& c) : clock_(c) {}
    void wait(double seconds) override { clock_.advance(seconds); }

  private:
    FakeClock& clock_;
};

// Keeps every poll's readings by the second of its local time, and runs `at` once the fake
// clock has reached a given elapsed time.
class Witness : public PollListener {
  public:
    explicit Witness(const FakeClock& clock) : clock_(clock) {}
    void polled(const LiveDisplay& d, const LocalTime& t) override {
        polls.push_back({t.hour * 3600 + t.minute * 60 + t.second, readingsOf(d)});
        if (action && clock_.elapsedSeconds() >= actionAt) {
            action();
            action = nullptr;
        }
    }
    struct Poll {
        int secondOfDay;
        Readings r;
    };
    std::vector<Poll> polls;
    double actionAt = 0;
    std::function<void()> action;

  private:
    const FakeClock& clock_;
};

struct Captured {
    Captured() : file(open_memstream(&data, &size)) {}
    ~Captured() {
        std::fclose(file);
        std::free(data);
    }
    std::string text() {
        std::fflush(file);
        return std::string(data, size);
    }
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file;
};

std::vector<std::string> dataLines(const std::string& file) {
    std::vector<std::string> data;
    auto lines = test::crlfLines(fileBytes(file));
    for (size_t i = 4; i < lines.size(); ++i)
        if (lines[i].rfind("Recording ended at ", 0) != 0) data.push_back(lines[i]);
    return data;
}

class ArchiveRecording : public ::testing::Test {
  protected:
    ArchiveRecording()
        : line(clock), waiter(clock), p(Platform{line, clock, dialogs, editor, {}}),
          witness(clock) {
        p.files.MonthNames = standardMonthNames();
        p.timings.List1 = defaultTimingList();
        setenv("TZ", "UTC", 1);
        tzset();
        clock.setLocal({2003, 7, 5, 12, 0, 0});
    }
    ~ArchiveRecording() override {
        unsetenv("TZ");
        tzset();
    }
    // Records for `seconds` with the archive options given; the exit status.
    int run(std::vector<std::string> options, double seconds) {
        Station station;
        EXPECT_TRUE(station.takeOptions(options).empty());
        station.check();
        std::string error;
        EXPECT_TRUE(station.start(clock, err.file, folder.path().string(), error)) << error;
        RecordSession session(p, {.seconds = seconds}, stop, waiter, out.file, err.file);
        session.addListener(&witness);
        for (PollListener* l : station.listeners())
            session.addListener(l);
        const int status = session.run();
        station.stop();
        return status;
    }
    std::string dFile() {
        for (const std::string& n : test::filesIn(folder.path()))
            if (n.rfind("NimbrelLD ", 0) == 0) return n;
        return {};
    }
    std::vector<ArchiveRow> rows() {
        Archive a(archivePath, Archive::Mode::Read);
        return a.rows(INT64_MIN, INT64_MAX, 1000000).rows;
    }

    test::InEmptyFolder folder;
    FakeClock clock;
    UnitLine line;
    ClockWaiter waiter;
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program p;
    volatile std::sig_atomic_t stop = 0;
    Captured out, err;
    Witness witness;
    std::string archivePath = (folder.path() / "a.sqlite").string();
};

constexpr std::int64_t Noon = 1057406400;  // 2003-07-05T12:00:00Z

TEST_F(ArchiveRecording, OneRowPerIntervalAtItsEndWithTheMeansOfItsPolls) {
    ASSERT_EQ(run({"--archive", "a.sqlite", "--archive-interval", "10"}, 45), 0) << err.text();
    EXPECT_EQ(err.text(), "");
    // The expected rows from the polls the listeners heard of.
    std::map<std::int64_t, std::vector<Readings>> byEnd;
    for (const auto& poll : witness.polls)
        byEnd[Noon + (poll.secondOfDay - 12 * 3600) / 10 * 10 + 10].push_back(poll.r);
    const auto got = rows();
    ASSERT_EQ(got.size(), byEnd.size());  // the last, open interval written at the end
    ASSERT_GE(got.size(), 5u);
    size_t k = 0;
    for (const auto& [end, polls] : byEnd) {
        const ArchiveRow& r = got[k++];
        SCOPED_TRACE(end);
        EXPECT_EQ(r.time, end);
        EXPECT_EQ(r.interval_s, 10);
        EXPECT_EQ(r.polls, static_cast<std::int64_t>(polls.size()));
        EXPECT_EQ(r.source, "live");
        double t = 0, h = 0, gust = 0, rain = 0;
        for (const Readings& x : polls) {
            t += x.temperature_c;
            h += x.humidity_pct;
            gust = std::max(gust, x.wind_kph);
            rain = std::max(rain, x.rain_flag);
        }
        EXPECT_NEAR(r.temperature_c, t / static_cast<double>(polls.size()), 1e-9);
        EXPECT_NEAR(r.humidity_pct, h / static_cast<double>(polls.size()), 1e-9);
        EXPECT_EQ(r.wind_gust_kph, gust);
        EXPECT_EQ(r.rain_flag, rain);
    }
    Archive a(archivePath, Archive::Mode::Read);
    EXPECT_TRUE(a.check().ok());
}

TEST_F(ArchiveRecording, ALockedDatabaseEndsTheArchiveWithOneLineAndTheDFileStaysWhole) {
    sqlite3* other = nullptr;
    witness.actionAt = clock.elapsedSeconds() + 12;
    witness.action = [&] {
        sqlite3_open(archivePath.c_str(), &other);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    ASSERT_EQ(run({"--archive", "a.sqlite", "--archive-interval", "5"}, 30), 0) << err.text();
    const std::string e = err.text();
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    EXPECT_EQ(e.rfind("archive: " + archivePath + ": ", 0), 0u) << e;
    EXPECT_NE(e.find("locked"), std::string::npos) << e;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Every poll is a line of the D file, with its trailer.
    const std::string d = dFile();
    EXPECT_EQ(static_cast<long>(dataLines(d).size()),
              static_cast<long>(witness.polls.size()) + RingLength - 1);
    EXPECT_NE(fileBytes(d).find("Recording ended at "), std::string::npos);
    // The rows before the lock are there, and the database is sound.
    const auto got = rows();
    EXPECT_EQ(got.size(), 2u);  // 12:00:05 and :10
    Archive a(archivePath, Archive::Mode::Read);
    EXPECT_TRUE(a.check().ok());
}

TEST_F(ArchiveRecording, AFullDiskEndsTheArchiveWithOneLineAndTheDFileStaysWhole) {
    { Archive made(archivePath, Archive::Mode::Write); }
    const auto before = std::filesystem::file_size(archivePath);
    {
        // Room for the D and P files of 40 seconds, not for a WAL frame a second.
        test::FileSizeLimit limit(before + 300 * 1024);
        ASSERT_EQ(run({"--archive", "a.sqlite", "--archive-interval", "1"}, 40), 0) << err.text();
    }
    const std::string e = err.text();
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    EXPECT_EQ(e.rfind("archive: " + archivePath + ": ", 0), 0u) << e;
    const std::string d = dFile();
    EXPECT_EQ(static_cast<long>(dataLines(d).size()),
              static_cast<long>(witness.polls.size()) + RingLength - 1);
    EXPECT_NE(fileBytes(d).find("Recording ended at "), std::string::npos);
    Archive a(archivePath, Archive::Mode::Write);
    const auto got = a.rows(INT64_MIN, INT64_MAX, 1000).rows;
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), 40u);
    EXPECT_TRUE(a.check().ok());
}

TEST(ArchiveRecorder, TheHourThatTheEndOfSummerTimeRepeatsGetsRowsOfItsOwn) {
    test::InEmptyFolder folder;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    {
        ArchiveRecorder recorder("a.sqlite", 1800, nullptr);
        std::string error;
        ASSERT_TRUE(recorder.start(error)) << error;
        LiveDisplay d;
        d.TempQtyC0 = "10.0C";
        // 26 October 2003: 01:45 CEST, then 02:00 to 02:59 twice (CEST, then CET), 03:15 CET.
        const LocalTime polls[] = {{2003, 10, 26, 1, 45, 0}, {2003, 10, 26, 2, 10, 0},
                                   {2003, 10, 26, 2, 40, 0}, {2003, 10, 26, 2, 10, 0},
                                   {2003, 10, 26, 2, 40, 0}, {2003, 10, 26, 3, 15, 0}};
        for (const LocalTime& t : polls)
            recorder.polled(d, t);
        recorder.finish();
        EXPECT_EQ(recorder.rowsWritten(), 6);
    }
    Archive a("a.sqlite", Archive::Mode::Read);
    std::vector<std::int64_t> times;
    for (const ArchiveRow& r : a.rows(INT64_MIN, INT64_MAX, 100).rows)
        times.push_back(r.time);
    // Half-hour ends: 00:00Z, 00:30Z, 01:00Z (CEST), 01:30Z, 02:00Z (CET), 02:30Z.
    EXPECT_EQ(times, (std::vector<std::int64_t>{1067126400, 1067128200, 1067130000, 1067131800,
                                                1067133600, 1067135400}));
    unsetenv("TZ");
    tzset();
}

TEST(ArchiveService, OptionsAndKeysAreReadStrictly) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {{"--archive"}, nullptr},
        {{"--archive", "x.sqlite", "--archive-interval", "1"}, nullptr},
        {{"--archive", "--archive-interval", "300"}, nullptr},
        {{"--archive", "--archive-interval", "0"}, "--archive-interval needs a whole number"},
        {{"--archive", "--archive-interval", "1.5"}, "--archive-interval needs a whole number"},
        {{"--archive", "--archive-interval"}, "--archive-interval needs a value"},
        {{"--archive-interval", "60"}, "--archive-interval needs --archive"},
    };
    for (const Case& c : cases) {
        Station s;
        std::string error;
        try {
            EXPECT_TRUE(s.takeOptions(c.args).empty());
            s.check();
        } catch (const UsageError& e) {
            error = e.what();
        }
        if (c.error) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(s.anyEnabled());
        }
    }
    Station s;
    EXPECT_EQ(s.takeOptions({"--archive", "--seconds", "5"}),
              (std::vector<std::string>{"--seconds", "5"}));
    EXPECT_NE(s.help().find("--archive-interval"), std::string::npos);
}

TEST(ArchiveService, TheStationFileSectionTurnsItOnAndNamesTheFileAndTheInterval) {
    test::InEmptyFolder folder;
    test::writeFile(StationFileName,
                    "[archive]\nenabled = yes\npath = kept.sqlite\ninterval = 5\n");
    Station s;
    s.readFile(StationFileName);
    s.check();
    ASSERT_TRUE(s.anyEnabled());
    FakeClock clock;
    std::string error;
    ASSERT_TRUE(s.start(clock, stderr, folder.path().string(), error)) << error;
    // The web page finds the file among the started services.
    ASSERT_EQ(s.started().size(), 1u);
    auto* provider = dynamic_cast<ArchiveProvider*>(s.started()[0]);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->archivePath(), (folder.path() / "kept.sqlite").string());
    s.stop();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "kept.sqlite"));

    for (const char* bad :
         {"[archive]\nenabled = maybe\n", "[archive]\ninterval = 0\n", "[archive]\nfile = x\n"}) {
        test::writeFile(StationFileName, bad);
        Station t;
        EXPECT_THROW(t.readFile(StationFileName), StationFileError) << bad;
    }
    // A folder that is not there: start fails with one line naming the file.
    Station u;
    u.takeOptions({"--archive", "/nonexistent-folder/a.sqlite"});
    EXPECT_FALSE(u.start(clock, stderr, folder.path().string(), error));
    EXPECT_EQ(error.rfind("archive: /nonexistent-folder/a.sqlite: ", 0), 0u) << error;
}

}  // namespace
}  // namespace nimbrel
