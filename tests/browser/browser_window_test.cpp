// The directory window as start-up leaves it: hidden, LP chosen, the history box mirroring the
// sorted history, the folder list's change handling and the drive list.
#include "browser/browser_window.h"

#include "browser/browser_layout.h"
#include "browser/browser_state.h"
#include "logdata/data_files.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/twips_ui.h"
#include "support/recording_services.h"
#include "support/scripted_dialogs.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace nimbrel {
namespace {

// The window is declared last, so it is built after the state and services passed to it and
// destroyed before them. Keep that order when adding members. Googletest builds a new fixture for
// each test, so a changed count or filter does not reach the next one.
class DirWindow : public ::testing::Test {
  protected:
    DirWindow() {
        // One folder per test and process: ctest runs the tests side by side.
        base = std::filesystem::path(::testing::TempDir()) /
               ("nimbrel-dir-window-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The inner folder old gives the folder-change test a sub-folder to find in the list of
        // logs.
        std::filesystem::create_directories(base / "logs" / "old");
    }
    // This body runs before the members are destroyed, so the window still exists while its folder
    // is deleted.
    ~DirWindow() override { std::filesystem::remove_all(base); }
    std::filesystem::path base;
    BrowserState browser;
    MessageState messages;
    FileNames files;
    FileTable openFiles;
    test::ScriptedDialogs dialogs;
    test::RecordingServices services;
    NimbrelDir window{browser, messages, files, openFiles, dialogs, services};
};

TEST_F(DirWindow, IsCreatedHiddenWithItsNamedControls) {
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Halvora, Folder and Directory File Selection");
    for (const char* name : {"Combo1", "Dir1", "Drive1"})
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    // The index is not the order on screen: by their tops the buttons run 0, 2, 3, 1 (ED, EP, LD,
    // LP), 16 pixels apart.
    struct Case {
        int index;
        const char* caption;
        int top;  // pixels
    } cases[] = {{0, "ED", 104}, {1, "LP", 152}, {2, "EP", 120}, {3, "LD", 136}};
    for (const Case& c : cases) {
        auto* b = window.findChild<QRadioButton*>(QString("Option1_%1").arg(c.index));
        ASSERT_NE(b, nullptr) << c.index;
        EXPECT_EQ(b->text(), c.caption);
        EXPECT_EQ(b->y(), c.top) << c.caption;
        // At 15 twips to the pixel, 2760 / 15 gives 184.
        EXPECT_EQ(b->x(), 184) << c.caption;  // 2760 twips
        EXPECT_EQ(b->isChecked(), c.index == 1) << c.caption;
    }
}

TEST_F(DirWindow, EveryControlStandsWhereTheLayoutTablePutsIt) {
    EXPECT_EQ(window.size(), QSize(px(DirWidth), px(DirHeight)));
    int frames = 0;
    for (const BrowserControl& c : browserControls()) {
        // Frames are counted instead of being looked up as widgets. The total of 2 at the end
        // makes a frame added to or lost from the table show up.
        if (c.style == BrowserStyle::Frame) {
            ++frames;
            continue;
        }
        auto* w = window.findChild<QWidget*>(QString::fromLatin1(c.name.c_str()));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), twipRect(c.left, c.top, c.width, c.height)) << c.name;
        EXPECT_EQ(w->toolTip().toStdString(), c.tip) << c.name;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text().toStdString(), c.caption) << c.name;
        }
        // A label whose caption is empty in the table is left out, since the table then gives no
        // text to compare.
        if (auto* l = qobject_cast<QLabel*>(w); l && !c.caption.empty()) {
            EXPECT_EQ(l->text().toStdString(), c.caption) << c.name;
        }
    }
    EXPECT_EQ(frames, 2);
}

TEST_F(DirWindow, OptionsSetTheInfixByClickButNotWhenStartUpSelects) {
    window.show();
    QTest::mouseClick(window.Option1[3], Qt::LeftButton);
    EXPECT_EQ(browser.InfixFilter, "LD ");
    // Selecting from code moves the check mark but leaves the filter alone, so LP is checked while
    // the infix is still the clicked "LD ". A caller that wants both to agree has to set
    // InfixFilter itself.
    window.selectInfixOption(1);
    EXPECT_TRUE(window.Option1[1]->isChecked());
    EXPECT_EQ(browser.InfixFilter, "LD ");
}

TEST_F(DirWindow, ComboMirrorsTheSortedHistoryAndItsText) {
    browser.ComboList = {"/Archive", "/data", "/LOGS"};
    // This text is deliberately none of the three entries: the box has to show it as it stands,
    // without picking or adding an entry.
    browser.ComboText = "/somewhere/else";
    window.showComboList();
    window.showComboText();
    ASSERT_EQ(window.Combo1->count(), 3);
    EXPECT_EQ(window.Combo1->itemText(0), "/Archive");
    EXPECT_EQ(window.Combo1->itemText(2), "/LOGS");
    EXPECT_EQ(window.Combo1->currentText(), "/somewhere/else");
}

TEST_F(DirWindow, FolderChangeRunsItsHandlingOnlyWhenThePathChanges) {
    const std::string logs = (base / "logs").string();
    window.setDirPath(logs);
    EXPECT_EQ(window.Dir1->path(), logs);
    EXPECT_EQ(window.fileListPath(), logs);
    EXPECT_EQ(browser.CurrentDirPath, logs);
    // The folder is neither the default drive's root nor already in the empty history, so it
    // becomes the first entry.
    EXPECT_EQ(browser.ComboCount, 1);
    EXPECT_EQ(window.Combo1->currentText().toStdString(), logs);
    EXPECT_EQ(window.Combo1->count(), 1);
    EXPECT_EQ(messages.MessageDetail, "");
    // The folder list shows the sub-folder.
    EXPECT_FALSE(window.Dir1->findItems("old", Qt::MatchEndsWith).isEmpty());

    // Clearing the count makes a second run of the handling visible: it would enter the folder
    // again and raise the count from 0.
    browser.ComboCount = 0;
    window.setDirPath(logs);  // no change, no handling
    EXPECT_EQ(browser.ComboCount, 0);
    window.setDirPath("");  // an empty path leaves the list where it is
    EXPECT_EQ(window.Dir1->path(), logs);
}

// The failure has to come before the change takes hold: the list keeps its old path and the
// history gains no entry.
TEST_F(DirWindow, MissingFolderIsPathNotFoundAndChangesNothing) {
    const std::string before = window.Dir1->path();
    try {
        window.setDirPath((base / "gone").string());
        // Reached when setDirPath returns normally; without it the test would pass although
        // nothing was thrown.
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), ErrPathNotFound);
    }
    EXPECT_EQ(window.Dir1->path(), before);
    EXPECT_EQ(browser.ComboCount, 0);
}

TEST_F(DirWindow, DriveListHoldsTheDefaultRootAndRefusesUnknownDrives) {
    int changes = 0;
    QObject::connect(&window, &NimbrelDir::driveChanged, [&] { ++changes; });
    EXPECT_EQ(window.Drive1->drive(), DefaultDriveRoot);
    window.setDrive(DefaultDriveRoot);
    // Choosing the drive that is already selected sends no driveChanged.
    EXPECT_EQ(changes, 0);
    // An unknown name throws, and the selection stays on the drive it had.
    EXPECT_THROW(window.setDrive("no such drive"), Failure);
    EXPECT_EQ(window.Drive1->drive(), DefaultDriveRoot);
}

}  // namespace
}  // namespace nimbrel
