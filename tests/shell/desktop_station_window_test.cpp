// The desktop program as a station: while its windows poll, the station's services hear every
// poll, with the values the windows show. Offscreen with Debian's mosquitto on a free loopback
// port, then the program itself under a real X server with a window manager.
#include "logdata/logdata_fixtures.h"
#include "platform/clock.h"
#include "platform/device_lock.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "service/archive.h"
#include "service/station_file.h"
#include "service/station_setup.h"
#include "shell/desktop_program_ui.h"
#include "shell/program_windows_ui.h"
#include "station/readings.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/http_client.h"
#include "support/mqtt_broker.h"
#include "support/scripted_dialogs.h"
#include "support/shell_command.h"
#include "support/simulated_polls.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::Child;
using test::eventually;
using test::shell;

QJsonObject parse(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

DeviceBinding simulated() {
    DeviceBinding b;
    b.simulate = true;
    return b;
}

TEST(DesktopStation, RunPublishesTheValuesTheMainWindowShows) {
    test::ScratchFolder folder;
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());

    FakeClock clock;
    test::SimulatedLine port(clock);
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program p(Platform{port, clock, dialogs, editor, simulated()});
    p.endProgram = [] {};
    ProgramWindows windows(p);
    ASSERT_TRUE(windows.start().completed);
    windows.main.show();

    Station station;
    ASSERT_EQ(configureStation(station, StationFileName,
                               {"--mqtt", broker.address(), "--mqtt-topic", "desk",
                                "--mqtt-interval", "0", "--mqtt-node", "desk"}),
              "");
    ASSERT_EQ(startStation(station, p.poller, clock, stderr, folder.path().string()), "");
    ASSERT_TRUE(eventually([&] { return subscriber.on("desk/status").size() == 1; }));
    EXPECT_EQ(subscriber.on("desk/status")[0].payload, "online");

    // Before Run nothing is polled, so nothing is published.
    EXPECT_TRUE(subscriber.on("desk/state").empty());
    QTest::mouseClick(windows.main.RunIt, Qt::LeftButton);
    ASSERT_EQ(windows.main.RunIt->text(), "Stop");
    for (int i = 0; i < 40; ++i)
        windows.main.Timer1Tick();
    // The rings fill with the first 15 frames; each later poll is one state.
    auto statesOfThePolls = [&] { return size_t(p.poller.framesReceived() - RingLength + 1); };
    ASSERT_EQ(p.poller.framesReceived(), 40);
    ASSERT_TRUE(eventually([&] {
        return subscriber.on("desk/state").size() == statesOfThePolls();
    })) << subscriber.on("desk/state").size();
    const QJsonObject last = parse(subscriber.on("desk/state").back().payload);
    const Readings shown = readingsOf(p.display);
    for (const ReadingColumn& column : ReadingColumns) {
        if (!last.contains(column.name)) continue;
        EXPECT_DOUBLE_EQ(last.value(column.name).toDouble(), shown.*column.value) << column.name;
    }
    // What the window shows is the display the station published.
    // (the state message's names, before and after they took the CSV export's names)
    struct Text {
        QLabel* label;
        const char* key;
        const char* csvKey;
    } texts[] = {{windows.main.HumidQty, "humidity", "humidity_pct"},
                 {windows.main.TempQtyC0, "temperature_c", "temperature_c"},
                 {windows.main.BaromQty, "pressure", "pressure_mb"},
                 {windows.main.Degrees, "wind_direction", "wind_direction_deg"},
                 {windows.main.WindQtyK0, "wind_speed_kmh", "wind_kph"}};
    int compared = 0;
    for (const Text& t : texts) {
        const QString key = last.contains(t.csvKey) ? t.csvKey : t.key;
        ASSERT_TRUE(last.contains(key)) << t.csvKey;
        EXPECT_EQ(displayNumber(t.label->text().toStdString()), last.value(key).toDouble())
            << t.csvKey;
        ++compared;
    }
    EXPECT_GE(compared, 5);

    // Stopped, the states stop and the station says it is offline; the connection stays. (Run's
    // own timer may poll once more while the click is handled: that poll is published like the
    // others.)
    QTest::mouseClick(windows.main.RunIt, Qt::LeftButton);
    EXPECT_FALSE(windows.main.Timer1.isActive());
    const long polled = p.poller.framesReceived();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.poller.framesReceived(), polled);
    ASSERT_TRUE(eventually([&] {
        return subscriber.on("desk/state").size() == statesOfThePolls();
    })) << subscriber.on("desk/state").size();
    ASSERT_TRUE(eventually([&] { return subscriber.on("desk/status").size() == 2; }));
    EXPECT_EQ(subscriber.on("desk/status").back().payload, "offline");

    // Run again: "online", and the next poll's state at once.
    QTest::mouseClick(windows.main.RunIt, Qt::LeftButton);
    windows.main.Timer1Tick();
    ASSERT_TRUE(eventually([&] { return subscriber.on("desk/status").size() == 3; }));
    EXPECT_EQ(subscriber.on("desk/status").back().payload, "online");
    ASSERT_TRUE(eventually([&] {
        return subscriber.on("desk/state").size() == statesOfThePolls();
    })) << subscriber.on("desk/state").size();
    QTest::mouseClick(windows.main.RunIt, Qt::LeftButton);
    station.stop();
    ASSERT_TRUE(eventually([&] { return subscriber.on("desk/status").size() >= 4; }));
    EXPECT_EQ(subscriber.on("desk/status").back().payload, "offline");
    // The broker hands on one client's messages in order: nothing came after the last poll's.
    EXPECT_EQ(subscriber.on("desk/state").size(), statesOfThePolls());
}

