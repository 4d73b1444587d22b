// The Recording button, a recorded line that cannot be written and the link failure, without a
// window: the question's outcomes, the recording's own files against the other commands that
// name files, and the dialogue's text, order and port swap.
#include "logdata/data_files.h"
#include "platform/failure.h"
#include "program/recording_commands.h"
#include "program/settings_file.h"
#include "support/settings_test_fixture.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using test::fileBytes;

// Follows a recording from the button click to its end, and the dialogue shown when the serial
// link fails. A test queues its answers in dialogs.answers, calls RecordingClick, recordLineOfPoll
// or SerialFail on the shared program p, and then compares p.files, dialogs.shown and the files in
// the folder. The clock is moved by hand, so the stamp expected in a file name can be worked out
// from the advances before it. RecordedView stands in for the windows and logs the order in which
// SerialFail calls them.
class RecordingCommands : public test::ProgramInFolder {
  protected:
    RecordingCommands() {
        p.files.MonthNames = standardMonthNames();
        p.timings.List1 = defaultTimingList();
        // One second before the minute turns: after advance(1) the time is 14:31:00, so a stamp
        // taken later differs from the start's 14-30-59 in its minutes too. The names expected by
        // the recording tests count from here.
        clock.setLocal({2003, 7, 5, 14, 30, 59});
        p.station.RawFrame.fill(1);
    }
    // Starts a live recording: No to the question.
    void startRecording() {
        // The assignment replaces any answers left over from an earlier call. A failed ASSERT
        // returns from this helper alone; the calling test carries on with the failure recorded.
        dialogs.answers = {Answer::No};
        ASSERT_EQ(RecordingClick(p).action, RecordingAction::Started);
    }
};

