// The desktop program as a station: while its windows poll, the station's services hear every
// poll, with the values the windows show. Offscreen with Debian's mosquitto on a free loopback
// port, then the program itself under a real X server with a window manager.
#include "logdata/logdata_fixtures.h"
#include "platform/clock.h"
#include "program/program.h"
#include "service/station_file.h"
#include "service/station_setup.h"
#include "shell/program_windows_ui.h"
#include "station/readings.h"
#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/http_client.h"
#include "support/mqtt_broker.h"
#include "support/scripted_dialogs.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace nimbrel {
namespace {

using test::Child;

template <class F> bool eventually(F done, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

QJsonObject parse(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// The simulated unit in the process, on the fake clock.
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
    SimulatedPort port(clock);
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

// --- The program itself, under a real X server ------------------------------------------------

bool haveDesktop() {
    return std::getenv("DISPLAY") && ::access("/usr/bin/xdotool", X_OK) == 0 &&
           ::access((std::string(NIMBREL_BUILD_DIR) + "/nimbrel").c_str(), X_OK) == 0 &&
           ::access((std::string(NIMBREL_BUILD_DIR) + "/nimbrel-unit-sim").c_str(), X_OK) == 0;
}

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f))
            out += buf;
        ::pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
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
