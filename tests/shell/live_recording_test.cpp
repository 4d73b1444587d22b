// Live recording: the live D file's header and trailer, the recorded lines at the chosen
// interval, the raw pairs with their flag bits, and a file closed under a running recording.
#include "logdata/data_files.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "shell/live_recording.h"
#include "shell/program.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nimbrel {
namespace {

// Drives a recording through startLiveRecording, recordLine and endLiveRecording in a scratch
// current folder, with a fake clock that moves only when a test advances it. The program holds the
// settings, file names and raw frame, and the recorder is passed to each call along with it. Tests
// then compare the D file's bytes and the program's fields with values worked out from the clock's
// fixed start.
class LiveRecording : public ::testing::Test {
  protected:
    LiveRecording() : port(clock), program(Platform{port, clock, dialogs, editor, {}}) {
        // The test's name is part of the folder's, so two tests of this fixture do not share
        // recordings.
        folder = std::filesystem::temp_directory_path() /
                 ("nimbrel-rec-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        old = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        clock.setLocal({2003, 7, 5, 14, 30, 59});
        // Every byte starts as 1, so a pair that a test leaves alone is recorded as 129, that is 1
        // * 128 + 1.
        for (int k = 0; k < 22; ++k)
            program.station.RawFrame[static_cast<size_t>(k)] = 1;
    }
    ~LiveRecording() override {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(folder);
    }
    // Binary mode keeps the \r\n line ends for exact comparison. A file that cannot be opened
    // gives an empty string.
    std::string contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path folder, old;
    FakeClock clock;
    test::FakePortIo port;
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program program;
    LiveRecorder recorder;
};

// Holds only for a recording started at the fixture's initial time with DiskRate left at 0.
const char* const Header =
    "Recording started at 03Jul05 14-30-59\r\n"
    "Rate = 0 secs (free run)\r\n"
    "Live recording\r\n"
    "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime\r\n";

TEST_F(LiveRecording, EndedBeforeAnyLineHoldsHeaderAndTrailer) {
    startLiveRecording(program, recorder);
    EXPECT_EQ(program.files.DFileName, "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_EQ(program.recording.RecordingOn, 1);
    // 14:30:59 plus 21 s is 14:31:20, the time in both the trailer and the P file's name. The D
    // file keeps the start time in its name.
    clock.advance(21);
    endLiveRecording(program, recorder);
    EXPECT_EQ(contents("NimbrelLD 03Jul05 14-30-59.txt"),
              std::string(Header) + "Recording ended at 03Jul05 14-31-20\r\n");
    EXPECT_EQ(program.files.PFileName, "NimbrelLP 03Jul05 14-31-20.txt");
    EXPECT_EQ(program.files.ViewPath, "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_EQ(program.recording.RecordingOn, 0);
    EXPECT_EQ(program.openFiles.openCount(), 0u);
}

TEST_F(LiveRecording, LinesFollowTheIntervalOnElapsedTime) {
    program.recording.DiskRate = 10;
    startLiveRecording(program, recorder);
    // Calls fall at 5, 10, 10.5, 20, 21 and 31 s. A line needs more than 10 s since the last one,
    // so exactly 10 s is too early. The wait is counted from the last line, not from fixed
    // multiples of 10, or 31 s would give a third line.
    std::vector<double> steps = {5,   5, 0.5,
                                 9.5, 1, 10};  // lines at 10.5 s and 21 s; 31 s is not later
    std::vector<long> counts;
    for (double s : steps) {
        clock.advance(s);
        recordLine(program, recorder);
        counts.push_back(program.recording.RecordCount);
    }
    EXPECT_EQ(counts, (std::vector<long>{0, 0, 1, 1, 2, 2}));
}

TEST_F(LiveRecording, LineCarriesTheRawPairsWithTheirFlagBits) {
    // These two bytes become the Temp column: 0xA5 * 128 + 0x10 = 165 * 128 + 16 = 21136. The top
    // bit of 0xA5 stays in the value; without it the column would read 37 * 128 + 16 = 4752.
    program.station.RawFrame[18] = 0xA5;
    program.station.RawFrame[19] = 0x10;
    startLiveRecording(program, recorder);
    clock.advance(1);
    recordLine(program, recorder);
    endLiveRecording(program, recorder);
    std::string all = contents(program.files.DFileName);
    EXPECT_NE(all.find("\r\n0\t129\t129\t129\t129\t129\t129\t129\t129\t21136\t129\t14:31:00\r\n"),
              std::string::npos)
        << all;
}

TEST_F(LiveRecording, FileClosedUnderTheRecordingKeepsItsLines) {
    startLiveRecording(program, recorder);
    clock.advance(1);
    recordLine(program, recorder);
    program.openFiles.closeAll();  // another command's close-all
    clock.advance(1);
    recordLine(program, recorder);
    endLiveRecording(program, recorder);
    std::string all = contents(program.files.DFileName);
    EXPECT_EQ(all.substr(0, std::string(Header).size()), Header);
    EXPECT_NE(all.find("\r\n0\t"), std::string::npos);
    EXPECT_NE(all.find("\r\n1\t"), std::string::npos);
    EXPECT_NE(all.find("Recording ended at"), std::string::npos);
}

// The trailer cannot always be written: the D file may have been closed under the recording
// and replaced by something that cannot take it. The failure is reported, and the names left
// for the compilation are this recording's, never those of an earlier file.
TEST_F(LiveRecording, ATrailerThatCannotBeWrittenIsReportedAndTheNamesAreThisRecordings) {
    struct Case {
        const char* name;
        // Puts something else under the D file's name once the real file is closed and removed. A
        // folder cannot be opened for writing, whereas /dev/full opens but refuses the data, so
        // the two cases fail at different stages.
        void (*replace)(const std::string& dName);
        int number;
    } cases[] = {
        {"a folder in its place",
         [](const std::string& d) { std::filesystem::create_directory(d); }, ErrPathFileAccess},
        {"a full disk",
         [](const std::string& d) { std::filesystem::create_symlink("/dev/full", d); },
         ErrDiskFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stale names are planted in each round, so a field that endLiveRecording left unset
        // before failing would show up below.
        program.files.ViewPath = "NimbrelED 01Jan01 00-00-00.txt";  // an earlier download
        program.files.PFileName = "NimbrelEP 01Jan01 00-00-00.txt";
        startLiveRecording(program, recorder);
        const std::string dName = program.files.DFileName;
        program.openFiles.closeAll();  // another command's close-all
        std::filesystem::remove(dName);
        c.replace(dName);
        clock.advance(21);
        try {
            endLiveRecording(program, recorder);
            ADD_FAILURE() << "the trailer was not written, yet no failure was reported";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), c.number);
        }
        // The state must be settled although the call threw: names set, recording off and no file
        // left open. The next round relies on this, as it starts again with the same program and
        // recorder.
        EXPECT_EQ(program.files.ViewPath, dName);
        EXPECT_EQ(program.files.PFileName, livePFileName(program.files.FileStamp));
        EXPECT_EQ(program.recording.RecordingOn, 0);
        EXPECT_EQ(program.openFiles.openCount(), 0u);
        // For the symbolic link this deletes the link itself, not the device it points to.
        std::filesystem::remove_all(dName);
        // The second round therefore starts at 14:31:21, with a time stamp that the first round
        // has not used.
        clock.advance(1);
    }
}

}  // namespace
}  // namespace nimbrel
