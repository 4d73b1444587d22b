// The program's whole wiring, offscreen, on the simulated unit: the paths that cross windows.
#include "shell/program_windows_ui.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "program/program.h"
#include "support/fake_clock.h"
#include "support/settings_test_fixture.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace nimbrel {
namespace {

// The simulated unit's port, on the fake clock, with a cable that can be pulled: then the port
// stays silent and each wait for data lets the clock run to its end.
class UnpluggablePort : public PortIo {
  public:
    explicit UnpluggablePort(FakeClock& clock)
        : clock_(clock), sim_(unit_, clock, [&clock](double s) { clock.advance(s); }) {}
    void Out32(int address, int value) override { sim_.Out32(address, value); }
    int Inp32(int address) override { return unplugged ? 0 : sim_.Inp32(address); }
    void waitForData(int address, double maxSeconds) override {
        if (unplugged)
            clock_.advance(maxSeconds);
        else
            sim_.waitForData(address, maxSeconds);
    }
    bool unplugged = false;

  private:
    FakeClock& clock_;
    unitsim::SimulatedUnit unit_{unitsim::UnitOptions{}};
    unitsim::SimPortIo sim_;
};

class ProgramWindowsBase : public ::testing::Test {
  protected:
    ProgramWindowsBase() : port(clock), p(Platform{port, clock, dialogs, editor, simulated()}) {
        p.endProgram = [this] { ++ended; };
        const StartupResult started = windows.start();
        EXPECT_TRUE(started.completed);
        windows.main.show();
    }
    static DeviceBinding simulated() {
        DeviceBinding b;
        b.simulate = true;
        return b;
    }
    // The graph window's value label Label8(i).
    std::string graphLabel(int i) {
        auto* l = windows.graph().findChild<QLabel*>(QString("Label8_%1").arg(i));
        return l ? l->text().toStdString() : "<missing>";
    }

