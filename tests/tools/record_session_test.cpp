// The headless recording on the fake clock and the in-process simulated unit: a day's D/P pair
// ending at midnight with the next one starting on the same poll, and --keep-going through a
// unit that falls silent and comes back.
#include "logdata/data_files.h"
#include "logdata/logdata_fixtures.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "support/captured_stream.h"
#include "support/clock_waiter.h"
#include "support/fake_clock.h"
#include "support/headless_program.h"
#include "support/settings_test_fixture.h"
#include "tools/record_session.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace nimbrel {
namespace {

using test::Captured;
using test::ClockWaiter;
using test::fileBytes;
using test::liveDataLines;

// The simulated unit's line on the fake clock, silent while `silent` says so.
class UnitLine : public PortIo {
  public:
    UnitLine(FakeClock& clock)
        : clock_(clock), port_(unit_, clock, [&clock](double s) { clock.advance(s); }) {}
    void Out32(int a, int v) override { port_.Out32(a, v); }
    int Inp32(int a) override {
        if (quiet() && (a & 7) == 5) return 0x60;
        return port_.Inp32(a);
    }
    void waitForData(int a, double maxSeconds) override {
        if (quiet()) return clock_.advance(std::min(maxSeconds, 0.5));
        port_.waitForData(a, maxSeconds);
    }
    double silentFrom = 1e300, silentUntil = 1e300;

