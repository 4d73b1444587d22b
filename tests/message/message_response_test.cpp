// The message window's filling: the hint table in its order, the two shared texts cleared
// afterwards and every open file closed.
#include "message/message_response.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace nimbrel {
namespace {

TEST(Hint, FollowsTheTableWithProblemOverridingAll) {
    struct Case {
        int number;
        const char* detail;
        const char* hint;
    } cases[] = {
        {6, "", "You appear to have found an excessively large number"},
        {68, "", "Drive not ready"},
        {71, "/data", "Drive not ready"},
        {53, "NimbrelNotesDIR.TXT", "File not found at stated location"},
        {57, "", "There may be something wrong with your disk"},
        {70, "", "Are you trying to write to a Read-Only disk?"},
        {75, "", "Are you trying to write to a Read-Only disk?"},
        {76, "", "File Path not found. If you are in Directory and the filter is On, click it Off"},
        {53, "Problem Trying to Change Drive", "Drive not ready or your disk is corrupted"},
        {9, "problem trying to allocate default drive path",
         "Drive not ready or your disk is corrupted"},
        {76, "PROBLEM", "Drive not ready or your disk is corrupted"},
        {53, "Problems", "Drive not ready or your disk is corrupted"},
        {53, "PROBLE", "File not found at stated location"},
        {53, " Problem", "File not found at stated location"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hintFor(c.number, c.detail, "kept"), c.hint) << c.number;
}

TEST(Hint, WithoutARuleTheTextStaysAsItWas) {
    EXPECT_EQ(hintFor(9, "", ""), "");
    EXPECT_EQ(hintFor(62, "", "Drive not ready for\r/data"), "Drive not ready for\r/data");
}

class Waitresponse : public ::testing::Test {
  protected:
    test::ScriptedDialogs dialogs;
    MessageState m;
    FileTable files;
};

TEST_F(Waitresponse, FillsTheLabelsThenClearsBothTexts) {
    m.MessageDetail = "Problem Trying to Change Drive";
    m.MessageText = "something else";
    ShownMessage s = waitresponse(Failure(ErrFileNotFound), m, dialogs, files);
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(s.Label2, "File not found");
    EXPECT_EQ(s.Label3, "Error number 53");
    EXPECT_EQ(s.Label7, "Problem Trying to Change Drive");
    EXPECT_EQ(s.Label1, "Drive not ready or your disk is corrupted");
    EXPECT_EQ(m.MessageDetail, "");
    EXPECT_EQ(m.MessageText, "");
}

TEST_F(Waitresponse, TextLeftByAnotherBoxIsShownOnceThenCleared) {
    m.MessageText = "Drive not ready for\r/media/usb";
    ShownMessage first = waitresponse(Failure(ErrIndexOutOfRange), m, dialogs, files);
    EXPECT_EQ(first.Label1, "Drive not ready for\r/media/usb");
    EXPECT_EQ(first.Label3, "Error number 9");
    ShownMessage second = waitresponse(Failure(ErrIndexOutOfRange), m, dialogs, files);
    EXPECT_EQ(second.Label1, "");
    EXPECT_EQ(second.Label7, "");
}

TEST_F(Waitresponse, NamesTheFileWhoseOperationFailedAndSaysWhatItIs) {
    struct Case {
        const char* detail;
        Failure failure;
        const char* label7;
        const char* hint;
    } cases[] = {
        // No detail: the file alone. A detail that names it already: the detail alone.
        {"", Failure(ErrDiskFull).onFile("store.txt"), "store.txt", ""},
        {"/DATA/NIMBRELLP 05JUL03.TXT",
         Failure(ErrPermissionDenied).onFile("/data/NimbrelLP 05Jul03.txt"),
         "/DATA/NIMBRELLP 05JUL03.TXT", "Are you trying to write to a Read-Only disk?"},
        {"/DATA/M\xc3\x9cLLER/NIMBRELLP 05JUL03.TXT",
         Failure(ErrPermissionDenied).onFile("/data/m\xc3\xbcller/NimbrelLP 05Jul03.txt"),
         "/DATA/M\xc3\x9cLLER/NIMBRELLP 05JUL03.TXT",
         "Are you trying to write to a Read-Only disk?"},
        // A detail about something else: the file on a line of its own after it.
        {"Error following settings remake", folderInTheWay("NimbrelSettings.txt"),
         "Error following settings remake\r\nNimbrelSettings.txt",
         "NimbrelSettings.txt is a folder, not a file"},
        {"", linkInTheWay("store.txt"), "store.txt",
         "store.txt is a symbolic link; the program does not write through it"},
        // Even after a step's own "Problem" text, which would blame the drive.
        {"Problem Trying to Change Directory Path", folderInTheWay("/data/x"),
         "Problem Trying to Change Directory Path\r\n/data/x", "/data/x is a folder, not a file"},
        // A failure of no file shows the detail as it is.
        {"Setting values problem", Failure(ErrOverflow), "Setting values problem",
         "You appear to have found an excessively large number"},
    };
    for (const Case& c : cases) {
        m.MessageDetail = c.detail;
        ShownMessage s = waitresponse(c.failure, m, dialogs, files);
        EXPECT_EQ(s.Label7, c.label7) << c.detail;
        EXPECT_EQ(s.Label1, c.hint) << c.detail;
    }
}

TEST_F(Waitresponse, ClosesEveryOpenFileWhateverTheFailure) {
    const std::string path = ::testing::TempDir() + "nimbrel-message-window.txt";
    std::ofstream(path) << "x\r\n";
    TextInput in(files, path);
    TextOutput out(files, path + ".out", TextOutput::Mode::Direct);
    waitresponse(Failure(ErrOverflow), m, dialogs, files);
    EXPECT_FALSE(in.isOpen());
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(files.openCount(), 0u);
    std::remove(path.c_str());
    std::remove((path + ".out").c_str());
}

}  // namespace
}  // namespace nimbrel
