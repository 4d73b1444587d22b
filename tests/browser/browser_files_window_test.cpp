// The directory window's controls and its file work: the layout, the file list and its
// filters, the file click, the full path, VIEW FILE, NOTES, Revise D File, the file
// double-click, the drive change and the close box.
#include "browser/file_list.h"
#include "browser_window_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace nimbrel {
namespace {

using test::DirFixture;
using test::DownloadD;
using test::DownloadP;
using test::LiveD;
using test::LiveP;

TEST_F(DirFixture, ControlsStandWhereTheLayoutSaysWithTheirTextsAndTips) {
    EXPECT_EQ(window.windowTitle(), "Halvora, Folder and Directory File Selection");
    // At 15 twips to a pixel, 5895 / 15 = 393 and 6135 / 15 = 409.
    EXPECT_EQ(window.size(), QSize(393, 409));  // 5895 by 6135 twips
    struct Case {
        const char* name;
        QRect where;  // pixels: twips / 15
        const char* text;
        const char* tip;
    } cases[] = {
        {"Label14", {8, 8, 41, 17}, "History:", "Click on the Notes button for details"},
        {"PrefixLabel",
         {8, 33, 85, 29},
         "Prefixed Nimbrel + Infix letter",
         "Search filter is prefixed by this sequence"},
        {"FilterBox", {112, 32, 81, 17}, "Filter On/Off", "Turns your prefix sequence on/off"},
        {"Text2", {200, 32, 113, 19}, "", "Enter you prefix sequence here"},
        {"RefreshA", {320, 31, 65, 20}, "Refresh", "Refreshes files list display"},
        {"Notes", {168, 56, 49, 17}, "NOTES", "Detailed notes about this screen"},
        {"Defaultharddrive", {8, 64, 81, 17}, "Hard Drive = /", ""},
        {"Label1", {184, 88, 33, 13}, "INFIX", ""},
        {"ViewFile", {180, 191, 44, 33}, " VIEW FILE", "View file as text"},
        {"CompileFile",
         {180, 227, 44, 33},
         "Revise D File",
         "Recompile amended NimbrelD file to NimbrelP R file"},
        {"Quit", {180, 264, 44, 33}, "EXIT", "Return to main screen"},
        {"Text1", {8, 304, 209, 19}, "Selected File - Nil", "Double-click to show full path name"},
        {"Label12",
         {8, 339, 209, 13},
         "Click on file name to view details",
         "Click on the Notes button for details"},
        {"Label13",
         {16, 352, 193, 41},
         "Double-click on file name to select and exit. Clicking on Exit or Windows' X button "
         "closes screen without selection",
         ""},
    };
    // Controls are looked up by object name, so the names are part of what is tested. The
    // assertion ends the test at a missing control, before the null pointer is used.
    for (const Case& c : cases) {
        auto* w = window.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.where) << c.name;
        EXPECT_EQ(w->toolTip(), c.tip) << c.name;
        // QWidget has no text of its own, so it is read through whichever cast fits; a control of
        // another kind would count as having an empty text.
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
        EXPECT_EQ(text, c.text) << c.name;
    }
    // The lists and combo boxes are checked for their place only, as their contents depend on the
    // folder that is open.
    struct Placed {
        const char* name;
        QRect where;
    } lists[] = {{"Combo1", {48, 8, 337, 21}},
                 {"Drive1", {96, 56, 65, 21}},
                 {"Dir1", {8, 80, 169, 216}},
                 {"File1", {224, 56, 161, 344}}};
    for (const Placed& p : lists)
        EXPECT_EQ(window.findChild<QWidget*>(p.name)->geometry(), p.where) << p.name;
    struct Coloured {
        QPushButton* button;
        const char* colour;
    } colours[] = {{window.RefreshA, "#00ffff"},
                   {window.Notes, "#00ffff"},
                   {window.ViewFile, "#00ffff"},
                   {window.CompileFile, "#ffff00"},
                   {window.Quit, "#00ff00"}};
    // The sheet may hold other rules besides the colour, but the colour must be spelt as here, in
    // lower case, since contains minds the case.
    for (const Coloured& c : colours)
        EXPECT_TRUE(c.button->styleSheet().contains(c.colour)) << c.button->objectName().data();
    EXPECT_TRUE(window.Text1->isReadOnly());
    EXPECT_EQ(window.FilterBox->layoutDirection(), Qt::RightToLeft);
}

