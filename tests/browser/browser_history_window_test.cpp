// The browser history on the directory window: the Directory button's positioning with its
// Retry/Cancel box, the history pick, and EXIT with the history file and the settings.
#include "browser/history_file.h"
#include "browser_window_fixture.h"

#include <QPushButton>

#include <algorithm>

namespace nimbrel {
namespace {

using test::DirFixture;
using test::LiveP;

// Drives the directory window through DirClick, Combo1Click and the Quit button, then reads the
// outcome from the shared browser and message state, the scripted dialogs and the recorded
// failures. A press positions the window on the folder in HistoryDrive[HistoryIndex] unless
// LastHistoryIndex already equals HistoryIndex, and a completed positioning makes the two equal. A
// missing slot folder leads to the Retry/Cancel box, while a bad slot number, a bad pick or an
// unwritable history file is reported as a failure. The pick and exit tests call openOnData first,
// so they start from a finished positioning on slot 1.
TEST_F(DirFixture, FirstPressPositionsOnTheSlotsFolderLaterPressesShowTheWindowAsLeft) {
    browser.HistoryIndex = 1;
    browser.HistoryDrive[1] = data();
    browser.HistoryPath[1] = "/SOME/NIMBRELLP X.TXT";
    window.DirClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Dir1->path(), data());
    EXPECT_EQ(window.fileListPath(), data());
    EXPECT_EQ(browser.FilePattern, "*.TXT");
    // The folder holds five .txt files, but the LP choice made at start-up leaves just LiveP. The
    // pattern "*.TXT" has to match its lower-case extension.
    EXPECT_EQ(window.File1->count(), 1);
    EXPECT_EQ(browser.LastHistoryIndex, 1);
    // The selection is the slot's stored path unchanged, though no such file is in the listed
    // folder.
    EXPECT_EQ(browser.SelectedPath, "/SOME/NIMBRELLP X.TXT");
    EXPECT_EQ(window.Combo1->currentText().toStdString(), data());
    EXPECT_EQ(messages.MessageDetail, "");

