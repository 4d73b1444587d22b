// Every text of the six windows shows whole: one walk over every visible label, box, button
// and list entry, in the states that show the longest texts.
#include "shell/program_windows_ui.h"

#include "graph/graph_file.h"
#include "platform/failure.h"
#include "program/program.h"
#include "support/fake_clock.h"
#include "support/settings_test_fixture.h"
#include "support/text_fits.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace nimbrel {
namespace {

// The whole program on the simulated unit and the fake clock.
struct Session {
    // The members are built in the order they are declared, not the order of this list: the port
    // takes `unit` and `clock`, the program takes the port, the dialogs and the editor, and
    // `windows` takes the program. Moving a declaration could hand out something not yet built.
    // The lambda turns each wait of the port into a step of the fake clock.
    Session()
        : sim(unit, clock, [this](double s) { clock.advance(s); }),
          p(Platform{sim, clock, dialogs, editor, simulated()}) {
        p.endProgram = [] {};
        clock.setLocal({2026, 5, 28, 18, 48, 58});  // a wide month in the file names: "28May26"
        // Kept in a flag because a fatal gtest assertion can't stand in a constructor; the test
        // checks it before it enters a state.
        started = windows.start().completed;
        windows.main.show();
    }
    static DeviceBinding simulated() {
        DeviceBinding b;
        b.simulate = true;
        return b;
    }
    // Ticks the main window by hand, one fake second before each tick, so polls(40) covers 40
    // seconds of fake time without waiting for a real timer.
    void polls(int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(1);
            windows.main.Timer1Tick();
        }
    }
    // A live recording of a few lines, ended: its P file exists.
    void record() {
        // The answer has to be in place before the click that asks for it. No picks the live
        // recording, Yes the download.
        dialogs.answers = {Answer::No};
        QTest::mouseClick(windows.main.Recording, Qt::LeftButton);
        polls(5);
    }
    std::vector<QWidget*> all() {
        return {&windows.main,  &windows.dir,   &windows.ocx,
                &windows.error, &windows.hex(), &windows.graph()};
    }

    // Declared first, so it outlives the program and the windows, which are destroyed before it.
    test::InEmptyFolder folder;
    FakeClock clock;
    unitsim::SimulatedUnit unit{unitsim::UnitOptions{}};
    unitsim::SimPortIo sim;
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program p;
    ProgramWindows windows{p};
    bool started = false;
};

const std::string LongFolder = "Nimbrel recordings of the garden station, summer 2026";

// Each state is a name for the failure text and a function that brings a newly started program
// there by clicks, ticks or direct changes to its state.
TEST(TextFits, EveryVisibleTextOfEveryWindowHasRoomInEachState) {
    struct State {
        const char* name;
        std::function<void(Session&)> enter;
    } states[] = {
        {"first start", [](Session&) {}},
        {"running on the simulated unit",
         [](Session& s) {
             QTest::mouseClick(s.windows.main.RunIt, Qt::LeftButton);
             s.polls(40);
         }},
        {"settings mode",
         [](Session& s) {
             s.polls(20);
             QTest::mouseClick(s.windows.main.ChangeSettings, Qt::LeftButton);
             // Rows count from 0, so 12 is the last of the 13 entries the list has after start-up.
             s.windows.main.List1->setCurrentRow(12);
         }},
        {"recording, with the graph",
         [](Session& s) {
             s.record();
             QTest::mouseClick(s.windows.main.GraphScreen, Qt::LeftButton);
             for (int i = 0; i < 20; ++i) {
                 s.clock.advance(1);
                 // The graph window has its own tick, so polls(), which ticks the main window,
                 // won't do here.
                 s.windows.graph().Timer1Tick();
             }
         }},
        {"a download finished",
         [](Session& s) {
             s.dialogs.answers = {Answer::Yes};
             QTest::mouseClick(s.windows.main.Recording, Qt::LeftButton);
             // Nothing ticks or waits after this click: the walk relies on the download being over
             // when it returns.
             QTest::mouseClick(s.windows.ocx.CmdStart, Qt::LeftButton);
         }},
        {"a loaded file",
         [](Session& s) {
             s.record();
             QTest::mouseClick(s.windows.main.Recording, Qt::LeftButton);  // End Record
             QTest::mouseClick(s.windows.ocx.Main, Qt::LeftButton);
             QTest::mouseClick(s.windows.main.Dir, Qt::LeftButton);
             s.windows.dir.setDirPath(std::filesystem::current_path().string());
             QListWidget* list = s.windows.dir.File1;
             // A failed assertion leaves only this lambda; the walk over the windows still
             // follows.
             ASSERT_GT(list->count(), 0);
             // visualItemRect() answers in the viewport's coordinates, so the clicks go to the
             // viewport and not to the list itself.
             const QPoint at = list->visualItemRect(list->item(0)).center();
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
         }},
        {"a file that is no download loading in the graph",
         [](Session& s) {
             QTest::mouseClick(s.windows.main.GraphScreen, Qt::LeftButton);
             // Set directly, without loading a file, because the text stands only during a load;
             // syncControls() then brings it to the window.
             s.p.graphState.Text1 = UnknownPicSamples;  // shown while the samples are read
             s.windows.graph().syncControls();
         }},
        {"a long path in the browser and the message window",
         [](Session& s) {
             const auto folder = std::filesystem::current_path() / LongFolder;
             std::filesystem::create_directories(folder);
             s.record();
             QTest::mouseClick(s.windows.main.Recording, Qt::LeftButton);
             QTest::mouseClick(s.windows.ocx.Main, Qt::LeftButton);
             // The recording must have ended by now, as rename() throws when the P file is
             // missing. The join works because PFileName is a bare name: an absolute one would
             // replace `folder`.
             std::filesystem::rename(s.p.files.PFileName, folder / s.p.files.PFileName);
             QTest::mouseClick(s.windows.main.Dir, Qt::LeftButton);
             s.windows.dir.setDirPath(folder.string());
             QListWidget* list = s.windows.dir.File1;
             ASSERT_GT(list->count(), 0);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualItemRect(list->item(0)).center());
             // Only a text to display; no file of this name is made.
             s.p.messages.MessageDetail = (folder / "NIMBRELLP 24DEC26 07-30-00.TXT").string();
             s.windows.error.report(Failure(ErrFileNotFound));
         }},
        {"the converter on its largest number",
         [](Session& s) {
             QTest::mouseClick(s.windows.main.HexDecButton, Qt::LeftButton);
             auto* entry = s.windows.hex().findChild<QLineEdit*>("Textget");
             ASSERT_NE(entry, nullptr);
             // Sixteen hex digits, 64 bits all set: 18446744073709551615, twenty digits in
             // decimal.
             entry->setText("FFFFFFFFFFFFFFFF");
             QTest::keyClick(entry, Qt::Key_Return);
         }},
    };
    for (const State& state : states) {
        // A new session for each state, so no recording, setting or open window carries over from
        // the one before.
        Session s;
        ASSERT_TRUE(s.started) << state.name;
        state.enter(s);
        for (QWidget* window : s.all()) {
            // Failures here don't stop the walk, so one run lists every text that doesn't fit, in
            // all states.
            for (const std::string& problem : test::textsThatDoNotFit(window))
                ADD_FAILURE() << state.name << ": " << problem;
        }
    }
}

}  // namespace
}  // namespace nimbrel