TEST_F(DirFixture, ListShowsTheChosenKindOnlyAndTheFilterNarrowsIt) {
    openOnData();
    // The pattern joins "Nimbrel", the infix with its trailing space and the file pattern: "LP "
    // and "*.TXT" give "NimbrelLP *.TXT".
    EXPECT_EQ(window.fileListPattern(), "NimbrelLP *.TXT");
    EXPECT_EQ(listedNames(), std::vector<std::string>{LiveP});
    struct Case {
        int option;
        const char* infix;
        const char* listed;
    } cases[] = {
        {0, "ED ", DownloadD}, {2, "EP ", DownloadP}, {3, "LD ", LiveD}, {1, "LP ", LiveP}};
    // LP was the kind at the start and comes last in the table, so its click is a real change and
    // the prefix steps below begin from the LP list.
    for (const Case& c : cases) {
        QTest::mouseClick(window.Option1[static_cast<size_t>(c.option)], Qt::LeftButton);
        EXPECT_EQ(browser.InfixFilter, c.infix);
        EXPECT_EQ(listedNames(), std::vector<std::string>{c.listed}) << c.infix;
    }
    // Typing a prefix changes nothing until the filter is ticked.
    QTest::keyClicks(window.Text2, "99");
    EXPECT_EQ(listedNames(), std::vector<std::string>{LiveP});
    QTest::mouseClick(window.FilterBox, Qt::LeftButton);
    // The prefix goes between the infix and the star, so "99" turns "NimbrelLP *.TXT" into
    // "NimbrelLP 99*.TXT", which fits none of the files.
    EXPECT_EQ(window.fileListPattern(), "NimbrelLP 99*.TXT");
    EXPECT_TRUE(listedNames().empty());
    // Every keystroke refreshes while ticked.
    window.Text2->clear();
    // The box stays ticked from above and nothing else is clicked, so the list can only have come
    // back through the typing itself.
    QTest::keyClicks(window.Text2, "03j");
    EXPECT_EQ(listedNames(), std::vector<std::string>{LiveP});
    window.Text2->clear();  // ticked with an empty prefix: the same list as unticked
    EXPECT_EQ(window.fileListPattern(), "NimbrelLP *.TXT");
    EXPECT_EQ(listedNames(), std::vector<std::string>{LiveP});
    // An empty list is a normal result of filtering and must not have been reported as an error.
    EXPECT_TRUE(failures.empty());
}

TEST_F(DirFixture, FileClickSelectsTheFileAndItsUpperCasePath) {
    openOnData();
    clickFile(LiveP);
    EXPECT_EQ(window.Text1->text().toStdString(), LiveP);
    // Two spellings are kept: the text box shows the name as it is stored, while the browser's
    // paths are in upper case, folder included.
    const std::string shown = upperCase(data() + "/" + LiveP);
    EXPECT_EQ(browser.SelectedPath, shown);
    EXPECT_EQ(browser.ClickedPath, shown);
    EXPECT_EQ(messages.MessageDetail, "");
    // The click may leave no file open behind it.
    EXPECT_EQ(openFiles.openCount(), 0u);
    EXPECT_TRUE(failures.empty());

    // Full path on a double-click of Text1.
    QTest::mouseDClick(window.Text1, Qt::LeftButton);
    // An assertion, not an expectation, because the next lines index the first box.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Full path name = \r\r" + shown);
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Information);
    EXPECT_EQ(dialogs.beeps, 1);
}

