// The program ended by the session (SIGTERM at a shutdown, SIGHUP at a logout) ends as closing
// its main window ends it: the recording's D file closed whole, without trailer and without P
// file, nothing saved, and the program's own exit (status 0, its lock file gone).
#include "shell/signal_ending_ui.h"

#include "platform/device_lock.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "shell/program_windows_ui.h"
#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/file_bytes.h"
#include "support/mqtt_broker.h"
#include "support/scripted_dialogs.h"
#include "support/settings_test_fixture.h"
#include "support/shell_command.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::fileBytes;
using test::shell;

// A file as it stands, to tell whether anything wrote it.
struct Snapshot {
    explicit Snapshot(const fs::path& p) : bytes(fileBytes(p)) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0)
            modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }
    bool operator==(const Snapshot&) const = default;
    std::string bytes;
    long long modified = -1;
};

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "a line without its CR LF at the end";
    return lines;
}

class SignalEnding : public ::testing::Test {
  protected:
    SignalEnding() : port(unit, clock, [this](double s) { clock.advance(s); }) {
        p.endProgram = [] {};
        EXPECT_TRUE(windows.start().completed);
        windows.main.show();
    }
    void recordThenReceive(int signal, bool mainHidden = false);

    test::InEmptyFolder folder;
    FakeClock clock;
    unitsim::SimulatedUnit unit{unitsim::UnitOptions{}};
    unitsim::SimPortIo port;
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program p{Platform{port, clock, dialogs, editor, [] {
                           DeviceBinding b;
                           b.simulate = true;
                           return b;
                       }()}};
    ProgramWindows windows{p};
};

// The recording of a few polls, then `signal`: the program's event loop ends with 0 and leaves
// what closing the main window leaves.
void SignalEnding::recordThenReceive(int signal, bool mainHidden) {
    const Snapshot settings(SettingsFileName);
    dialogs.answers = {Answer::No};  // live recording, not the download
    windows.main.Recording->click();
    ASSERT_EQ(p.recorder.state().RecordingOn, 1);
    for (int i = 0; i < 5; ++i) {
        clock.advance(1);
        windows.main.Timer1Tick();
    }
    const std::string dFile = p.files.DFileName;
    if (mainHidden) windows.main.hide();  // the graph window in front, say
    EndOnSignals ending({SIGTERM, SIGHUP}, [this](int) { windows.main.close(); });
    ::raise(signal);
    QTimer guard;  // a bound for a failing test, not a measure
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // A message box that unfinished work opens afterwards waits for nobody.
    bool guardEnded = false;
    QTimer boxGuard;
    boxGuard.setSingleShot(true);
    QMessageBox box(QMessageBox::Critical, "Nimbrel", "late");
    QObject::connect(&boxGuard, &QTimer::timeout, [&] {
        guardEnded = true;
        box.reject();
    });
    boxGuard.start(60000);
    box.exec();
    EXPECT_FALSE(guardEnded);

    EXPECT_FALSE(windows.main.Timer1.isActive());
    EXPECT_EQ(p.openFiles.openCount(), 0u);
    // The D file whole on the disk: its header and a line for each poll recorded, no trailer.
    const std::vector<std::string> lines = crlfLines(fileBytes(dFile));
    ASSERT_GE(p.recorder.state().RecordCount, 5);
    EXPECT_EQ(lines.size(), 4u + static_cast<size_t>(p.recorder.state().RecordCount));
    for (size_t i = 4; i < lines.size(); ++i)  // ten readings, the count and the time
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 11) << lines[i];
    EXPECT_EQ(fileBytes(dFile).find("Recording ended"), std::string::npos);
    // No P file, nothing saved.
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().rfind("NimbrelLP", 0), std::string::npos);
    EXPECT_TRUE(Snapshot(SettingsFileName) == settings);
}

TEST_F(SignalEnding, ATerminationEndsARecordingAsClosingTheMainWindow) {
    recordThenReceive(SIGTERM);
}

TEST_F(SignalEnding, AHangUpEndsARecordingAsClosingTheMainWindow) {
    recordThenReceive(SIGHUP);
}

TEST_F(SignalEnding, ASignalWhileTheMainWindowIsHiddenEndsTheRecordingAlike) {
    recordThenReceive(SIGTERM, true);
}

// --- The program itself ----------------------------------------------------------------------

const std::string Nimbrel = std::string(NIMBREL_BUILD_DIR) + "/nimbrel";

