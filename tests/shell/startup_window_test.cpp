// Start-up on the real windows, as a new user starts the program in an empty folder, and a
// stop that leaves the main window hidden until the message window's OK.
#include "browser/browser_window.h"
#include "browser/history_file.h"
#include "logdata/download_window.h"
#include "message/message_window.h"
#include "program/settings_file.h"
#include "shell/main_window.h"
#include "shell/program_windows_ui.h"
#include "support/settings_test_fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using test::fileBytes;
using test::writeBytes;

class StartupWindowsTest : public test::ProgramInFolder {
  protected:
    StartupResult start() { return windows.start(); }
    ProgramWindows windows{p};
    Nimbrel& main = windows.main;
    NimbrelDir& dir = windows.dir;
    NimbrelOCX& ocx = windows.ocx;
    NimbrelShowError& error = windows.error;
};

TEST_F(StartupWindowsTest, NewUserInAnEmptyFolderSeesNoMessage) {
    StartupResult r = start();
    ASSERT_TRUE(r.completed);
    main.show();
    EXPECT_FALSE(error.isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(fileBytes(SettingsFileName), test::firstStartSettings());
    EXPECT_EQ(fileBytes(HistoryFileName), std::string(DefaultDriveRoot) + "\r\n");
    EXPECT_TRUE(ocx.Option1[1]->isChecked());
    EXPECT_FALSE(ocx.Option1[0]->isChecked());
    EXPECT_TRUE(dir.Option1[1]->isChecked());
    EXPECT_FALSE(dir.isVisible());
    EXPECT_FALSE(ocx.isVisible());
    EXPECT_EQ(dir.Combo1->count(), 1);
    EXPECT_EQ(dir.Combo1->itemText(0), DefaultDriveRoot);
    EXPECT_EQ(main.List1->count(), 13);
    EXPECT_EQ(main.SampleText->text(), "Rate = 0 secs (free run)");
    EXPECT_FALSE(main.Timer1.isActive());
    EXPECT_EQ(main.RunIt->text(), "Run");
    // The scales and rings stand where start-up put them.
    EXPECT_EQ(main.scaleLabels[0][15]->property("twipTop").toDouble(), 5624);
    EXPECT_EQ(main.scaleTicks[2][16].y1, 6380);
    EXPECT_EQ(main.Shape3[7].left, 3560);
    EXPECT_EQ(main.Shape3[7].border, QColor(192, 0, 0));
    EXPECT_FALSE(main.Shape3[7].visible);
}

TEST_F(StartupWindowsTest, StopHidesTheMainWindowUntilOk) {
    writeBytes(SettingsFileName, test::firstStartSettings().substr(0, 40));
    main.show();
    StartupResult r = start();
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(main.isVisible());
    ASSERT_TRUE(error.isVisible());
    EXPECT_EQ(error.Label7->text(), DetailSettingsRemake);
    // The file was rewritten complete from what was read and the defaults. The cut-off line 3
    // ("0FED") had one field, so Min(2) kept line 2's second field.
    std::string remade = test::firstStartSettings();
    remade.replace(remade.find("0FED\t03D2"), 9, "0FED\t0024");
    EXPECT_EQ(fileBytes(SettingsFileName), remade);
    QTest::mouseClick(error.Exit, Qt::LeftButton);
    EXPECT_FALSE(error.isVisible());
    EXPECT_TRUE(main.isVisible());
    // The port registers were prepared all the same.
    EXPECT_EQ(p.link.PortLSR, 765);
}

}  // namespace
}  // namespace nimbrel