// A click has to prove the file readable before it replaces the selection, so a failed click
// leaves both the shown name and the path as they were.
TEST_F(DirFixture, FileThatCannotBeReadKeepsTheEarlierSelection) {
    openOnData();
    // A first selection of another kind gives the failed click something to overwrite, which the
    // checks at the end would notice.
    QTest::mouseClick(window.Option1[3], Qt::LeftButton);  // LD
    clickFile(LiveD);
    const std::string before = browser.SelectedPath;
    QTest::mouseClick(window.Option1[1], Qt::LeftButton);  // LP
    // The file goes after the list was filled and without a refresh, so its name can still be
    // clicked.
    std::filesystem::remove(work.base / "data" / LiveP);   // gone since the list was made
    clickFile(LiveP);
    // The failure is compared before the details are indexed, since an empty list of details has
    // no element 0.
    ASSERT_EQ(failures, std::vector<int>{ErrFileNotFound});
    EXPECT_EQ(failureDetails[0], upperCase(data() + "/" + LiveP));
    EXPECT_EQ(window.Text1->text().toStdString(), LiveD);
    EXPECT_EQ(browser.SelectedPath, before);
}

// All three actions need a selection, and each has to stop at the same message before it reaches
// the editor or the compiler.
TEST_F(DirFixture, WithoutASelectionFullPathViewAndReviseSayNoFileSelectedYet) {
    openOnData();
    QTest::mouseDClick(window.Text1, Qt::LeftButton);
    QTest::mouseClick(window.ViewFile, Qt::LeftButton);
    QTest::mouseClick(window.CompileFile, Qt::LeftButton);
    // One box for each of the three clicks, so no action stays silent and none reports twice.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    for (const auto& box : dialogs.shown) {
        EXPECT_EQ(box.text, "No file selected yet");
        EXPECT_EQ(box.icon, Icon::Exclamation);
        EXPECT_EQ(box.buttons, Buttons::Ok);
    }
    EXPECT_EQ(dialogs.beeps, 3);
    EXPECT_TRUE(edited.empty());
    EXPECT_TRUE(compiled.empty());
    EXPECT_TRUE(window.isVisible());
}

// SelectedPath is in upper case, which names no file where the file system minds the case. The
// window therefore has to find the stored spelling before it hands the path to the editor.
TEST_F(DirFixture, ViewFileOpensTheSelectedFileUnderItsStoredName) {
    openOnData();
    clickFile(LiveP);
    QTest::mouseClick(window.ViewFile, Qt::LeftButton);
    EXPECT_EQ(edited, std::vector<std::string>{data() + "/" + LiveP});
    // A selection that came from the history, in upper case, opens the stored file too.
    browser.SelectedPath = upperCase(data() + "/" + LiveD);
    // LiveD was not clicked in this test, so its stored name can only be found from the upper-case
    // path set by hand.
    QTest::mouseClick(window.ViewFile, Qt::LeftButton);
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[1], data() + "/" + LiveD);
}

TEST_F(DirFixture, NotesOpenWhenThereAndAreReportedWhenMissing) {
    // The notes file does not exist yet at this first call, which must report the error and leave
    // the editor alone.
    window.NotesClick();
    EXPECT_EQ(failures, std::vector<int>{ErrFileNotFound});
    // The report carries the bare file name, not a full path.
    EXPECT_EQ(failureDetails[0], "NimbrelNotesDIR.TXT");
    EXPECT_TRUE(edited.empty());

    const std::string beside = (work.base / "logs" / "NimbrelNotesDIR.TXT").string();
    std::ofstream(beside) << "notes\r\n";
    // The lambda holds `beside` by reference, so it may be called only while this test body runs.
    services.helpPath = [&](const std::string& name) {
        EXPECT_EQ(name, "NimbrelNotesDIR.TXT");
        return beside;
    };
    QTest::mouseClick(window.Notes, Qt::LeftButton);
    EXPECT_EQ(edited, std::vector<std::string>{beside});
    EXPECT_EQ(messages.MessageDetail, "");
    EXPECT_EQ(openFiles.openCount(), 0u);
}

// A P file counts as a selection for viewing but not for revising, so the answer is the same text
// as with nothing selected.
TEST_F(DirFixture, ReviseOfAPFileIsRefused) {
    openOnData();
    clickFile(LiveP);
    QTest::mouseClick(window.CompileFile, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "No file selected yet");
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_TRUE(compiled.empty());
    // A revise that goes through sets this to 1, so 0 shows that it stopped before that step.
    EXPECT_EQ(files.FileGraphMode, 0);
    EXPECT_TRUE(window.isVisible());
}

