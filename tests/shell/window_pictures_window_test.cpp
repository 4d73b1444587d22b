// Every window's picture, in each state a user sees it in: the main window idle, polling and in
// settings mode, the directory, the graph, the converter, the download and the message windows.
// With NIMBREL_SHOTS=DIR the pictures are left there as PNG files, to compare two builds byte for
// byte (what changes how the windows are made must leave every pixel as it was).
#include "platform/failure.h"
#include "program/program.h"
#include "shell/program_windows_ui.h"
#include "support/fake_clock.h"
#include "support/settings_test_fixture.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace nimbrel {
namespace {

class SimulatedPort : public PortIo {
  public:
    explicit SimulatedPort(FakeClock& clock)
        : sim_(unit_, clock, [&clock](double s) { clock.advance(s); }) {}
    void Out32(int address, int value) override { sim_.Out32(address, value); }
    int Inp32(int address) override { return sim_.Inp32(address); }
    void waitForData(int address, double maxSeconds) override {
        sim_.waitForData(address, maxSeconds);
    }

  private:
    unitsim::SimulatedUnit unit_{unitsim::UnitOptions{}};
    unitsim::SimPortIo sim_;
};

// A fresh folder of the same name at every run, as the directory window shows its path.
class InFixedFolder {
  public:
    InFixedFolder() : folder_(std::filesystem::temp_directory_path() / "nimbrel-window-pictures") {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    ~InFixedFolder() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(folder_, ec);
    }

  private:
    std::filesystem::path folder_, old_;
};

DeviceBinding simulated() {
    DeviceBinding b;
    b.simulate = true;
    return b;
}

TEST(WindowPictures, EveryWindowInEveryStateIsDrawn) {
    InFixedFolder folder;
    FakeClock clock;
    SimulatedPort port(clock);
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program p(Platform{port, clock, dialogs, editor, simulated()});
    ProgramWindows windows{p};
    ASSERT_TRUE(windows.start().completed);
    Nimbrel& main = windows.main;
    main.show();

    const char* shots = std::getenv("NIMBREL_SHOTS");
    std::vector<QString> taken;
    auto picture = [&](QWidget& w, const QString& name) {
        w.show();
        QApplication::processEvents();
        const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_GT(image.width(), 1) << name.toStdString();
        if (shots) {
            EXPECT_TRUE(image.save(QString("%1/%2.png").arg(shots, name)));
        }
        taken.push_back(name);
    };

    picture(main, "main-idle");
    QTest::mouseClick(main.RunIt, Qt::LeftButton);
    ASSERT_EQ(main.RunIt->text(), "Stop");
    for (int i = 0; i < 3; ++i)
        main.Timer1Tick();
    picture(main, "main-polling");
    QTest::mouseClick(main.RunIt, Qt::LeftButton);
    ASSERT_EQ(main.RunIt->text(), "Run");
    QTest::mouseClick(main.ChangeSettings, Qt::LeftButton);
    picture(main, "main-settings");
    QTest::mouseClick(main.ChangeSettings, Qt::LeftButton);
    picture(main, "main-after-settings");

    picture(windows.dir, "directory");
    windows.dir.hide();
    picture(windows.graph(), "graph");
    windows.graph().hide();
    picture(windows.hex(), "converter");
    windows.hex().hide();
    picture(windows.ocx, "download");
    windows.ocx.hide();
    windows.error.waitresponse(Failure(53));
    picture(windows.error, "message");
    windows.error.hide();
    EXPECT_EQ(taken.size(), 9u);
}

}  // namespace
}  // namespace nimbrel