// The rows of the archive at `path`, read as the web page reads them.
size_t archiveRows(const std::string& path) {
    Archive archive(path, Archive::Mode::Read);
    return archive.rows(INT64_MIN, INT64_MAX, 1000).rows.size();
}

// The End after a failed save (its message answered Cancel) ends the program as closing the
// main window does, and what follows the event loop still runs: the station stops, writing the
// archive's open interval, and MQTT's last word is "offline".
TEST(DesktopStation, TheEndAfterAFailedSaveStopsTheStation) {
    test::ScratchFolder folder;
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());

    FakeClock clock;
    test::SimulatedLine port(clock);
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program p(Platform{port, clock, dialogs, editor, simulated()});
    ProgramWindows windows(p);
    endAsClosingTheMainWindow(p, windows);
    ASSERT_TRUE(windows.start().completed);
    windows.main.show();

    Station station;
    const std::string archive = (folder.path() / "A.sqlite").string();
    ASSERT_EQ(configureStation(station, StationFileName,
                               {"--mqtt", broker.address(), "--mqtt-topic", "ends",
                                "--mqtt-interval", "0", "--mqtt-node", "ends", "--archive", archive,
                                "--archive-interval", "3600"}),
              "");
    ASSERT_EQ(startStation(station, p.poller, clock, stderr, folder.path().string()), "");
    // Connected before the polls: a state polled before the connection is not kept for it.
    ASSERT_TRUE(eventually([&] { return subscriber.on("ends/status").size() == 1; }));
    QTest::mouseClick(windows.main.RunIt, Qt::LeftButton);
    for (int i = 0; i < 40; ++i)
        windows.main.Timer1Tick();
    ASSERT_TRUE(eventually([&] { return subscriber.on("ends/state").size() == 25; }))
        << subscriber.on("ends/state").size();
    ASSERT_EQ(archiveRows(archive), 0u);  // the hour's interval is still open

    // The settings file can no longer be written: it leads into a folder that is not there.
    std::filesystem::remove(SettingsFileName);
    std::filesystem::create_symlink("gone/NimbrelSettings.txt", SettingsFileName);
    dialogs.answers = {Answer::Cancel};
    QTimer::singleShot(0, [&] {
        windows.main.ChangeSettings->click();  // the settings mode: polling stops
        windows.main.ChangeSettings->click();  // Save New Settings, which fails
    });
    QTimer guard;  // a bound for a failing test, not a measure
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    EXPECT_EQ(runUntilTheEnd(station, nullptr, nullptr), 0);
    guard.stop();

    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().buttons, Buttons::RetryCancel);
    EXPECT_FALSE(windows.main.isVisible());
    EXPECT_FALSE(windows.main.Timer1.isActive());
    EXPECT_EQ(p.openFiles.openCount(), 0u);
    EXPECT_EQ(archiveRows(archive), 1u);
    // "offline" when polling stopped, then the stop's own, the last.
    ASSERT_TRUE(eventually([&] { return subscriber.on("ends/status").size() >= 3; }))
        << subscriber.on("ends/status").size();
    EXPECT_EQ(subscriber.on("ends/status").back().payload, "offline");
}

// --- The program itself, under a real X server ------------------------------------------------

