// The recorder: the live D file's header and trailer, the recorded lines at the chosen interval
// on the clock's elapsed seconds, the raw pairs with their flag bits, midnight, a close-all of
// other commands, and a disk that cannot take a whole line.
#include "logdata/data_files.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "program/live_recording.h"
#include "support/fake_clock.h"
#include "support/fake_port_io.h"
#include "support/file_size_limit.h"
#include "support/settings_test_fixture.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using test::fileBytes;

class LiveRecording : public ::testing::Test {
  protected:
    LiveRecording() : recorder(clock) {
        clock.setLocal({2003, 7, 5, 14, 30, 59});
        frame.fill(1);
    }
    void start() { recorder.start(standardMonthNames(), "Rate = 0 secs (free run)"); }
    test::InEmptyFolder folder;
    FakeClock clock;
    LiveRecorder recorder;
    std::array<std::uint8_t, FrameLength> frame{};
};

const char* const Header =
    "Recording started at 03Jul05 14-30-59\r\n"
    "Rate = 0 secs (free run)\r\n"
    "Live recording\r\n"
    "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime\r\n";

TEST_F(LiveRecording, EndedBeforeAnyLineHoldsHeaderAndTrailer) {
    start();
    EXPECT_EQ(recorder.dPath(), "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_TRUE(recorder.running());
    EXPECT_EQ(fileBytes(recorder.dPath()), Header);  // the header is on the disk at once
    clock.advance(21);
    LiveRecorder::Ended e = recorder.end(standardMonthNames());
    EXPECT_FALSE(e.failure);
    EXPECT_EQ(fileBytes(e.dPath), std::string(Header) + "Recording ended at 03Jul05 14-31-20\r\n");
    EXPECT_EQ(e.dPath, "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_EQ(e.pPath, "NimbrelLP 03Jul05 14-31-20.txt");
    EXPECT_FALSE(recorder.running());
}

TEST_F(LiveRecording, LinesFollowTheIntervalOnElapsedTime) {
    struct Case {
        double rate;
        std::vector<double> steps;
        std::vector<long> counts;
    } cases[] = {
        // 10 s: lines at 10.5 s and 21 s after the click; 31 s is not later than 31 s.
        {10, {5, 5, 0.5, 9.5, 1, 10}, {0, 0, 1, 1, 2, 2}},
        // Free run: every poll writes, however close together.
        {0, {0.024, 0.024, 0.001, 0.5}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        recorder.setDiskRate(c.rate);
        start();
        std::vector<long> counts;
        for (double s : c.steps) {
            clock.advance(s);
            recorder.recordLine(frame);
            counts.push_back(recorder.state().RecordCount);
        }
        EXPECT_EQ(counts, c.counts);
        recorder.end(standardMonthNames());
        clock.advance(1);
    }
}

TEST_F(LiveRecording, LineCarriesTheRawPairsWithTheirFlagBits) {
    frame[18] = 0xA5;
    frame[19] = 0x10;
    start();
    clock.advance(1);
    EXPECT_TRUE(recorder.recordLine(frame));
    recorder.end(standardMonthNames());
    EXPECT_EQ(fileBytes(recorder.dPath()),
              std::string(Header) +
                  "0\t129\t129\t129\t129\t129\t129\t129\t129\t21136\t129\t14:31:00\r\n"
                  "Recording ended at 03Jul05 14-31-00\r\n");
}

TEST_F(LiveRecording, ARecordingAcrossMidnightGoesOnAtTheSameInterval) {
    clock.setLocal({2003, 12, 31, 23, 59, 50});
    recorder.setDiskRate(10);
    start();
    for (int k = 0; k < 30; ++k) {
        clock.advance(1);
        recorder.recordLine(frame);
    }
    LiveRecorder::Ended e = recorder.end(standardMonthNames());
    EXPECT_EQ(e.dPath, "NimbrelLD 03Dec31 23-59-50.txt");
    EXPECT_EQ(e.pPath, "NimbrelLP 04Jan01 00-00-20.txt");
    const std::string all = fileBytes(e.dPath);
    EXPECT_NE(all.find("\r\n0\t129\t129\t129\t129\t129\t129\t129\t129\t129\t129\t00:00:01\r\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\r\n1\t129\t129\t129\t129\t129\t129\t129\t129\t129\t129\t00:00:12\r\n"),
              std::string::npos)
        << all;
}

// Other commands close every open file of the program (the settings writer, the message
// window, a download window's buttons); the live D file is the recorder's and stays open.
TEST_F(LiveRecording, AnotherCommandsCloseAllLeavesTheRecordingWhole) {
    FileTable openFiles;
    start();
    clock.advance(1);
    recorder.recordLine(frame);
    openFiles.closeAll();
    clock.advance(1);
    recorder.recordLine(frame);
    recorder.end(standardMonthNames());
    const std::string all = fileBytes(recorder.dPath());
    EXPECT_EQ(all.substr(0, std::string(Header).size()), Header);
    EXPECT_NE(all.find("\r\n0\t"), std::string::npos);
    EXPECT_NE(all.find("\r\n1\t"), std::string::npos);
    EXPECT_NE(all.find("\r\nRecording ended at 03Jul05 14-31-01\r\n"), std::string::npos);
}

TEST_F(LiveRecording, ALinkFailureCutsTheFileOffWithoutTrailer) {
    start();
    clock.advance(1);
    recorder.recordLine(frame);
    recorder.cutOff();
    EXPECT_FALSE(recorder.running());
    clock.advance(1);
    EXPECT_FALSE(recorder.recordLine(frame));
    const std::string all = fileBytes(recorder.dPath());
    EXPECT_EQ(all, std::string(Header) +
                       "0\t129\t129\t129\t129\t129\t129\t129\t129\t129\t129\t14:31:00\r\n");
}

TEST_F(LiveRecording, ADiskFullInTheMiddleOfALineLeavesAFileEndingInAWholeLine) {
    start();
    clock.advance(1);
    recorder.recordLine(frame);
    const std::string before = fileBytes(recorder.dPath());
    {
        test::FileSizeLimit limit(before.size() + 20);  // room for part of the next line only
        clock.advance(1);
        try {
            recorder.recordLine(frame);
            ADD_FAILURE() << "a line the disk did not take was reported as written";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), ErrDiskFull);
        }
    }
    EXPECT_FALSE(recorder.running());
    EXPECT_EQ(recorder.state().RecordCount, 1);
    EXPECT_EQ(fileBytes(recorder.dPath()), before);
    // The D file compiles to the line that was written, and nothing false after it.
    EXPECT_EQ(before.substr(before.size() - 2), "\r\n");
}

TEST_F(LiveRecording, TheTrailerFollowsTheLastWholeLineWhenThereIsRoomForIt) {
    start();
    clock.advance(1);
    recorder.recordLine(frame);
    const std::string before = fileBytes(recorder.dPath());
    {
        // Room for the 38-byte trailer, not for the 60-byte line.
        test::FileSizeLimit limit(before.size() + 40);
        clock.advance(1);
        EXPECT_THROW(recorder.recordLine(frame), Failure);
    }
    EXPECT_EQ(fileBytes(recorder.dPath()), before + "Recording ended at 03Jul05 14-31-01\r\n");
}

TEST_F(LiveRecording, AFileThatCannotBeCreatedLeavesTheRecorderIdle) {
    std::filesystem::create_directory("NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_THROW(start(), Failure);
    EXPECT_FALSE(recorder.running());
    clock.advance(1);
    EXPECT_FALSE(recorder.recordLine(frame));
}

TEST_F(LiveRecording, ALinkPlantedAsTheDFileIsLeftAloneWithAClearFailure) {
    test::writeBytes("elsewhere.txt", "someone else's file\r\n");
    std::filesystem::create_symlink("elsewhere.txt", "NimbrelLD 03Jul05 14-30-59.txt");
    try {
        start();
        ADD_FAILURE() << "the recording wrote through a link";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), ErrPathFileAccess);
        EXPECT_EQ(f.path(), "NimbrelLD 03Jul05 14-30-59.txt");
        EXPECT_NE(f.hint().find("symbolic link"), std::string::npos) << f.hint();
    }
    EXPECT_FALSE(recorder.running());
    EXPECT_EQ(fileBytes("elsewhere.txt"), "someone else's file\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink("NimbrelLD 03Jul05 14-30-59.txt"));
}

// No file the recorder makes replaces one made before: a name already taken (by this recorder
// or found on the disk) waits for the next second's stamp, and the name keeps its form.
TEST_F(LiveRecording, TwoRecordingsStartedInOneSecondKeepBothFiles) {
    start();
    const std::string first = recorder.dPath();
    const LiveRecorder::Ended e1 = recorder.end(standardMonthNames());
    test::writeBytes(e1.pPath, "the first P file\r\n");  // as its compilation leaves it
    start();                                             // the same second on the clock
    EXPECT_EQ(first, "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_EQ(recorder.dPath(), "NimbrelLD 03Jul05 14-31-00.txt");
    std::string header = Header;
    header.replace(header.find("30-59"), 5, "31-00");
    EXPECT_EQ(fileBytes(recorder.dPath()), header);
    EXPECT_EQ(fileBytes(first), std::string(Header) + "Recording ended at " + e1.stamp + "\r\n");
    const LiveRecorder::Ended e2 = recorder.end(standardMonthNames());
    EXPECT_NE(e2.pPath, e1.pPath);
    EXPECT_EQ(fileBytes(e1.pPath), "the first P file\r\n");

    // A file of that name from an earlier run of the program counts too.
    clock.advance(60);
    const std::string planted = liveDFileName(MakeFileStamp(clock, standardMonthNames()));
    test::writeBytes(planted, "an earlier run's D file\r\n");
    start();
    EXPECT_NE(recorder.dPath(), planted);
    EXPECT_EQ(fileBytes(planted), "an earlier run's D file\r\n");
}

}  // namespace
}  // namespace nimbrel