TEST_F(RecordingCommands, YesToTheQuestionOpensTheDownloadAndWritesNoFile) {
    dialogs.answers = {Answer::Yes};
    RecordingOutcome o = RecordingClick(p);
    EXPECT_EQ(o.action, RecordingAction::OpenDownload);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, DownloadQuestion);
    EXPECT_EQ(dialogs.shown[0].buttons, Buttons::YesNo);
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Question);
    EXPECT_FALSE(p.recorder.running());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(RecordingCommands, NoStartsAndTheNextClickEndsWithTheNamesForTheCompilation) {
    startRecording();
    EXPECT_EQ(p.files.DFileName, "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_EQ(p.files.FileStamp, "03Jul05 14-30-59");
    EXPECT_TRUE(p.recorder.running());
    clock.advance(1);
    EXPECT_TRUE(recordLineOfPoll(p).written);
    // 14:30:59 plus 1 and 20 seconds is 14:31:20. The P file and FileStamp take this time of
    // ending, while ViewPath still names the D file by its starting time.
    clock.advance(20);
    RecordingOutcome o = RecordingClick(p);
    EXPECT_EQ(o.action, RecordingAction::Ended);
    EXPECT_FALSE(o.failure);
    EXPECT_EQ(dialogs.shown.size(), 1u);  // no question when ending
    EXPECT_EQ(p.files.ViewPath, "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_EQ(p.files.PFileName, "NimbrelLP 03Jul05 14-31-20.txt");
    EXPECT_EQ(p.files.FileStamp, "03Jul05 14-31-20");
    EXPECT_EQ(p.files.FileGraphMode, 0);
    EXPECT_EQ(o.compileCaption, "Outputting data to NimbrelLP 03Jul05 14-31-20.txt");
    EXPECT_FALSE(p.recorder.running());
}

// Revise D File and a download name other files while the recording runs (and close every
// open file); the recording writes, ends and compiles its own.
TEST_F(RecordingCommands, OtherCommandsNamingFilesLeaveTheRecordingsFilesAlone) {
    test::writeBytes("NimbrelLD 01Jan03 10-00-00.txt", "an older recording\r\n");
    startRecording();
    // A copy, because p.files.DFileName is overwritten twice below while the recording is still
    // running.
    const std::string live = p.files.DFileName;
    clock.advance(1);
    recordLineOfPoll(p);
    // Revise D File on an older file, then a download's names.
    p.files.DFileName = "NimbrelLD 01Jan03 10-00-00.txt";
    p.files.ViewPath = "NimbrelLD 01Jan03 10-00-00.txt";
    p.files.PFileName = "NimbrelLP R 01Jan03 10-00-00.txt";
    // The next recorded line must still reach the live file after this, so the recorder can't
    // depend on a file that stays open between polls.
    p.openFiles.closeAll();
    // The answer depends on the recorder: Refused while it runs, StopPollingFirst once it has
    // ended, as the last line of the test checks.
    EXPECT_EQ(portForDownload(p), PortForDownload::Refused);
    p.files.DFileName = "NimbrelED 03Jul05 14-31-05.txt";
    clock.advance(1);
    recordLineOfPoll(p);
    clock.advance(1);
    RecordingClick(p);
    EXPECT_EQ(p.files.ViewPath, live);
    EXPECT_EQ(p.files.PFileName, "NimbrelLP 03Jul05 14-31-02.txt");
    EXPECT_EQ(fileBytes("NimbrelLD 01Jan03 10-00-00.txt"), "an older recording\r\n");
    const std::string all = fileBytes(live);
    EXPECT_NE(all.find("\r\n1\t"), std::string::npos) << all;
    // The trailer is 37 bytes: 19 for "Recording ended at ", 16 for the stamp and 2 for CR LF. The
    // stamp is 14:30:59 plus three advances of one second.
    EXPECT_EQ(all.substr(all.size() - 37), "Recording ended at 03Jul05 14-31-02\r\n");
    EXPECT_EQ(portForDownload(p), PortForDownload::StopPollingFirst);
}

TEST_F(RecordingCommands, ADFileThatCannotBeCreatedStartsNothing) {
    // A folder already has the name the D file would get at this clock time, so creating the file
    // fails whatever the user's permissions are.
    std::filesystem::create_directory("NimbrelLD 03Jul05 14-30-59.txt");
    dialogs.answers = {Answer::No};
    RecordingOutcome o = RecordingClick(p);
    EXPECT_EQ(o.action, RecordingAction::StartFailed);
    ASSERT_TRUE(o.failure);
    EXPECT_EQ(o.failure->number(), ErrPathFileAccess);
    EXPECT_FALSE(p.recorder.running());
}

TEST_F(RecordingCommands, TheRecordingButtonIsRefusedInTheSettingsMode) {
    EXPECT_EQ(recordingRefusal(p.shell), nullptr);
    p.shell.settingsMode = true;
    EXPECT_STREQ(recordingRefusal(p.shell), RecordingRefusal);
}

// --- The link failure ---------------------------------------------------------------------------

// Records the steps the windows are asked for, in order, and the dialogue between them.
class RecordedView : public LinkFailureView {
  public:
    explicit RecordedView(test::ScriptedDialogs& d) : dialogs_(d) {}
    void stopPolling() override { step("stop"); }
    void disableDownloadWindow() override { step("disable download"); }
    void showIdle() override { step("idle"); }
    void hideGraph() override { step("hide graph"); }
    void enableDownloadWindow() override { step("enable download"); }
    void showPort(int comPort) override { step("port " + std::to_string(comPort)); }
    void startPolling() override { step("poll"); }
    std::vector<std::string> steps;

  private:
    void step(const std::string& s) {
        // More boxes shown than at the last step means that one came up in between, so "ask" is
        // logged ahead of this step. Counting starts at 0: clear dialogs.shown before making a
        // view whose steps are compared, or an older box is logged as "ask" before the first step.
        if (dialogs_.shown.size() > asked_) {
            asked_ = dialogs_.shown.size();
            steps.push_back("ask");
        }
        steps.push_back(s);
    }
    test::ScriptedDialogs& dialogs_;
    size_t asked_ = 0;
};

TEST_F(RecordingCommands, TheFailureTextNamesTheFailedAddressAndTheTime) {
    EXPECT_EQ(linkFailureText(Com1Base, {2003, 7, 5, 14, 5, 9}),
              "Serial link via Com Port 3F8h failed at 14:05:09\r\r\n"
              "Click YES to try the other Com Port address\r\r\n"
              "Click NO to retry same Com Port address\r\n"
              "after checking PSU and cable connections\r\r\n"
              "Click CANCEL to abort the running");
    EXPECT_EQ(otherPortBase(Com1Base), Com2Base);
    EXPECT_EQ(otherPortBase(Com2Base), Com1Base);
    // A base that is neither COM1 nor COM2, here 300h, goes to COM1, so a Yes from such a port
    // still leads to a known one.
    EXPECT_EQ(otherPortBase(0x300), Com1Base);
}

// The three answers share their first six steps and differ in the ending: No polls again and
// returns retry, Cancel adds nothing, and Yes shows the other port without polling or retry.
TEST_F(RecordingCommands, EachAnswerTakesItsWayInTheOrderOfTheDialogue) {
    struct Case {
        Answer answer;
        bool retry;
        std::vector<std::string> steps;
    } cases[] = {
        {Answer::No,
         true,
         {"stop", "disable download", "idle", "ask", "hide graph", "enable download", "poll"}},
        {Answer::Cancel,
         false,
         {"stop", "disable download", "idle", "ask", "hide graph", "enable download"}},
        {Answer::Yes,
         false,
         {"stop", "disable download", "idle", "ask", "hide graph", "enable download", "port 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // Set anew in each round because Yes changes the port; starting from COM2 is what makes
        // its last step "port 1".
        p.link.setPortBase(Com2Base);
        dialogs.shown.clear();
        dialogs.answers = {c.answer};
        RecordedView view(dialogs);
        LinkFailureOutcome o = SerialFail(p, view);
        EXPECT_EQ(o.retry, c.retry);
        EXPECT_EQ(view.steps, c.steps);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].buttons, Buttons::YesNoCancel);
        EXPECT_EQ(dialogs.shown[0].icon, Icon::Critical);
        EXPECT_EQ(dialogs.shown[0].defaultButton, Answer::No);
        EXPECT_EQ(dialogs.shown[0].title, AppTitle);
    }
}

// The dialogue keeps its text and buttons; why the port is silent, as the port backend knows it,
// is its detail (nothing when the device is open and the unit says nothing).
TEST_F(RecordingCommands, TheFailureDialogueGivesThePortsReasonAsItsDetail) {
    clock.setLocal({2003, 7, 5, 14, 5, 9});
    p.link.setPortBase(Com2Base);
    for (const char* reason :
         {"COM2 is silent: permission denied on /dev/ttyUSB0: add your user to the dialout group",
          ""}) {
        SCOPED_TRACE(reason);
        port.silence = reason;
        dialogs.shown.clear();
        dialogs.answers = {Answer::Cancel};
        RecordedView view(dialogs);
        SerialFail(p, view);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, linkFailureText(Com2Base, {2003, 7, 5, 14, 5, 9}));
        EXPECT_EQ(dialogs.shown[0].detail, reason);
        EXPECT_EQ(dialogs.shown[0].buttons, Buttons::YesNoCancel);
    }
}

TEST_F(RecordingCommands, TwoYesSwapsComeBackAndWriteTheSettingsBothTimes) {
    clock.setLocal({2003, 7, 5, 14, 5, 9});
    p.link.setPortBase(Com1Base);
    RecordedView view(dialogs);
    struct Swap {
        const char* firstLine;
        int base, comPort;
        const char* portLine;
    } swaps[] = {
        {"Serial link via Com Port 3F8h failed at 14:05:09", Com2Base, 2, "\r\n&h2F8\r\n"},
        {"Serial link via Com Port 2F8h failed at 14:05:12", Com1Base, 1, "\r\n&h3F8\r\n"}};
    for (const Swap& s : swaps) {
        SCOPED_TRACE(s.firstLine);
        // With the old file gone, finding the port line below proves that this very swap wrote the
        // settings.
        std::filesystem::remove(SettingsFileName);
        dialogs.answers = {Answer::Yes};
        SerialFail(p, view);
        // 48 is the length of the first line up to the end of the time, so the rest of the text is
        // left out of the comparison.
        EXPECT_EQ(dialogs.shown.back().text.substr(0, 48), s.firstLine);
        EXPECT_EQ(p.link.PortBase, s.base);
        // The registers must move with the base: for COM2 at 2F8h, PortIER is 2F9h and PortLSR is
        // 2FDh. A swap that changed PortBase alone would leave them on the old port.
        EXPECT_EQ(p.link.PortIER, s.base + 1);
        EXPECT_EQ(p.link.PortLSR, s.base + 5);
        EXPECT_EQ(p.link.ComPortNumber, s.comPort);
        EXPECT_EQ(view.steps.back(), "port " + std::to_string(s.comPort));
        EXPECT_NE(fileBytes(SettingsFileName).find(s.portLine), std::string::npos);
        clock.advance(3);
    }
    EXPECT_EQ(dialogs.beeps, 2);
}

TEST_F(RecordingCommands, AFailureWhileRecordingLeavesTheDFileWithoutTrailer) {
    startRecording();
    const std::string live = p.files.DFileName;
    clock.advance(1);
    recordLineOfPoll(p);
    RecordedView view(dialogs);
    dialogs.answers = {Answer::Cancel};
    SerialFail(p, view);
    EXPECT_FALSE(p.recorder.running());
    clock.advance(1);
    // The failure at 14:31:00 stopped the recorder, so this poll at 14:31:01 writes nothing and
    // the file still ends with the 11 bytes of the earlier line's time and CR LF.
    EXPECT_FALSE(recordLineOfPoll(p).written);
    const std::string all = fileBytes(live);
    EXPECT_EQ(all.find("Recording ended"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 11), "\t14:31:00\r\n");
    EXPECT_FALSE(std::filesystem::exists("NimbrelLP 03Jul05 14-31-01.txt"));
    // The next click asks the question again and starts a new file.
    clock.advance(5);
    dialogs.shown.clear();
    startRecording();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(p.files.DFileName, "NimbrelLD 03Jul05 14-31-06.txt");
}

}  // namespace
}  // namespace nimbrel