    test::InEmptyFolder folder;
    FakeClock clock;
    UnpluggablePort port;
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program p;
    ProgramWindows windows{p};
    Nimbrel& main = windows.main;
    int ended = 0;
};

class ProgramWindowsTest : public ProgramWindowsBase {
  protected:
    NimbrelGraph& graph = windows.graph();
};

// The graph and the converter are made when first asked for.
class LaterWindowsTest : public ProgramWindowsBase {
  protected:
    template <class Window> static int made() {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += qobject_cast<Window*>(w) != nullptr;
        return n;
    }
};

TEST_F(LaterWindowsTest, TheStartMakesNeitherTheGraphNorTheConverter) {
    EXPECT_EQ(made<NimbrelGraph>(), 0);
    EXPECT_EQ(made<Nimbrelhex>(), 0);
    QTest::mouseClick(main.HexDecButton, Qt::LeftButton);
    EXPECT_EQ(made<Nimbrelhex>(), 1);
    EXPECT_TRUE(windows.hex().isVisible());
    EXPECT_EQ(made<NimbrelGraph>(), 0);
    QTest::mouseClick(main.GraphScreen, Qt::LeftButton);
    EXPECT_EQ(made<NimbrelGraph>(), 1);
    EXPECT_TRUE(windows.graph().isVisible());
    EXPECT_TRUE(windows.graph().Timer1.isActive());
    QTest::mouseClick(windows.graph().CloseGraph, Qt::LeftButton);
    QTest::mouseClick(main.GraphScreen, Qt::LeftButton);
    EXPECT_EQ(made<NimbrelGraph>(), 1) << "made once";
}

// A graph made after the state it shows changed shows the state as one made at the start would.
TEST_F(LaterWindowsTest, AGraphMadeAfterARecordingBeganShowsItsRecordingBox) {
    dialogs.answers = {Answer::No};  // live recording, not the download
    QTest::mouseClick(main.Recording, Qt::LeftButton);
    ASSERT_EQ(p.recorder.state().RecordingOn, 1);
    ASSERT_EQ(made<NimbrelGraph>(), 0);
    NimbrelGraph& graph = windows.graph();
    EXPECT_FALSE(graph.Recording->isHidden());
    EXPECT_EQ(graph.Recording->text().toStdString(), p.graphState.RecordingText);
    QTest::mouseClick(main.GraphScreen, Qt::LeftButton);
    EXPECT_TRUE(graph.Recording->isVisible());
}

TEST_F(LaterWindowsTest, AGraphMadeAfterARecordingEndedShowsNoRecordingBox) {
    dialogs.answers = {Answer::No};
    QTest::mouseClick(main.Recording, Qt::LeftButton);
    QTest::mouseClick(main.Recording, Qt::LeftButton);
    ASSERT_EQ(p.recorder.state().RecordingOn, 0);
    QTest::mouseClick(windows.ocx.Main, Qt::LeftButton);
    QTest::mouseClick(main.GraphScreen, Qt::LeftButton);
    EXPECT_TRUE(windows.graph().isVisible());
    EXPECT_TRUE(windows.graph().Recording->isHidden());
}

TEST_F(ProgramWindowsTest, ShowGraphPollsUnderTheGraphAndMainHandsPollingBack) {
    QTest::mouseClick(main.GraphScreen, Qt::LeftButton);
    EXPECT_TRUE(graph.isVisible());
    EXPECT_TRUE(graph.Timer1.isActive());
    EXPECT_FALSE(main.Timer1.isActive());
    EXPECT_EQ(main.RunIt->text(), "Stop");

    for (int i = 0; i < 3; ++i)
        graph.Timer1Tick();
    // The live labels carry the live display's texts, the same the main window shows.
    EXPECT_FALSE(p.display.HumidQty.empty());
    EXPECT_EQ(graphLabel(0), p.display.HumidQty);
    EXPECT_EQ(graphLabel(5), p.display.BaromQty);
    EXPECT_EQ(graphLabel(6), p.display.WindQtyK0 + "k/h");
    EXPECT_EQ(main.HumidQty->text().toStdString(), p.display.HumidQty);
    EXPECT_EQ(main.SampleCount->text().toStdString(), p.display.SampleCount);

    QTest::mouseClick(graph.CloseGraph, Qt::LeftButton);
    EXPECT_FALSE(graph.isVisible());
    EXPECT_FALSE(graph.Timer1.isActive());
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.Timer1.isActive());
    EXPECT_EQ(main.RunIt->text(), "Stop");
}

TEST_F(ProgramWindowsTest, AfterTheGraphsCloseBoxTheMainWindowSaysRunAndDoesNotPoll) {
    QTest::mouseClick(main.GraphScreen, Qt::LeftButton);
    ASSERT_EQ(main.RunIt->text(), "Stop");
    graph.Timer1Tick();
    graph.hide();  // the close box
    graph.closeBoxPressed();
    EXPECT_FALSE(graph.Timer1.isActive());
    EXPECT_FALSE(main.Timer1.isActive());
    EXPECT_EQ(main.RunIt->text(), "Run") << "the caption agrees with the stopped polling";
    EXPECT_TRUE(main.isVisible());
    QTest::mouseClick(main.RunIt, Qt::LeftButton);
    EXPECT_TRUE(main.Timer1.isActive()) << "one click on Run starts polling again";
    EXPECT_EQ(main.RunIt->text(), "Stop");
    main.Timer1.stop();
}