bool within(double seconds, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The exit status of `program`, which is to end by itself; -1 (and killed) when it does not end
// within `seconds` or ends otherwise than by exit.
int exitStatusWithin(Child& program, double seconds) {
    int status = 0;
    pid_t ended = 0;
    within(seconds, [&] { return (ended = ::waitpid(program.pid, &status, WNOHANG)) != 0; });
    if (ended == 0) {
        ::kill(program.pid, SIGKILL);
        ::waitpid(program.pid, &status, 0);
        program.pid = -1;
        return -1;
    }
    program.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The signal arrives while start-up's warning on the station file waits for its OK.
TEST(SignalEndingProgram, DuringAStartUpWarningExitsWithZero) {
    if (::access(Nimbrel.c_str(), X_OK) != 0) GTEST_SKIP() << "nimbrel not built";
    test::InEmptyFolder folder;
    std::ofstream("NimbrelStation.conf") << "[mqtt]\nhost = 127.0.0.1\ncolour = blue\n";
    Child program = Child::start({Nimbrel, "--folder", fs::current_path().string(), "--com1",
                                  "/dev/nimbrel-none", "--com2", "/dev/nimbrel-none"});
    ASSERT_TRUE(program.errorShows("colour", 60)) << program.errSoFar;
    ::kill(program.pid, SIGTERM);
    EXPECT_EQ(exitStatusWithin(program, 60), 0);
}

TEST(SignalEndingProgram, ExitsWithZeroAndSavesNothing) {
    if (::access(Nimbrel.c_str(), X_OK) != 0) GTEST_SKIP() << "nimbrel not built";
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        test::InEmptyFolder folder;
        Child program = Child::start({Nimbrel, "--folder", fs::current_path().string(), "--com1",
                                      "/dev/nimbrel-none", "--com2", "/dev/nimbrel-none"});
        // Up: start-up has ended (its note on the port follows it) and has written the files
        // it makes when they are missing.
        ASSERT_TRUE(program.errorShows("bound to", 60)) << program.errSoFar;
        ASSERT_TRUE(fs::exists(SettingsFileName));
        const Snapshot settings(SettingsFileName);
        ::kill(program.pid, signal);
        std::string out, err;
        EXPECT_EQ(program.finish(out, err), 0) << err;
        EXPECT_TRUE(Snapshot(SettingsFileName) == settings);
    }
}

// On a desktop (scripts/with-desktop): polling, so the serial device is held with its lock
// file; the signal gives it up.
TEST(DesktopSignal, WhilePollingTheDeviceAndItsLockFileAreGivenUp) {
    const std::string sim = std::string(NIMBREL_BUILD_DIR) + "/nimbrel-unit-sim";
    if (!std::getenv("DISPLAY") || ::access("/usr/bin/xdotool", X_OK) != 0 ||
        ::access(Nimbrel.c_str(), X_OK) != 0 || ::access(sim.c_str(), X_OK) != 0)
        GTEST_SKIP() << "needs an X server with a window manager: scripts/with-desktop";
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        test::InEmptyFolder folder;
        Child unit = Child::start({sim, "--seed", "5"});
        const std::string pty = unit.readLine();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
        const std::string lockFile = deviceLockFile(pty);
        if (lockFile.empty()) GTEST_SKIP() << "no lock folder in use";
        test::Broker broker(fs::current_path());
        const bool mqtt = broker.available() && broker.start();
        std::unique_ptr<test::Subscriber> subscriber;
        std::vector<std::string> args{Nimbrel, "--folder", fs::current_path().string(), "--com2",
                                      pty};
        if (mqtt) {
            subscriber = std::make_unique<test::Subscriber>(broker.port());
            // The archive's interval is an hour: only the station's stop writes its row.
            args.insert(args.end(),
                        {"--mqtt", broker.address(), "--mqtt-topic", "sig", "--mqtt-interval", "0",
                         "--archive", "A.sqlite", "--archive-interval", "3600"});
        }
        Child program = Child::start(args);
        const std::string window = shell("timeout 30 xdotool search --sync --onlyvisible --name "
                                         "'^VOK HALVORA V1\\.0 27JUN03$' | head -1");
        ASSERT_FALSE(window.empty()) << "no main window";
        shell("xdotool windowactivate --sync " + window +
              " >/dev/null 2>&1; xdotool mousemove --window " + window + " 232 424 click 1");
        ASSERT_TRUE(within(60, [&] { return fs::exists(lockFile); })) << lockFile;
        // The station has its first samples (from the averages' 16th poll on).
        if (mqtt) {
            ASSERT_TRUE(within(60, [&] { return subscriber->count("sig/state") > 0; }));
        }
        const Snapshot settings(SettingsFileName);
        ::kill(program.pid, signal);
        std::string out, err;
        EXPECT_EQ(program.finish(out, err), 0) << err;
        EXPECT_FALSE(fs::exists(lockFile)) << lockFile;
        EXPECT_TRUE(Snapshot(SettingsFileName) == settings);
        if (!mqtt) continue;
        // The station stopped: its open interval written, "offline" its last word.
        if (::access("/usr/bin/sqlite3", X_OK) == 0) {
            EXPECT_EQ(shell("/usr/bin/sqlite3 A.sqlite 'SELECT count(*) FROM archive'"), "1");
        }
        ASSERT_TRUE(within(60, [&] {
            const auto status = subscriber->on("sig/status");
            return !status.empty() && status.back().payload == "offline";
        }));
    }
}

}  // namespace
}  // namespace nimbrel