// The revised file takes the infix of the matching P kind, an R and the D file's own time stamp:
// an LD file gives "NimbrelLP R ..." and an ED file "NimbrelEP R ...".
TEST_F(DirFixture, ReviseCompilesTheSelectedDFileBesideItselfAndHides) {
    openOnData();
    struct Case {
        int option;
        const char* d;
        const char* revised;
    } cases[] = {{3, LiveD, "NimbrelLP R 03Jul05 14-30-59.txt"},
                 {0, DownloadD, "NimbrelEP R 01Jan04 00-00-00.txt"}};
    // Both passes share one window, so the second also shows that a revise leaves the browser fit
    // for another.
    for (const Case& c : cases) {
        compiled.clear();
        window.DirClick();  // shown again as it was left
        QTest::mouseClick(window.Option1[static_cast<size_t>(c.option)], Qt::LeftButton);
        clickFile(c.d);
        // Moving on in the folder list does not move the revised file away from its D file.
        window.setDirPath((work.base / "logs").string());
        QTest::mouseClick(window.CompileFile, Qt::LeftButton);
        // The compiler is handed the bare name; the folder shows in PFileName below, which must be
        // the D file's and not the logs folder now open.
        EXPECT_EQ(compiled, std::vector<std::string>{c.revised});
        EXPECT_EQ(files.ViewPath, data() + "/" + c.d);
        EXPECT_EQ(files.PFileName, data() + "/" + c.revised);
        EXPECT_EQ(files.FileGraphMode, 1);
        EXPECT_FALSE(window.isVisible());
        // Back to the data folder, or the next pass would look for its D file in the logs folder.
        window.setDirPath(data());
    }
}

// The refusal hangs on the kind chosen in the options, not on the name of the file that was
// double-clicked.
TEST_F(DirFixture, DoubleClickOnARawKindIsRefusedWhateverTheFile) {
    openOnData();
    for (int option : {3, 0}) {  // LD, ED
        QTest::mouseClick(window.Option1[static_cast<size_t>(option)], Qt::LeftButton);
        // A P file listed under the raw kind (by the prefix) is refused all the same.
        std::ofstream(work.base / "data" /
                      (std::string("Nimbrel") + browser.InfixFilter + "P.txt"));
        // The stream above is a temporary that closes at the end of its statement, so the new
        // file, such as "NimbrelLD P.txt", is on disk when the list is rebuilt.
        window.dirshow();
        for (const std::string& name : listedNames()) {
            // Emptied for each name, so that the size check below counts the boxes of this
            // double-click alone.
            dialogs.shown.clear();
            clickFile(name, true);
            ASSERT_EQ(dialogs.shown.size(), 1u) << name;
            EXPECT_EQ(dialogs.shown[0].text,
                      "This file is not suitable for plotting, only for viewing or recompiling");
            EXPECT_EQ(dialogs.shown[0].icon, Icon::Exclamation);
        }
    }
    EXPECT_EQ(graphs, 0);
    // A refused file must not reach the history either; slot 1 is still as it began.
    EXPECT_EQ(browser.HistoryPath[1], "");
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DirFixture, DoubleClickOnAPFileFillsTheSlotShowsTheGraphAndLeavesThroughExit) {
    openOnData();
    // HistoryIndex picks the slot the double-click fills, which is why slot 1 is read below.
    browser.HistoryIndex = 1;
    clickFile(LiveP, true);
    EXPECT_EQ(graphs, 1);
    EXPECT_FALSE(visibleAtGraph);  // hidden before the graph loads
    // The three parts of a slot differ in form: the drive part holds the folder as it is spelt,
    // the path is in upper case, and the name is the stored one.
    EXPECT_EQ(browser.HistoryDrive[1], data());
    EXPECT_EQ(browser.HistoryPath[1], upperCase(data() + "/" + LiveP));
    EXPECT_EQ(browser.HistoryName[1], LiveP);
    // EXIT followed: history written, settings saved, slot from the last positioning.
    EXPECT_EQ(readFile("NimbrelHistory.txt"), data() + "\r\n");
    // Exactly one save, so the exit steps ran once and not again when the window was hidden.
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(browser.HistoryIndex, browser.LastHistoryIndex);
}