bool haveDesktop() {
    return std::getenv("DISPLAY") && ::access("/usr/bin/xdotool", X_OK) == 0 &&
           ::access((std::string(NIMBREL_BUILD_DIR) + "/nimbrel").c_str(), X_OK) == 0 &&
           ::access((std::string(NIMBREL_BUILD_DIR) + "/nimbrel-unit-sim").c_str(), X_OK) == 0;
}

class DesktopStationProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveDesktop())
            GTEST_SKIP() << "needs an X server with a window manager: scripts/with-desktop";
        unit = Child::start({std::string(NIMBREL_BUILD_DIR) + "/nimbrel-unit-sim", "--seed", "5"});
        pty = unit.readLine();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    }
    Child program(std::vector<std::string> extra) {
        std::vector<std::string> args{std::string(NIMBREL_BUILD_DIR) + "/nimbrel", "--folder",
                                      folder.path().string(), "--com2", pty};
        args.insert(args.end(), extra.begin(), extra.end());
        return Child::start(args);
    }
    // Clicks Run on the main window once it is up (its buttons in pixels of its client area).
    void clickRun() {
        const std::string window = shell("timeout 20 xdotool search --sync --onlyvisible --name "
                                         "'^VOK HALVORA V1\\.0 27JUN03$' | head -1");
        ASSERT_FALSE(window.empty()) << "no main window";
        shell("xdotool windowactivate --sync " + window +
              " >/dev/null 2>&1; xdotool mousemove "
              "--window " +
              window + " 232 424 click 1");
    }
    void expectPublishing(test::Subscriber& subscriber, const std::string& topic) {
        ASSERT_TRUE(eventually([&] { return subscriber.count(topic + "/state") >= 2; }))
            << "no states on " << topic;
        EXPECT_EQ(subscriber.on(topic + "/status").back().payload, "online");
        EXPECT_GE(subscriber.count("homeassistant/sensor/deskprog/"), 10u);
        const QJsonObject state = parse(subscriber.on(topic + "/state").back().payload);
        EXPECT_TRUE(state.contains("time"));
        EXPECT_TRUE(state.value("temperature_c").isDouble());
    }
    test::ScratchFolder folder;
    Child unit;
    std::string pty;
};

TEST_F(DesktopStationProgram, DesktopPublishesAfterRunWithItsMqttOptions) {
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());
    Child nimbrel = program({"--mqtt", broker.address(), "--mqtt-topic", "fromargs",
                             "--mqtt-interval", "0", "--mqtt-node", "deskprog"});
    clickRun();
    expectPublishing(subscriber, "fromargs");
}

// Stop means stopped: within 2 seconds of Stop the page says the station is not polling (with
// the last poll's time) and MQTT says "offline"; Run again: "online", and fresh states.
TEST_F(DesktopStationProgram, StopSaysOfflineAndNotPollingAndRunSaysOnlineAgain) {
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());
    const int http = test::freeLocalPort();
    Child nimbrel =
        program({"--mqtt", broker.address(), "--mqtt-topic", "stops", "--mqtt-interval", "0",
                 "--mqtt-node", "deskprog", "--http", "127.0.0.1:" + std::to_string(http)});
    auto current = [&] { return parse(test::httpGet(http, "/api/current").body); };
    clickRun();
    expectPublishing(subscriber, "stops");
    ASSERT_TRUE(eventually([&] { return current().value("link").toString() == "up"; }));

    clickRun();  // Stop
    const bool offline =
        eventually([&] { return subscriber.on("stops/status").back().payload == "offline"; }, 2);
    EXPECT_TRUE(offline) << subscriber.on("stops/status").back().payload;
    const bool stopped =
        eventually([&] { return current().value("link").toString() == "stopped"; }, 2);
    EXPECT_TRUE(stopped) << current().value("link").toString().toStdString();
    const QJsonObject atStop = current();
    EXPECT_TRUE(atStop.value("time").isString()) << "the last poll's time";
    const size_t statesAtStop = subscriber.count("stops/state");

    clickRun();  // Run again
    ASSERT_TRUE(eventually([&] {
        return subscriber.on("stops/status").back().payload == "online" &&
               subscriber.count("stops/state") >= statesAtStop + 2;
    })) << subscriber.on("stops/status").back().payload;
    ASSERT_TRUE(eventually([&] {
        const QJsonObject now = current();
        return now.value("link").toString() == "up" &&
               now.value("time").toString() != atStop.value("time").toString();
    }));
}

