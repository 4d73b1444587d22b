// The archive as a listener of the recording, on the fake clock and the in-process simulated
// unit: one row per interval with the means of its polls, the options and keys of the service;
// a locked database or a full disk mid-recording costs the D file nothing and the archive no
// row; a D file that cannot be written ends the recording but not the archive; an archive on
// a full file system is tried again while the D file is written.
#include "logdata/logdata_fixtures.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "service/archive.h"
#include "service/archive_recorder.h"
#include "service/station.h"
#include "service/station_file.h"
#include "station/readings.h"
#include "support/captured_stream.h"
#include "support/clock_waiter.h"
#include "support/fake_clock.h"
#include "support/file_size_limit.h"
#include "support/headless_program.h"
#include "support/settings_test_fixture.h"
#include "support/simulated_polls.h"
#include "support/small_file_system.h"
#include "tools/record_session.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace nimbrel {
namespace {

using test::Captured;
using test::ClockWaiter;
using test::fileBytes;
using test::liveDataLines;

// Keeps every poll's readings by the second of its local time, and runs `at` once the fake
// clock has reached a given elapsed time.
class Witness : public PollListener {
  public:
    explicit Witness(const FakeClock& clock) : clock_(clock) {}
    void polled(const LiveDisplay& d, const LocalTime& t) override {
        polls.push_back({t.hour * 3600 + t.minute * 60 + t.second, readingsOf(d)});
        if (action && clock_.elapsedSeconds() >= actionAt) {
            auto now = std::move(action);
            action = nullptr;
            now();  // which may set the next one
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

constexpr std::int64_t Noon = 1057406400;  // 2003-07-05T12:00:00Z

// The end of the `interval`-second interval that holds a poll at `secondOfDay` on 5 July 2003.
std::int64_t intervalEnd(int secondOfDay, int interval) {
    return Noon + (secondOfDay - 12 * 3600) / interval * interval + interval;
}

// The times of the rows of the archive at `path`.
std::set<std::int64_t> rowTimes(const std::string& path) {
    Archive a(path, Archive::Mode::Read);
    std::set<std::int64_t> times;
    for (const ArchiveRow& r : a.rows(INT64_MIN, INT64_MAX, 1000000).rows)
        times.insert(r.time);
    return times;
}

bool archiveChecksOut(const std::string& path) {
    Archive a(path, Archive::Mode::Read);
    return a.check().ok();
}

class ArchiveRecording : public ::testing::Test, protected test::HeadlessProgram<> {
  protected:
    ArchiveRecording() : witness(clock) {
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
        station_ = &station;
        std::vector<const ArchiveProvider*> archives;
        for (StationService* s : station.started())
            if (auto* a = dynamic_cast<const ArchiveProvider*>(s)) archives.push_back(a);
        const int status = session.run();
        station.stop();
        archiveFailed = false;
        for (const ArchiveProvider* a : archives)
            archiveFailed = archiveFailed || a->archiveFailed();
        station_ = nullptr;
        return status;
    }
    // Waits until the archive's writer has taken every poll so far: what a test does next
    // happens after the archive saw them.
    void archiveIdle() {
        for (PollListener* l : station_->listeners())
            if (auto* r = dynamic_cast<ArchiveRecorder*>(l)) r->waitUntilIdle();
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
    // The ends of the `interval`-second intervals of the polls heard.
    std::set<std::int64_t> intervalEnds(int interval) const {
        std::set<std::int64_t> ends;
        for (const auto& poll : witness.polls)
            ends.insert(intervalEnd(poll.secondOfDay, interval));
        return ends;
    }
    // Every poll heard is a line of the D file, and the file has its trailer.
    void expectEveryPollInTheDFile() {
        const std::string d = dFile();
        EXPECT_EQ(static_cast<long>(liveDataLines(d).size()),
                  static_cast<long>(witness.polls.size()) + RingLength - 1);
        EXPECT_NE(fileBytes(d).find("Recording ended at "), std::string::npos);
    }
    // What the run said of an archive at `path` that was off for a while: two lines, the
    // failure with the archive off and then the archive written again.
    void expectOffAndWrittenAgain(const std::string& path) {
        const std::string e = err.text();
        EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << e;
        EXPECT_EQ(e.rfind("archive: " + path + ": ", 0), 0u) << e;
        EXPECT_NE(e.find("; the archive is off and is tried again every minute, the recording goes "
                         "on\narchive: " +
                         path + " is written again; "),
                  std::string::npos)
            << e;
    }

    Captured out, err;
    Witness witness;
    std::string archivePath = (folder.path() / "a.sqlite").string();
    Station* station_ = nullptr;
    bool archiveFailed = false;  // as the archive said at the end of the last run
};

TEST_F(ArchiveRecording, OneRowPerIntervalAtItsEndWithTheMeansOfItsPolls) {
    ASSERT_EQ(run({"--archive", "a.sqlite", "--archive-interval", "10"}, 45), 0) << err.text();
    EXPECT_EQ(err.text(), "");
    // The expected rows from the polls the listeners heard of.
    std::map<std::int64_t, std::vector<Readings>> byEnd;
    for (const auto& poll : witness.polls)
        byEnd[intervalEnd(poll.secondOfDay, 10)].push_back(poll.r);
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
    EXPECT_TRUE(archiveChecksOut(archivePath));
}

TEST_F(ArchiveRecording, ALockedDatabaseCostsTheDFileNothingAndItsRowsAreWrittenWhenItIsFree) {
    // Another program holds the write lock from 12 to 40 seconds into the run.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(nullptr, sqlite3_close);
    witness.actionAt = clock.elapsedSeconds() + 12;
    witness.action = [&] {
        archiveIdle();
        sqlite3* db = nullptr;
        sqlite3_open(archivePath.c_str(), &db);
        other.reset(db);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        witness.actionAt = clock.elapsedSeconds() + 28;
        witness.action = [&] {
            archiveIdle();
            sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            other.reset();
        };
    };
    ASSERT_EQ(run({"--archive", "a.sqlite", "--archive-interval", "5"}, 60), 0) << err.text();
    const std::string e = err.text();
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << e;
    EXPECT_NE(e.find("archive: " + archivePath + " is locked by another program; its rows wait"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("archive: " + archivePath + " is written again; "), std::string::npos) << e;
    EXPECT_EQ(e.find("stops here"), std::string::npos) << e;
    EXPECT_FALSE(archiveFailed);

    // Every poll is a line of the D file, with its trailer.
    expectEveryPollInTheDFile();
    // Every interval has its row, those of the locked time too.
    EXPECT_EQ(rowTimes(archivePath), intervalEnds(5));
    EXPECT_TRUE(archiveChecksOut(archivePath));
}

TEST_F(ArchiveRecording, AFullDiskTurnsTheArchiveOffUntilATryAMinuteLaterFindsRoom) {
    { Archive made(archivePath, Archive::Mode::Write); }
    const auto before = std::filesystem::file_size(archivePath);
    // Room for the D file of three minutes, not for a WAL frame a second; room again after
    // 100 seconds.
    std::optional<test::FileSizeLimit> limit;
    limit.emplace(before + 600 * 1024);
    witness.actionAt = clock.elapsedSeconds() + 100;
    witness.action = [&] {
        archiveIdle();
        limit.reset();
    };
    ASSERT_EQ(run({"--archive", "a.sqlite", "--archive-interval", "1"}, 180), 0) << err.text();
    limit.reset();
    expectOffAndWrittenAgain(archivePath);
    EXPECT_TRUE(archiveFailed);  // it was off for a while: record exits with 1
    expectEveryPollInTheDFile();
    // The rows of the time off waited and were written.
    EXPECT_EQ(rowTimes(archivePath), intervalEnds(1));
    EXPECT_TRUE(archiveChecksOut(archivePath));
}

TEST_F(ArchiveRecording, ADFileThatCannotBeWrittenEndsTheRecordingButNotTheArchive) {
    // The D files on a small disk of their own that fills after about half a minute, the
    // archive on another.
    test::SmallFileSystem disk(folder.path() / "d", 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs to mount (needs root)";
    std::filesystem::current_path(disk.path());
    const int status = run({"--archive", archivePath, "--archive-interval", "60"}, 300);
    std::filesystem::current_path(folder.path());
    EXPECT_EQ(status, 1);
    std::string d;
    for (const std::string& n : test::filesIn(disk.path()))
        if (n.rfind("NimbrelLD ", 0) == 0) d = (disk.path() / n).string();
    ASSERT_FALSE(d.empty());
    const std::string e = err.text();
    EXPECT_EQ(e, "record: " + d + ": error 61: Disk full\n" +
                     "record: the recording has ended; the station's services go on\n");
    // The D file holds whole lines, no trailer, no P file.
    const std::string bytes = fileBytes(d);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_EQ(bytes.find("Recording ended at "), std::string::npos);
    EXPECT_GT(liveDataLines(d).size(), 100u);
    EXPECT_EQ(test::filesIn(disk.path()).size(), 1u);
    // The polls went on for five minutes and so did the archive: a row each minute, and the
    // one begun at 12:05:00 at the end.
    const auto got = rows();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got.back().time, Noon + 360);
    EXPECT_FALSE(archiveFailed);
}

TEST_F(ArchiveRecording, AnArchiveOnAFullFileSystemIsTriedAgainWhileTheDFileIsWritten) {
    test::SmallFileSystem disk(folder.path() / "full", 8 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs to mount (needs root)";
    disk.fill();
    const std::string onDisk = (disk.path() / "a.sqlite").string();
    // Room on that disk after 150 seconds.
    witness.actionAt = clock.elapsedSeconds() + 150;
    witness.action = [&] {
        archiveIdle();
        disk.makeRoom();
    };
    ASSERT_EQ(run({"--archive", onDisk, "--archive-interval", "10"}, 240), 0) << err.text();
    expectOffAndWrittenAgain(onDisk);
    EXPECT_TRUE(archiveFailed);
    // The D file has every poll and its trailer.
    expectEveryPollInTheDFile();
    // Every interval has its row, those from before there was room too.
    EXPECT_EQ(rowTimes(onDisk), intervalEnds(10));
    EXPECT_TRUE(archiveChecksOut(onDisk));
}

TEST(ArchiveRecorder, TheHourThatTheEndOfSummerTimeRepeatsGetsRowsOfItsOwn) {
    test::InEmptyFolder folder;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    {
        FakeClock clock;
        ArchiveRecorder recorder("a.sqlite", 1800, clock, nullptr);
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
    // A folder that is not there: the archive is off, with one line naming the file, and
    // the station runs.
    Station u;
    u.takeOptions({"--archive", "/nonexistent-folder/a.sqlite"});
    Captured err;
    EXPECT_TRUE(u.start(clock, err.file, folder.path().string(), error)) << error;
    EXPECT_EQ(err.text(), "archive: /nonexistent-folder/a.sqlite: the folder /nonexistent-folder "
                          "does not exist; the archive is off and is tried again every minute, "
                          "the recording goes on\n");
    // One that can never serve refuses the start.
    Station v;
    v.takeOptions({"--archive", "/dev/null"});
    EXPECT_FALSE(v.start(clock, err.file, folder.path().string(), error));
    EXPECT_EQ(error, "archive: /dev/null is a device, not a plain file");
}

}  // namespace
}  // namespace nimbrel