// The slot may be overwritten only after the file has been read, so a failure here must cost the
// user neither the earlier choice nor the window.
TEST_F(DirFixture, DoubleClickOnAFileThatIsGoneKeepsTheSlotAndTheBrowser) {
    openOnData();
    // A value no step of this test would produce, so any write to the slot shows up.
    browser.HistoryPath[1] = "/EARLIER/CHOICE.TXT";
    std::filesystem::remove(work.base / "data" / LiveP);
    clickFile(LiveP, true);
    EXPECT_FALSE(failures.empty());
    // Only the last report is compared, which leaves open how many a failed double-click makes.
    EXPECT_EQ(failures.back(), ErrFileNotFound);
    EXPECT_EQ(browser.HistoryPath[1], "/EARLIER/CHOICE.TXT");
    EXPECT_EQ(graphs, 0);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(window.isVisible());
}

// The folder list, the file list, the current path and the history box have to move together; a
// change that updates only some of them fails here.
TEST_F(DirFixture, ChoosingAFolderInTheFolderListMovesTheFileListAndTheHistory) {
    openOnData();
    const std::string logs = (work.base / "logs").string();
    window.setDirPath(logs);
    // Matched by the end of the text, so whatever the list puts before the folder name does not
    // matter.
    const auto sub = window.Dir1->findItems("old", Qt::MatchEndsWith);
    ASSERT_EQ(sub.size(), 1);
    // The item has to be in view first, since a click at a point outside the viewport would not
    // reach it.
    window.Dir1->scrollToItem(sub.front());
    const QPoint at = window.Dir1->visualItemRect(sub.front()).center();
    // Mouse events go to the viewport because the item's rectangle is given in its coordinates.
    QTest::mouseClick(window.Dir1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window.Dir1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(window.Dir1->path(), logs + "/old");
    EXPECT_EQ(window.fileListPath(), logs + "/old");
    EXPECT_EQ(browser.CurrentDirPath, logs + "/old");
    // The entry at ComboCount is the one added last.
    EXPECT_EQ(browser.ComboPaths[static_cast<size_t>(browser.ComboCount)], logs + "/old");
    EXPECT_EQ(window.Combo1->currentText().toStdString(), logs + "/old");
    // A folder that went away meanwhile is reported; the list stays where it was.
    window.setDirPath(logs);
    std::filesystem::remove(work.base / "logs" / "old");
    const auto gone = window.Dir1->findItems("old", Qt::MatchEndsWith);
    ASSERT_EQ(gone.size(), 1);
    // The signal is sent by hand, which reaches the window's handler without needing the mouse
    // again.
    emit window.Dir1->itemActivated(gone.front());
    EXPECT_EQ(failures, std::vector<int>{ErrPathNotFound});
    EXPECT_EQ(failureDetails[0], "Problem Trying to Change Directory Path");
    // The path is still the parent, so the change was given up before the list moved.
    EXPECT_EQ(window.Dir1->path(), logs);
}

// The history file ends each path with CR LF, so a folder name holding either character would read
// back as two lines. Such a folder has to be turned away at every way in.
TEST_F(DirFixture, AFolderWithALineBreakInItsNameIsRefusedAndNeverStored) {
    openOnData();
    const std::string logs = (work.base / "logs").string();
    // Each line-break character is tried alone, as a check for only one of them would let the
    // other through.
    const char* const odds[] = {"my\nlogs", "my\rlogs"};
    for (const char* odd : odds)
        std::filesystem::create_directory(work.base / "logs" / odd);
    window.setDirPath(logs);
    for (const char* odd : odds) {
        // "my" fills positions 0 and 1, so position 2 is the line break; the trace names it, as
        // the raw character would garble the output.
        SCOPED_TRACE(odd[2] == '\n' ? "LF" : "CR");
        // Taken anew in each pass, so the checks compare with the state just before this folder
        // was tried.
        const int count = browser.ComboCount;
        const std::string combo = window.Combo1->currentText().toStdString();
        failures.clear();
        failureDetails.clear();
        // Found by its full path, so the test does not depend on how the list displays a line
        // break. It stays null if the folder is not listed, which the assertion catches.
        QListWidgetItem* found = nullptr;
        for (int row = 0; row < window.Dir1->count(); ++row)
            if (window.Dir1->folderAt(row) == logs + "/" + odd) found = window.Dir1->item(row);
        ASSERT_NE(found, nullptr);
        emit window.Dir1->itemActivated(found);
        EXPECT_EQ(failures, std::vector<int>{ErrBadFileNumber});
        EXPECT_EQ(window.Dir1->path(), logs);
        EXPECT_EQ(window.fileListPath(), logs);
        // An unchanged count shows that the path was not added to the history and then merely
        // hidden from view.
        EXPECT_EQ(browser.ComboCount, count);
        EXPECT_EQ(browser.CurrentDirPath, logs);
        EXPECT_EQ(window.Combo1->currentText().toStdString(), combo);
        // Nor is it taken from the history box or kept by EXIT.
        EXPECT_THROW(window.setDirPath(logs + "/" + odd), Failure);
        // The failure has to be thrown before the folder list moves, or the window would stand in
        // the refused folder.
        EXPECT_EQ(window.Dir1->path(), logs);
    }
    // Leaving by EXIT writes the history file that is searched next.
    window.Quit_Click();
    const std::string history = readFile("NimbrelHistory.txt");
    // Searching for the part before the line break also finds a path that was cut at the break or
    // had it replaced.
    EXPECT_EQ(history.find("my"), std::string::npos) << history;
}

TEST_F(DirFixture, DriveChangeListsEveryFileKindUntilTheDirectoryButton) {
    openOnData();
    // Drive1Change takes the folder to open from ComboText, so the test sets that and calls the
    // handler directly.
    browser.ComboText = data();
    window.Drive1Change();
    EXPECT_EQ(browser.FilePattern, "*");
    // Only the ending is widened: the infix stays, so "LP " and "*" give "NimbrelLP *" and other
    // kinds remain hidden.
    EXPECT_EQ(window.fileListPattern(), "NimbrelLP *");
    EXPECT_EQ(window.Defaultharddrive->text(), "Hard Drive = /");
    EXPECT_EQ(messages.MessageDetail, "");
    window.DirClick();
    EXPECT_EQ(browser.FilePattern, "*.TXT");
}

// By the time the folder proves missing the drive box may already show the new choice, so it has
// to be set back to CurrentDrive.
TEST_F(DirFixture, DriveChangeToAFolderThatIsGoneIsReportedAndTheDriveGoesBack) {
    openOnData();
    browser.ComboText = (work.base / "gone").string();
    window.Drive1Change();
    EXPECT_EQ(failures, std::vector<int>{ErrPathNotFound});
    EXPECT_EQ(failureDetails[0], "Problem Trying to Change Drive");
    EXPECT_EQ(window.Drive1->drive(), browser.CurrentDrive);
    EXPECT_EQ(window.Dir1->path(), data());
}

TEST_F(DirFixture, CloseBoxLeavesWithoutExitAndTheWindowComesBackAsBuilt) {
    openOnData();
    // EP differs from the LP kind the window opens with, so the checks below can tell a kept
    // choice from a reset one.
    QTest::mouseClick(window.Option1[2], Qt::LeftButton);  // EP
    clickFile(DownloadP);
    window.close();
    EXPECT_FALSE(window.isVisible());
    // No save and no history file: the two things EXIT does are both left out when the window is
    // closed by its box.
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(std::filesystem::exists("NimbrelHistory.txt"));
    EXPECT_EQ(window.Text1->text(), "Selected File - Nil");
    EXPECT_EQ(window.Combo1->count(), 0);
    EXPECT_EQ(window.Combo1->currentText(), "");
    // The folder list goes back to the process's working directory, not to the folder last opened.
    EXPECT_EQ(window.Dir1->path(), std::filesystem::current_path().string());
    // The kind chosen last stays, and the option shown is that kind.
    EXPECT_EQ(browser.InfixFilter, "EP ");
    EXPECT_TRUE(window.Option1[2]->isChecked());
    // The Directory button refills the history box.
    browser.ComboText.clear();
    // With ComboText empty, the folder for the refilled box comes from StartFolder.
    browser.StartFolder = data();
    window.DirClick();
    EXPECT_EQ(window.Combo1->count(), 1);
    EXPECT_EQ(window.Combo1->currentText().toStdString(), data());
}

}  // namespace
}  // namespace nimbrel
