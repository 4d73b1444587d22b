/*
 * Drives the download window through its buttons and methods, then checks what it shows and what
 * it leaves in the shared link and file-name records. Serial control, editor, settings saving,
 * dialogs and clock are replaced by recorders or a simulated unit, so no port or user is needed.
 * The window works on the fixture's own objects, which lets a test alter them after construction
 * and read the results back. A click on Start runs the handshake and download to their end before
 * returning, so checks can follow it directly.
 */
#include "logdata/download_window.h"

#include "logdata/download_layout.h"
#include "platform/twips_ui.h"

#include "logdata/data_files.h"
#include "logdata/logdata_fixtures.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "station/unit_link.h"
#include "support/fake_clock.h"
#include "support/recording_services.h"
#include "support/scripted_dialogs.h"
#include "unitsim/sim_serial_control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <functional>

namespace nimbrel {
namespace {

class NimbrelOCXTest : public ::testing::Test {
  protected:
    // This body runs after the window member is built, so the settings reach it only because it
    // shares files and link. The window must be shown here, since isVisible() is false for a child
    // of a hidden window.
    NimbrelOCXTest() {
        files.MonthNames = standardMonthNames();
        link.setPortBase(Com1Base);
        link.ComPortNumber = 1;
        window.show();
    }
    std::string text(QLabel* l) { return l->text().toStdString(); }
    void useSimulatedUnit(int chips, int position) {
        // The factory runs later, at the Start click, so chips and position are captured by value;
        // references to these parameters would dangle by then.
        services.serialControl = [=] {
            return std::make_unique<unitsim::SimSerialControl>(
                std::make_unique<unitsim::SimulatedUnit>(unitsim::UnitOptions{
                    .seed = 5, .chips = chips, .position = position, .rate = 4}));
        };
    }

    test::ScratchFolder folder;
    StationData station;
    Calibration calibration;
    FileNames files;
    FileTable openFiles;
    MessageState messages;
    LinkState link;
    FakeClock clock;
    test::ScriptedDialogs dialogs;
    test::RecordingServices services;
    // Declared after the objects it is given, so it is built after them and destroyed before them.
    NimbrelOCX window{{station, calibration, files, openFiles, messages, link, clock, dialogs},
                      services};
    // These references bind to members of services and must stay declared below it.
    int& saves = services.saves;
    std::vector<int>& failures = services.failures;
};

TEST_F(NimbrelOCXTest, EveryControlStandsWhereTheLayoutTablePutsIt) {
    EXPECT_EQ(window.size(), QSize(px(OcxWidth), px(OcxHeight)));
    for (const DownloadControl& c : downloadControls()) {
        auto* w = window.findChild<QWidget*>(QString::fromLatin1(c.name.c_str()));
        // Fatal on purpose, because the next line dereferences w.
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), twipRect(c.left, c.top, c.width, c.height)) << c.name;
        // Only buttons have their caption compared; other controls are checked for position alone.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text().toStdString(), c.caption) << c.name;
        }
    }
    // Worked by hand at 15 twips to the pixel: 240 / 15 = 16, 3000 / 15 = 200, 1500 / 15 = 100,
    // 495 / 15 = 33. Literal numbers would catch a conversion error that the loop above shares
    // with the window.
    EXPECT_EQ(window.CmdStart->geometry(), QRect(16, 200, 100, 33));  // 240, 3000, 1500, 495
}

TEST_F(NimbrelOCXTest, OpensWithTheCaptionsOfTheReadyState) {
    EXPECT_EQ(window.windowTitle().toStdString(), "VOK HALVORA OCX Serial Input");
    EXPECT_EQ(text(window.Label1), "Inout via");
    EXPECT_EQ(window.Option1[0]->text().toStdString(), "Port COM 1");
    EXPECT_EQ(window.Option1[1]->text().toStdString(), "Port COM 2");
    EXPECT_TRUE(window.Option1[0]->isChecked());
    EXPECT_EQ(text(window.RecordingText), "Click Start button to start download from PIC unit");
    EXPECT_EQ(text(window.Label2), "EEPROM chip count unknown yet");
    EXPECT_EQ(text(window.Label3), "0");
    EXPECT_FALSE(window.Label3->isVisible());
    EXPECT_EQ(window.ProgressBar1->value(), 0);
    EXPECT_TRUE(window.CmdStart->isDefault());
    EXPECT_EQ(window.CmdStart->text().toStdString(), "Start");
    EXPECT_TRUE(window.Main->isVisible());
    EXPECT_EQ(window.ViewOrig->text().toStdString(), "View File D");
    EXPECT_EQ(window.ViewResult->text().toStdString(), "View File P");
    EXPECT_FALSE(window.ViewOrig->isVisible());
    EXPECT_FALSE(window.ViewResult->isVisible());
    for (const char* name : {"Option1(0)", "Option1(1)", "RecordingText", "Label2", "Label3",
                             "ProgressBar1", "CmdStart", "Main", "ViewOrig", "ViewResult"}) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    }
}