TEST_F(ProgramWindowsTest, EndRecordCompilesInTheDownloadWindowAndTheBrowserPlotsTheFile) {
    dialogs.answers = {Answer::No};  // live recording, not the download
    QTest::mouseClick(main.Recording, Qt::LeftButton);
    ASSERT_EQ(p.recorder.state().RecordingOn, 1);
    QTest::mouseClick(main.GraphScreen, Qt::LeftButton);
    EXPECT_TRUE(graph.Recording->isVisible());
    for (int i = 0; i < 5; ++i) {
        clock.advance(1);
        graph.Timer1Tick();
    }
    EXPECT_GE(p.recorder.state().RecordCount, 5);

    QTest::mouseClick(main.Recording, Qt::LeftButton);
    EXPECT_EQ(p.recorder.state().RecordingOn, 0);
    EXPECT_TRUE(graph.Recording->isHidden());  // End Record hides the graph's Recording box
    EXPECT_TRUE(windows.ocx.isVisible());
    const std::string pFile = p.files.PFileName;
    EXPECT_EQ(windows.ocx.RecordingText->text().toStdString(),
              "Finished outputting numerical data to " + p.files.DFileName + " " + pFile);
    ASSERT_TRUE(std::filesystem::exists(pFile));
    QTest::mouseClick(windows.ocx.Main, Qt::LeftButton);
    QTest::mouseClick(graph.CloseGraph, Qt::LeftButton);

    // Directory, then a double-click on the P file: the graph window draws it.
    QTest::mouseClick(main.Dir, Qt::LeftButton);
    EXPECT_FALSE(main.Timer1.isActive());
    EXPECT_EQ(main.RunIt->text(), "Run");
    ASSERT_TRUE(windows.dir.isVisible());
    windows.dir.setDirPath(std::filesystem::current_path().string());
    const auto found =
        windows.dir.File1->findItems(QString::fromStdString(pFile), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QListWidget* list = windows.dir.File1;
    const QPoint at = list->visualItemRect(found.front()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(windows.dir.isVisible());
    EXPECT_TRUE(graph.isVisible());
    EXPECT_EQ(p.files.FileGraphMode, 1);
    EXPECT_FALSE(graph.Timer1.isActive());
    // The counter runs one past the file's samples, as after every load.
    EXPECT_EQ(graph.Text1->text().toStdString(),
              "Samples " + std::to_string(p.recorder.state().RecordCount + 1));
}

TEST_F(ProgramWindowsTest, HexOpensTheConverter) {
    EXPECT_FALSE(windows.hex().isVisible());
    QTest::mouseClick(main.HexDecButton, Qt::LeftButton);
    EXPECT_TRUE(windows.hex().isVisible());
}

TEST_F(ProgramWindowsTest, ALinkFailureWhileTheGraphIsShownHidesItAndCanSwapThePort) {
    QTest::mouseClick(main.GraphScreen, Qt::LeftButton);
    graph.Timer1Tick();
    const int before = p.link.ComPortNumber;
    port.unplugged = true;
    dialogs.answers = {Answer::Yes};  // try the other port
    graph.Timer1Tick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].buttons, Buttons::YesNoCancel);
    EXPECT_FALSE(graph.isVisible());
    EXPECT_FALSE(graph.Timer1.isActive());
    EXPECT_FALSE(main.Timer1.isActive());
    EXPECT_EQ(main.RunIt->text(), "Run");
    EXPECT_EQ(p.link.ComPortNumber, before == 1 ? 2 : 1);
    EXPECT_TRUE(windows.ocx.Option1[static_cast<size_t>(p.link.ComPortNumber - 1)]->isChecked());
    EXPECT_TRUE(windows.ocx.isEnabled());  // usable again once the dialogue is answered

    // The cable back: Run polls again on the chosen port.
    port.unplugged = false;
    QTest::mouseClick(main.RunIt, Qt::LeftButton);
    main.Timer1Tick();
    EXPECT_TRUE(main.Timer1.isActive());
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(ProgramWindowsTest, TheMessageWindowsOkBringsBackTheMainWindow) {
    main.hide();
    windows.reportFailure(Failure(ErrFileNotFound));
    ASSERT_TRUE(windows.error.isVisible());
    QTest::mouseClick(windows.error.Exit, Qt::LeftButton);
    EXPECT_FALSE(windows.error.isVisible());
    EXPECT_TRUE(main.isVisible());
}

}  // namespace
}  // namespace nimbrel