    // Moves away from the slot's folder so that a second positioning would show: it would return
    // to data() and overwrite "kept".
    window.setDirPath((work.base / "logs").string());
    browser.SelectedPath = "kept";
    window.DirClick();  // stops at the slot test: the folder and selection of the last visit
    EXPECT_EQ(window.Dir1->path(), (work.base / "logs").string());
    EXPECT_EQ(browser.SelectedPath, "kept");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(DirFixture, SlotZeroStopsAtOnceOnTheFolderStartUpGave) {
    browser.HistoryIndex = 0;  // LastHistoryIndex starts at 0 as well
    // A real folder other than the starting one, so that using slot 0 would change the path
    // checked below.
    browser.HistoryDrive[0] = data();
    const std::string startedIn = window.Dir1->path();
    window.DirClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Dir1->path(), startedIn);
    EXPECT_EQ(browser.SelectedPath, "");
}

TEST_F(DirFixture, EmptySlotFolderTakesTheDefaultDrive) {
    window.DirClick();
    // HistoryIndex is 1 without being set here. The default drive is written back into the empty
    // slot, not just used for this press.
    EXPECT_EQ(browser.HistoryDrive[1], browser.CurrentDrive);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(browser.LastHistoryIndex, 1);
}

TEST_F(DirFixture, EmptyHistoryBoxIsRefilledWithTheStartFolderAsText) {
    browser.ComboCount = 2;
    browser.ComboPaths[1] = "/logs";
    browser.ComboPaths[2] = "/Archive";
    browser.StartFolder = "/logs";
    // With both indexes at 0 the positioning is skipped, so the refill of the box must not depend
    // on it.
    browser.HistoryIndex = 0;
    window.DirClick();
    // StartFolder becomes the text of the box and adds no third entry, as "/logs" is already one
    // of the two paths.
    ASSERT_EQ(window.Combo1->count(), 2);
    EXPECT_EQ(window.Combo1->itemText(0), "/Archive");
    EXPECT_EQ(window.Combo1->itemText(1), "/logs");
    EXPECT_EQ(window.Combo1->currentText(), "/logs");
    EXPECT_EQ(browser.ComboText, "/logs");
}

TEST_F(DirFixture, SlotFolderThatIsGoneAsksRetryOrCancelAndCancelFallsBackToTheDrive) {
    const std::string gone = (work.base / "gone").string();
    browser.HistoryDrive[1] = gone;
    // One answer is used for each box: Retry repeats the step with the folder still missing, then
    // Cancel ends the second box with the default drive.
    dialogs.answers = {Answer::Retry, Answer::Cancel};
    window.DirClick();
    ASSERT_EQ(dialogs.shown.size(), 2u);  // Retry ran the step again, which failed again
    for (const auto& box : dialogs.shown) {
        EXPECT_EQ(box.text, "Drive not ready for\r" + gone);
        EXPECT_EQ(box.buttons, Buttons::RetryCancel);
        EXPECT_EQ(box.icon, Icon::Exclamation);
    }
    EXPECT_EQ(messages.MessageText, "Drive not ready for\r" + gone);
    EXPECT_EQ(browser.HistoryDrive[1], browser.CurrentDrive);
    EXPECT_EQ(messages.MessageDetail, browser.CurrentDrive);
    EXPECT_TRUE(window.isVisible());  // left open
    // The positioning did not finish, so slot 1 still counts as not visited and the next press
    // runs the steps again, now with the drive in the slot.
    EXPECT_EQ(browser.LastHistoryIndex, 0);
    EXPECT_TRUE(failures.empty());
}

// Dialogs whose Retry/Cancel box is answered after the missing folder has been made.
struct FolderMakingDialogs : test::ScriptedDialogs {
    std::filesystem::path folder;
    Answer message(const std::string& text, Buttons buttons, Icon icon, const std::string& title,
                   Answer defaultButton) override {
        // The folder is made before the answer is returned, so the first attempt fails and the one
        // after Retry finds it.
        std::filesystem::create_directories(folder);
        return ScriptedDialogs::message(text, buttons, icon, title, defaultButton);
    }
};

TEST_F(DirFixture, RetryAfterTheFolderIsBackGoesOnWithTheSteps) {
    FolderMakingDialogs making;
    making.folder = work.base / "later";
    making.answers = {Answer::Retry};
    // The fixture's window was built with the fixture's own dialogs, so a second window on the
    // same state is needed to use these. It is declared after them and is therefore destroyed
    // first.
    NimbrelDir dir(browser, messages, files, openFiles, making, services);
    browser.HistoryDrive[1] = making.folder.string();
    dir.DirClick();
    EXPECT_EQ(making.shown.size(), 1u);
    EXPECT_EQ(dir.Dir1->path(), making.folder.string());
    EXPECT_EQ(browser.LastHistoryIndex, 1);
    EXPECT_TRUE(dir.isVisible());
}

TEST_F(DirFixture, OtherFailuresGoToTheMessageWindowAndHideTheBrowser) {
    browser.HistoryIndex = 7;  // no such slot
    window.DirClick();
    EXPECT_EQ(failures, std::vector<int>{ErrIndexOutOfRange});
    // Unlike Cancel on a missing folder, which leaves the window open, this failure closes it
    // without asking.
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DirFixture, HistoryPickGoesToThePickedFolder) {
    openOnData();
    const std::string logs = (work.base / "logs").string();
    window.Combo1Click(logs);
    EXPECT_EQ(window.Dir1->path(), logs);
    EXPECT_EQ(browser.CurrentDirPath, logs);
    EXPECT_EQ(window.Combo1->currentText().toStdString(), logs);
    // The logs folder holds just the sub-folder "old", so an empty list shows that the file list
    // followed the pick.
    EXPECT_EQ(window.File1->count(), 0);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(messages.MessageDetail, "");
}

TEST_F(DirFixture, HistoryPickOfAFolderThatIsGoneIsReportedAndTheBrowserStays) {
    openOnData();
    const std::string gone = (work.base / "gone").string();
    // Puts the picked text in the box as a real pick would, so the check below proves that it is
    // set back to the current folder.
    window.Combo1->setEditText(QString::fromStdString(gone));
    window.Combo1Click(gone);
    EXPECT_EQ(failures, std::vector<int>{ErrPathNotFound});
    // The detail was copied by the fixture's callback at the moment of failure, so later changes
    // to MessageDetail do not affect it.
    EXPECT_EQ(failureDetails[0], gone);
    EXPECT_EQ(window.Dir1->path(), data());
    EXPECT_EQ(browser.CurrentDirPath, data());
    EXPECT_EQ(window.Combo1->currentText().toStdString(), data());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DirFixture, ExitSortsAndWritesTheHistorySavesTheSettingsAndHides) {
    browser.ComboCount = 3;
    browser.ComboPaths[1] = "/LOGS";
    browser.ComboPaths[2] = "/DATA";
    browser.ComboPaths[3] = "/DATA/OLD";
    openOnData();              // the data folder joins the history
    browser.HistoryIndex = 2;  // changed since the positioning
    const std::string text = window.Combo1->currentText().toStdString();
    QTest::mouseClick(window.Quit, Qt::LeftButton);
    std::vector<std::string> sorted = {"/LOGS", "/DATA", "/DATA/OLD", data()};
    // The place of data() depends on the temporary folder, so the expected order is computed. This
    // sort compares character codes, whereas the history box sorts ignoring case.
    std::sort(sorted.begin(), sorted.end());
    std::string lines;
    for (const std::string& path : sorted)
        lines += path + "\r\n";
    EXPECT_EQ(readFile(HistoryFileName), lines);
    EXPECT_EQ(sorted[0], "/DATA");  // by character code: "/DATA" before "/DATA/OLD" and "/LOGS"
    EXPECT_EQ(browser.ComboCount, 4);
    // The first three paths were put in ComboPaths without going through ComboList, so four
    // entries mean that the box was filled from the history itself.
    ASSERT_EQ(window.Combo1->count(), 4);
    EXPECT_EQ(window.Combo1->currentText().toStdString(), text);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(browser.HistoryIndex, browser.LastHistoryIndex);
    // Leaving drops the unvisited choice of slot 2 and returns to slot 1, the last one positioned
    // on.
    EXPECT_EQ(browser.HistoryIndex, 1);
}

TEST_F(DirFixture, ExitWithAFullHistoryKeepsFiftyAndWritesThem) {
    for (int i = 1; i <= MaxHistoryPaths; ++i)
        browser.ComboPaths[static_cast<size_t>(i)] = "/f" + std::to_string(100 + i);
    browser.ComboCount = MaxHistoryPaths;
    openOnData();  // one more folder: no room for it
    window.Quit_Click();
    const std::string bytes = readFile(HistoryFileName);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), MaxHistoryPaths);
    // The new folder is the one left out; no older path gives way to it, and a full history is not
    // a failure.
    EXPECT_EQ(bytes.find(data()), std::string::npos);
    EXPECT_EQ(browser.ComboCount, MaxHistoryPaths);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(saves, 1);
}

TEST_F(DirFixture, ExitThatCannotWriteTheHistoryReportsItAndStillLeaves) {
    // A folder with the history file's name makes opening that file for writing fail.
    std::filesystem::create_directory(HistoryFileName);
    openOnData();
    window.Quit_Click();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(failureDetails[0], HistoryFileName);
    EXPECT_TRUE(std::filesystem::is_directory(HistoryFileName));
    // The settings are saved and the window hidden even after the failed write, so an error there
    // must not end the exit steps early.
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace nimbrel