TEST_F(NimbrelOCXTest, PortChoiceStoresThePortAndSavesTheSettings) {
    window.Option1[1]->click();
    // The registers follow the base by fixed offsets of 1, 3 and 5, so base 760 gives 761, 763 and
    // 765.
    EXPECT_EQ(link.PortBase, 760);
    EXPECT_EQ(link.PortIER, 761);
    EXPECT_EQ(link.PortLCR, 763);
    EXPECT_EQ(link.PortLSR, 765);
    EXPECT_EQ(link.ComPortNumber, 2);
    EXPECT_EQ(saves, 1);
    window.Option1[0]->click();
    EXPECT_EQ(link.PortBase, 1016);
    EXPECT_EQ(link.ComPortNumber, 1);
    EXPECT_EQ(saves, 2);
}

TEST_F(NimbrelOCXTest, StartUpRunsTheClickOnlyForComTwo) {
    // The base is set to COM 2 while ComPortNumber stays 1, so a click handler run for option 0
    // would show as a changed base.
    link.setPortBase(Com2Base);
    window.selectOption1AtStartUp(0);
    EXPECT_TRUE(window.Option1[0]->isChecked());
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(link.PortBase, 760);  // only selected
    window.selectOption1AtStartUp(1);
    EXPECT_TRUE(window.Option1[1]->isChecked());
    EXPECT_EQ(link.ComPortNumber, 2);
    EXPECT_EQ(saves, 1);
    // Moves the selection back without running the click, so the save count stays at 1.
    window.showPortOption(0);
    EXPECT_TRUE(window.Option1[0]->isChecked());
    EXPECT_EQ(saves, 1);
}

TEST_F(NimbrelOCXTest, ADownloadEndsWithTheViewButtonsAndBothFiles) {
    useSimulatedUnit(1, 200);
    window.CmdStart->click();
    EXPECT_EQ(text(window.RecordingText),
              "Finished outputting numerical data to " + files.DFileName + " " + files.PFileName);
    EXPECT_EQ(files.DFileName, "NimbrelED 03Jul05 14-30-59.txt");
    EXPECT_TRUE(std::filesystem::exists(files.DFileName));
    EXPECT_TRUE(std::filesystem::exists(files.PFileName));
    EXPECT_EQ(text(window.Label2), "EEPROM chips detected = 1");
    EXPECT_FALSE(window.Label3->isVisible());
    EXPECT_FALSE(window.CmdStart->isVisible());
    EXPECT_TRUE(window.Main->isVisible());
    EXPECT_TRUE(window.ViewOrig->isVisible());
    EXPECT_TRUE(window.ViewResult->isVisible());
    EXPECT_EQ(window.ProgressBar1->value(), window.ProgressBar1->maximum());
    // Override cursors form a stack; null means that each one set during the download was
    // restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_GT(window.paintSteps(), 128);  // at least once per block
    EXPECT_TRUE(dialogs.shown.empty());
}

// A serial control that looks at the window while the handshake's receive blocks.
class WatchedSerialControl : public test::RecordingSerialControl {
  public:
    // The hook runs before the base class answers, so it sees the window as it stands when the
    // handshake starts to wait.
    std::string receive() override {
        if (onReceive) onReceive();
        return RecordingSerialControl::receive();
    }
    std::function<void()> onReceive;
};

// Records whether the window was painted with Start and Main already hidden.
class PaintWatch : public QObject {
  public:
    // The window now passes its events through eventFilter before handling them itself.
    PaintWatch(NimbrelOCX& w) : w_(w) { w.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        // isVisible() changes as soon as hide() is called, so only a paint event arriving
        // afterwards shows that the screen caught up.
        if (e->type() == QEvent::Paint && !w_.CmdStart->isVisible() && !w_.Main->isVisible())
            paintedHidden = true;
        // False lets the event go on to the window, which still has to paint itself.
        return false;
    }
    NimbrelOCX& w_;
    bool paintedHidden = false;
};