  private:
    bool quiet() const {
        return clock_.elapsedSeconds() >= silentFrom && clock_.elapsedSeconds() < silentUntil;
    }
    FakeClock& clock_;
    unitsim::SimulatedUnit unit_;
    unitsim::SimPortIo port_;
};

class CountingListener : public PollListener {
  public:
    void polled(const LiveDisplay&, const LocalTime&) override { ++polls; }
    void linkChanged(bool up, const LocalTime& at) override {
        link.push_back((up ? "up " : "down ") + timeOfDayText(at));
    }
    void pollingStopped() override { link.push_back("stopped"); }
    long polls = 0;
    std::vector<std::string> link;
};

class RecordSessionTest : public ::testing::Test, protected test::HeadlessProgram<UnitLine> {
  protected:
    int run(const RecordOptions& o) {
        RecordSession session(p, o, stop, waiter, out.file, err.file);
        session.addListener(&listener);
        return session.run();
    }
    std::vector<std::string> files(const char* prefix) {
        std::vector<std::string> names;
        for (const std::string& n : test::filesIn(folder.path()))
            if (n.rfind(prefix, 0) == 0) names.push_back(n);
        std::sort(names.begin(), names.end());
        return names;
    }
    Captured out, err;
    CountingListener listener;
};

std::string timeOf(const std::string& line) {
    return line.substr(line.rfind('\t') + 1);
}

TEST_F(RecordSessionTest, DailyEndsThePairAtMidnightAndTheNextStartsWithTheSamePoll) {
    for (double rate : {0.0, 10.0}) {
        SCOPED_TRACE(rate);
        for (const std::string& n : test::filesIn(folder.path()))
            std::filesystem::remove(n);
        clock.setLocal({2003, 7, 5, 23, 59, 30});
        listener.polls = 0;
        p.recorder.setDiskRate(rate);
        ASSERT_EQ(run({.seconds = 60, .daily = true}), 0) << err.text();
        const auto d = files("NimbrelLD ");
        const auto lp = files("NimbrelLP ");
        ASSERT_EQ(d, (std::vector<std::string>{"NimbrelLD 03Jul05 23-59-30.txt",
                                               "NimbrelLD 03Jul06 00-00-00.txt"}));
        ASSERT_EQ(lp, (std::vector<std::string>{"NimbrelLP 03Jul06 00-00-00.txt",
                                                "NimbrelLP 03Jul06 00-00-30.txt"}));
        const auto day1 = liveDataLines(d[0]), day2 = liveDataLines(d[1]);
        ASSERT_FALSE(day1.empty());
        ASSERT_FALSE(day2.empty());
        EXPECT_EQ(timeOf(day1.back()).substr(0, 5), "23:59");
        EXPECT_EQ(timeOf(day2.front()), "00:00:00");  // the first poll after midnight
        EXPECT_EQ(day2.front().substr(0, 2), "0\t");
        EXPECT_NE(fileBytes(d[0]).find("\r\nRecording ended at 03Jul06 00-00-00\r\n"),
                  std::string::npos);
        if (rate == 0) {
            // Every poll is one line in one of the two files (the listener hears of the polls
            // from the 16th on).
            EXPECT_EQ(static_cast<long>(day1.size() + day2.size()),
                      listener.polls + RingLength - 1);
        } else {
            EXPECT_EQ(day1.size(), 2u);  // 23:59:40 and :50; the next poll due is past midnight
            EXPECT_EQ(day2.size(), 3u);  // 00:00:00, :10, :20
        }
        for (const std::string& name : lp)
            EXPECT_NE(out.text().find(folder.path().string() + "/" + name), std::string::npos);
    }
}

TEST_F(RecordSessionTest,
       KeepGoingEndsTheRecordingWhenTheUnitFallsSilentAndStartsAnotherWhenItIsBack) {
    clock.setLocal({2003, 7, 5, 12, 0, 0});
    line.silentFrom = clock.elapsedSeconds() + 5;
    line.silentUntil = clock.elapsedSeconds() + 31;
    ASSERT_EQ(run({.seconds = 60, .keepGoing = true}), 0) << err.text();
    const auto d = files("NimbrelLD ");
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(files("NimbrelLP ").size(), 2u);
    for (const std::string& name : d)
        EXPECT_NE(fileBytes(name).find("Recording ended at "), std::string::npos) << name;
    const std::string e = err.text();
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << e;  // one line lost, one line back
    // The unit fell silent in the middle of a frame: the frame byte's 10 seconds ran out.
    EXPECT_NE(e.find("Serial link via Com Port 2F8h failed at 12:00:14"), std::string::npos) << e;
    EXPECT_NE(e.find("Serial link via Com Port 2F8h back at 12:00:3"), std::string::npos) << e;
    // The listeners hear the same: down once, up once, then the end of the polling.
    ASSERT_EQ(listener.link.size(), 3u);
    EXPECT_EQ(listener.link[0], "down 12:00:14");
    EXPECT_EQ(listener.link[1].substr(0, 10), "up 12:00:3");
    EXPECT_EQ(listener.link[2], "stopped");
    // The second recording starts with the first frame back, within ten seconds of the
    // unit's return.
    EXPECT_EQ(d[1].substr(10, 14), "03Jul05 12-00-");
    EXPECT_LE(std::stoi(d[1].substr(24, 2)), 41);
}

TEST_F(RecordSessionTest, WithoutKeepGoingASilentUnitEndsTheRunAsTheLinkFailureDoes) {
    clock.setLocal({2003, 7, 5, 12, 0, 0});
    line.silentFrom = clock.elapsedSeconds() + 5;
    EXPECT_EQ(run({.seconds = 60}), 1);
    const auto d = files("NimbrelLD ");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(files("NimbrelLP ").empty());
    const std::string all = fileBytes(d[0]);
    EXPECT_EQ(all.find("Recording ended"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
    EXPECT_EQ(err.text().rfind("Serial link via Com Port 2F8h failed at 12:00:14", 0), 0u);
    EXPECT_EQ(listener.link, (std::vector<std::string>{"down 12:00:14", "stopped"}));
}

TEST_F(RecordSessionTest, NoRecordPollsWithoutWritingAFile) {
    ASSERT_EQ(run({.seconds = 2, .record = false}), 0);
    EXPECT_GT(listener.polls, 30);  // 24 ms a frame, from the 16th on
    EXPECT_TRUE(test::filesIn(folder.path()).empty());
    EXPECT_EQ(out.text(), "");
}

// A run (--daily --keep-going) stopped in the first second of a day: the day's first recording
// ends in the second whose stamp the midnight pair's P file already has. It waits for the next
// second's stamp instead of replacing that file.
TEST_F(RecordSessionTest, DailyStoppedInTheFirstSecondOfADayKeepsEveryPFile) {
    clock.setLocal({2003, 7, 5, 23, 59, 30});
    ASSERT_EQ(run({.seconds = 30.5, .daily = true, .keepGoing = true}), 0) << err.text();
    EXPECT_EQ(files("NimbrelLD "), (std::vector<std::string>{"NimbrelLD 03Jul05 23-59-30.txt",
                                                             "NimbrelLD 03Jul06 00-00-00.txt"}));
    const auto lp = files("NimbrelLP ");
    ASSERT_EQ(lp, (std::vector<std::string>{"NimbrelLP 03Jul06 00-00-00.txt",
                                            "NimbrelLP 03Jul06 00-00-01.txt"}));
    // Each P file is its own recording's: the first day's ends before midnight's poll.
    EXPECT_EQ(test::crlfLines(fileBytes(lp[0]))[0], "Recording started at 03Jul05 23-59-30");
    EXPECT_EQ(test::crlfLines(fileBytes(lp[1]))[0], "Recording started at 03Jul06 00-00-00");
    EXPECT_NE(
        fileBytes("NimbrelLD 03Jul06 00-00-00.txt").find("Recording ended at 03Jul06 00-00-01"),
        std::string::npos);
}

// A P file that cannot be written (a folder or a link where it goes) is said as what it is,
// with its full path, and the run exits with 1 though the recording itself ended normally.
TEST_F(RecordSessionTest, APFileThatCannotBeWrittenEndsTheRunWithStatusOne) {
    struct Case {
        const char* name;
        void (*plant)(const std::string& path);
        const char* says;
    } cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         " is a folder, not a file"},
        {"a link",
         [](const std::string& path) {
             test::writeBytes("victim.txt", "keep me\r\n");
             std::filesystem::create_symlink("victim.txt", path);
         },
         " is a symbolic link; the program does not write through it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : test::filesIn(folder.path()))
            std::filesystem::remove_all(n);
        clock.setLocal({2003, 7, 5, 12, 0, 0});
        const std::string lp = "NimbrelLP 03Jul05 12-00-10.txt";  // the end of a 10-second run
        c.plant(lp);
        Captured runErr;
        RecordSession session(p, {.seconds = 10}, stop, waiter, out.file, runErr.file);
        EXPECT_EQ(session.run(), 1);
        const std::string e = runErr.text();
        EXPECT_NE(e.find(folder.path().string() + "/" + lp + c.says), std::string::npos) << e;
        EXPECT_EQ(files("NimbrelLD ").size(), 1u);
    }
    EXPECT_EQ(fileBytes("victim.txt"), "keep me\r\n");
}

// A unit that never answers leaves no file that holds no data: no header-only D file, and with
// --keep-going no empty pairs, however long the run.
TEST_F(RecordSessionTest, AUnitThatNeverAnswersLeavesNoFile) {
    line.silentFrom = 0;
    EXPECT_EQ(run({.seconds = 60}), 1);
    EXPECT_TRUE(test::filesIn(folder.path()).empty());
    EXPECT_EQ(run({.seconds = 120, .keepGoing = true}), 0);
    EXPECT_TRUE(test::filesIn(folder.path()).empty());
    EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace nimbrel
