// Under a real X server with a window manager (scripts/with-desktop; skipped elsewhere): a
// window that is shown or given new content comes to the front with the focus, also when it was
// already open behind another window; every window's frame lies within the screen.
#include "shell/program_windows_ui.h"

#include "platform/failure.h"
#include "program/program.h"
#include "support/fake_clock.h"
#include "support/settings_test_fixture.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace nimbrel {
namespace {

struct Desktop {
    Desktop()
        : sim(unit, clock, [this](double s) { clock.advance(s); }),
          p(Platform{sim, clock, dialogs, editor, simulated()}) {
        p.endProgram = [] {};
        windows.start();
        windows.main.show();
        activate(&windows.main);
    }
    static DeviceBinding simulated() {
        DeviceBinding b;
        b.simulate = true;
        return b;
    }
    // The window manager has made `w` the active window (events are handled meanwhile).
    static bool activeIs(QWidget* w) {
        return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 5000);
    }
    static void activate(QWidget* w) {
        w->raise();
        w->activateWindow();
        activeIs(w);
    }
    // A short live recording, ended: its P file lies in the current folder.
    void recordAFile() {
        dialogs.answers = {Answer::No};
        QTest::mouseClick(windows.main.Recording, Qt::LeftButton);
        for (int i = 0; i < 5; ++i) {
            clock.advance(1);
            windows.main.Timer1Tick();
        }
        QTest::mouseClick(windows.main.Recording, Qt::LeftButton);
        QTest::mouseClick(windows.ocx.Main, Qt::LeftButton);
    }

    test::InEmptyFolder folder;
    FakeClock clock;
    unitsim::SimulatedUnit unit{unitsim::UnitOptions{}};
    unitsim::SimPortIo sim;
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program p;
    ProgramWindows windows{p};
};

TEST(Desktop, WindowsGivenNewContentComeToTheFrontAlsoWhenAlreadyOpen) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server with a window manager: scripts/with-desktop";
    struct Case {
        const char* name;
        std::function<QWidget*(Desktop&)> open;  // opens the window once, returns it
        std::function<void(Desktop&)> again;     // gives it new content while it is behind
    } cases[] = {
        {"the graph on a file load",
         [](Desktop& d) -> QWidget* {
             d.recordAFile();
             QTest::mouseClick(d.windows.main.GraphScreen, Qt::LeftButton);
             return &d.windows.graph();
         },
         [](Desktop& d) {
             QTest::mouseClick(d.windows.main.Dir, Qt::LeftButton);
             EXPECT_TRUE(Desktop::activeIs(&d.windows.dir));
             d.windows.dir.setDirPath(std::filesystem::current_path().string());
             QListWidget* list = d.windows.dir.File1;
             ASSERT_GT(list->count(), 0);
             const QPoint at = list->visualItemRect(list->item(0)).center();
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
         }},
        {"the download window",
         [](Desktop& d) -> QWidget* {
             d.dialogs.answers = {Answer::Yes};
             QTest::mouseClick(d.windows.main.Recording, Qt::LeftButton);
             return &d.windows.ocx;
         },
         [](Desktop& d) {
             d.dialogs.answers = {Answer::Yes};
             QTest::mouseClick(d.windows.main.Recording, Qt::LeftButton);
         }},
        {"the message window",
         [](Desktop& d) -> QWidget* {
             d.windows.error.report(Failure(ErrFileNotFound));
             return &d.windows.error;
         },
         [](Desktop& d) { d.windows.error.report(Failure(ErrPathNotFound)); }},
        {"the converter",
         [](Desktop& d) -> QWidget* {
             QTest::mouseClick(d.windows.main.HexDecButton, Qt::LeftButton);
             return &d.windows.hex();
         },
         [](Desktop& d) { QTest::mouseClick(d.windows.main.HexDecButton, Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        Desktop d;
        QWidget* w = c.open(d);
        EXPECT_TRUE(Desktop::activeIs(w)) << c.name << ": not in front when opened";
        Desktop::activate(&d.windows.main);  // the user goes back to the main window
        ASSERT_TRUE(w->isVisible()) << c.name;
        c.again(d);
        EXPECT_TRUE(Desktop::activeIs(w)) << c.name << ": stayed behind with its new content";
    }
}

// The window manager has added the frame, and the frame lies wholly on the screen.
bool framedOnScreen(QWidget* w) {
    return QTest::qWaitFor(
        [w] {
            const QRect frame = w->frameGeometry();
            return frame.size() != w->size() && w->screen()->availableGeometry().contains(frame);
        },
        5000);
}

TEST(Desktop, EveryWindowsFrameLiesWithinTheScreen) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server with a window manager: scripts/with-desktop";
    struct Case {
        const char* name;
        std::function<QWidget*(Desktop&)> open;
        bool centredOnScreen;
    } cases[] = {
        {"the graph",
         [](Desktop& d) -> QWidget* {
             QTest::mouseClick(d.windows.main.GraphScreen, Qt::LeftButton);
             return &d.windows.graph();
         },
         false},
        {"the directory window",
         [](Desktop& d) -> QWidget* {
             QTest::mouseClick(d.windows.main.Dir, Qt::LeftButton);
             return &d.windows.dir;
         },
         true},
        {"the download window",
         [](Desktop& d) -> QWidget* {
             d.dialogs.answers = {Answer::Yes};
             QTest::mouseClick(d.windows.main.Recording, Qt::LeftButton);
             return &d.windows.ocx;
         },
         false},
        {"the message window",
         [](Desktop& d) -> QWidget* {
             d.windows.error.report(Failure(ErrFileNotFound));
             return &d.windows.error;
         },
         true},
        {"the converter",
         [](Desktop& d) -> QWidget* {
             QTest::mouseClick(d.windows.main.HexDecButton, Qt::LeftButton);
             return &d.windows.hex();
         },
         false},
    };
    // The main window at each corner of the screen: a window centred on it must still lie on
    // the screen, title bar and all.
    for (int corner = 0; corner < 4; ++corner) {
        for (const Case& c : cases) {
            Desktop d;
            ASSERT_TRUE(framedOnScreen(&d.windows.main));
            const QRect area = d.windows.main.screen()->availableGeometry();
            const QSize frame = d.windows.main.frameGeometry().size();
            d.windows.main.move(corner % 2 ? area.right() - frame.width() + 1 : area.left(),
                                corner / 2 ? area.bottom() - frame.height() + 1 : area.top());
            QWidget* w = c.open(d);
            EXPECT_TRUE(framedOnScreen(w))
                << c.name << " at corner " << corner << ": " << w->frameGeometry().x() << ","
                << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x"
                << w->frameGeometry().height();
            if (c.centredOnScreen) {
                // Centred with its frame counted.
                const QPoint off = w->frameGeometry().center() - area.center();
                EXPECT_LE(off.manhattanLength(), 4) << c.name << ": " << off.x() << "," << off.y();
            }
        }
    }
}

}  // namespace
}  // namespace nimbrel