// The program's own End (a save that fails, its message answered Cancel) stops the station
// before the program goes: the archive's open interval is written, MQTT's last word is
// "offline", the device's lock file is gone, and the exit status is 0.
TEST_F(DesktopStationProgram, TheEndAfterAFailedSaveWritesTheOpenIntervalAndSaysOffline) {
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    if (::access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "no sqlite3";
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());
    const std::string archive = (folder.path() / "A.sqlite").string();
    Child nimbrel =
        program({"--mqtt", broker.address(), "--mqtt-topic", "ending", "--mqtt-interval", "0",
                 "--mqtt-node", "deskprog", "--archive", archive, "--archive-interval", "3600"});
    clickRun();
    expectPublishing(subscriber, "ending");
    const std::string lockFile = deviceLockFile(pty);
    if (!lockFile.empty()) {
        EXPECT_TRUE(std::filesystem::exists(lockFile)) << lockFile;
    }

    // The settings file can no longer be written: it leads into a folder that is not there.
    const auto settings = folder.path() / SettingsFileName;
    std::filesystem::remove(settings);
    std::filesystem::create_symlink("gone/NimbrelSettings.txt", settings);
    const std::string window = shell("xdotool search --onlyvisible --name "
                                     "'^VOK HALVORA V1\\.0 27JUN03$' | head -1");
    ASSERT_FALSE(window.empty());
    auto clickChangeSettings = [&] {
        shell("xdotool windowactivate --sync " + window +
              " >/dev/null 2>&1; xdotool mousemove --window " + window + " 300 426 click 1");
    };
    clickChangeSettings();  // the settings mode: polling stops, the station says "offline"
    ASSERT_TRUE(
        eventually([&] { return subscriber.on("ending/status").back().payload == "offline"; }));
    const size_t statusesBefore = subscriber.count("ending/status");
    clickChangeSettings();  // Save New Settings: its failure's message, answered Cancel
    const std::string box = shell("timeout 30 xdotool search --sync --onlyvisible --name "
                                  "'^Nimbrel$' | head -1");
    ASSERT_FALSE(box.empty()) << "no message of the failed save";
    shell("xdotool windowactivate --sync " + box + " >/dev/null 2>&1; xdotool key Escape");
    // The program ends by itself; one that does not is killed (a failing test, not a measure).
    int status = 0;
    pid_t ended = 0;
    eventually([&] { return (ended = ::waitpid(nimbrel.pid, &status, WNOHANG)) != 0; }, 60);
    if (ended == 0) {
        ::kill(nimbrel.pid, SIGKILL);
        ::waitpid(nimbrel.pid, &status, 0);
    }
    nimbrel.pid = -1;
    ASSERT_NE(ended, 0) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(shell("/usr/bin/sqlite3 " + archive + " 'SELECT count(*) FROM archive'"), "1");
    ASSERT_TRUE(eventually([&] { return subscriber.count("ending/status") > statusesBefore; }));
    EXPECT_EQ(subscriber.on("ending/status").back().payload, "offline");
    if (!lockFile.empty()) {
        EXPECT_FALSE(std::filesystem::exists(lockFile)) << lockFile;
    }
}

TEST_F(DesktopStationProgram, DesktopPublishesFromItsStationFileAlone) {
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());
    test::writeFile((folder.path() / StationFileName).string(),
                    "# the station of the desk\n[mqtt]\nhost = " + broker.address() +
                        "\ntopic = fromfile\ninterval = 0  # every poll\nnode = deskprog\n");
    Child nimbrel = program({});
    clickRun();
    expectPublishing(subscriber, "fromfile");
}

TEST_F(DesktopStationProgram, DesktopNamesABadStationFileWithItsLineAndStillStarts) {
    test::writeFile((folder.path() / StationFileName).string(),
                    "[mqtt]\nhost = 127.0.0.1\ncolour = blue\n");
    Child nimbrel = program({});
    ASSERT_TRUE(nimbrel.errorShows("line 3", 30)) << nimbrel.errSoFar;
    EXPECT_NE(nimbrel.errSoFar.find((folder.path() / StationFileName).string() + ": line 3"),
              std::string::npos)
        << nimbrel.errSoFar;
    EXPECT_NE(nimbrel.errSoFar.find("colour"), std::string::npos) << nimbrel.errSoFar;
    // The program is up: its main window is there.
    EXPECT_FALSE(shell("timeout 20 xdotool search --sync --onlyvisible --name "
                       "'^VOK HALVORA V1\\.0 27JUN03$' | head -1")
                     .empty());
}

}  // namespace
}  // namespace nimbrel