TEST_F(NimbrelOCXTest, StartAndMainDisappearOnScreenBeforeTheHandshakeBlocks) {
    PaintWatch watch(window);
    bool seen = false;
    services.serialControl = [&] {
        auto s = std::make_unique<WatchedSerialControl>();
        s->onReceive = [&] {
            seen = true;
            EXPECT_TRUE(watch.paintedHidden);
            EXPECT_NE(QApplication::overrideCursor(), nullptr);
        };
        return s;
    };
    window.CmdStart->click();
    // Without this check the expectations inside the hook would pass unnoticed if receive() were
    // never called.
    EXPECT_TRUE(seen);
}

TEST_F(NimbrelOCXTest, FailedHandshakeLeavesTheWindowReadyAndNoChipsHidesIt) {
    // With no replies queued, the handshake fails. The window must stay usable, because the same
    // one is started again below.
    services.serialControl = [] { return std::make_unique<test::RecordingSerialControl>(); };
    window.CmdStart->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, HandshakeFailureText);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.CmdStart->isVisible());
    EXPECT_TRUE(window.Main->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    services.serialControl = [] {
        auto s = std::make_unique<test::RecordingSerialControl>();
        // The explicit length of 12 keeps the three trailing zero bytes; a plain C string would
        // end after the ninth byte.
        s->replies.push_back(std::string("NIMBREL0\x04\0\0\0", 12));
        return s;
    };
    window.CmdStart->click();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text, NoChipsText);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(NimbrelOCXTest, ViewButtonsOpenTheFilesInTheEditor) {
    files.DFileName = "d.txt";
    files.PFileName = "p.txt";
    window.ViewOrig->show();
    window.ViewOrig->click();
    EXPECT_EQ(services.edited, std::vector<std::string>{"d.txt"});
    EXPECT_EQ(files.ViewPath, "d.txt");
    EXPECT_EQ(files.ViewCommand, "Notepad ");
    window.ViewResultClick();
    EXPECT_EQ(services.edited, (std::vector<std::string>{"d.txt", "p.txt"}));
    EXPECT_EQ(files.ViewPath, "p.txt");
    // Neither file is created in this test, and the window still hands both names to the editor
    // without a dialog.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(NimbrelOCXTest, MainHidesTheViewButtonsAndTheWindow) {
    window.ViewOrig->show();
    window.ViewResult->show();
    window.Main->click();
    EXPECT_FALSE(window.isVisible());
    // isHidden() reports the button's own state. isVisible() would be false here anyway, because
    // the window itself is hidden.
    EXPECT_TRUE(window.ViewOrig->isHidden());
    EXPECT_TRUE(window.ViewResult->isHidden());
}

TEST_F(NimbrelOCXTest, ReviseCompilationShowsTheRevisedCaption) {
    // Four heading lines, then one row of eleven numbers and a time.
    test::writeFile("NimbrelLD 03Jul05 14-30-59.txt",
                    "a\r\nb\r\nc\r\nd\r\n0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t12:00:00\r\n");
    files.ViewPath = "NimbrelLD 03Jul05 14-30-59.txt";
    // Differs from the name passed to CompileIt by its leading "./", so the caption check shows
    // that the passed name is the one displayed.
    files.PFileName = "./NimbrelLP R 03Jul05 14-30-59.txt";
    files.FileGraphMode = 1;
    ASSERT_TRUE(window.CompileIt("NimbrelLP R 03Jul05 14-30-59.txt"));
    EXPECT_EQ(text(window.RecordingText),
              "Finished outputting revised data to NimbrelLP R 03Jul05 14-30-59.txt");
    EXPECT_EQ(files.FileGraphMode, 0);
    EXPECT_TRUE(window.ViewOrig->isVisible());
    EXPECT_EQ(files.DFileName, files.ViewPath);
}

TEST_F(NimbrelOCXTest, AFailedCompilationIsReportedAndLeavesMainToLeaveBy) {
    // Hidden beforehand so that finding it visible later proves the failure path brought it back.
    window.Main->hide();
    files.ViewPath = "missing D.txt";
    files.PFileName = "p.txt";
    EXPECT_FALSE(window.CompileIt());
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(window.Main->isVisible());
    EXPECT_FALSE(window.ViewOrig->isVisible());
    // A source that can't be read must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists("p.txt"));
}

}  // namespace
}  // namespace nimbrel
