// The alarms end to end: NimbrelStation.conf with an MQTT broker (Debian's mosquitto on a free
// loopback port), the web page and a frost rule; the simulated unit's frames through the poller.
// The polls that fill the averaging rings are not judged; the temperature falling below the
// level gives the discovery config, "ON", /api/alarms and /metrics saying the same, and the
// command told; rising past the clear level gives "OFF".
#include "logdata/logdata_fixtures.h"
#include "program/program.h"
#include "service/alarm_board.h"
#include "service/station.h"
#include "service/station_file.h"
#include "service/station_setup.h"
#include "support/captured_stream.h"
#include "support/eventually.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/http_client.h"
#include "support/mqtt_broker.h"
#include "support/scripted_dialogs.h"
#include "unitsim/simulated_unit.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <sys/stat.h>

namespace nimbrel {
namespace {

using test::eventually;
using test::readFile;
using test::streamText;
using test::writeFile;

class AlarmEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!broker.available()) GTEST_SKIP() << "no mosquitto";
        ASSERT_TRUE(broker.start());
        port.base = program.link.PortBase;
    }
    // One frame of the unit at `celsius` through the poller, as a poll of the window makes it.
    void poll(double celsius) {
        unitsim::Weather w;
        w.celsius = celsius;
        const auto frame = unitsim::SimulatedUnit::frameBytes(unitsim::rawFromWeather(w));
        port.queueFrame(std::vector<std::uint8_t>(frame.begin(), frame.end()));
        ASSERT_TRUE(program.poller.poll(true));
        programClock.advance(1);
    }
    std::vector<std::string> payloads(test::Subscriber& s, const std::string& topic) {
        std::vector<std::string> out;
        for (const test::Received& m : s.on(topic))
            out.push_back(m.payload);
        return out;
    }

    test::ScratchFolder folder;
    test::Broker broker{folder.path()};
    FakeClock programClock;
    test::FakePortIo port{programClock};
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program program{Platform{port, programClock, dialogs, editor, DeviceBinding{}}};
    RealClock stationClock;
};

TEST_F(AlarmEndToEnd, AThresholdPassedGivesTheConfigOnThenOffAndTheWebAgrees) {
    const std::string dir = folder.path().string();
    writeFile("tell", "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$NIMBREL_STATE\" \"$NIMBREL_READING\" "
                      "\"$NIMBREL_VALUE\" \"$*\" >> told.txt\n");
    ::chmod("tell", 0755);
    writeFile(StationFileName, "[mqtt]\nhost = " + broker.address() +
                                   "\nnode = testnode\n"
                                   "[http]\nlisten = 0\n"
                                   "[alarm frost]\nreading = temperature_c\nbelow = 15\n"
                                   "clear = 18\ncommand = tell\nargs = \"frost; now\" x\n"
                                   "[alarm silent]\nwhen = link-down\nfor = 60\n");
    // A station stopped while the frost was on left its topic "ON".
    {
        test::Subscriber stale(broker.port());
        mosquitto* m = mosquitto_new(nullptr, true, nullptr);
        ASSERT_EQ(mosquitto_connect(m, "127.0.0.1", broker.port(), 10), MOSQ_ERR_SUCCESS);
        mosquitto_publish(m, nullptr, "nimbrel/testnode/alarm/frost", 2, "ON", 1, true);
        mosquitto_loop(m, 500, 1);
        ASSERT_TRUE(eventually([&] { return stale.count("nimbrel/testnode/alarm/frost") == 1; }));
        mosquitto_disconnect(m);
        mosquitto_destroy(m);
    }
    test::Subscriber subscriber(broker.port());
    const std::string frost = "nimbrel/testnode/alarm/frost";
    ASSERT_TRUE(
        eventually([&] { return payloads(subscriber, frost) == std::vector<std::string>{"ON"}; }));

    Station station;
    ASSERT_EQ(configureStation(station, StationFileName, {}), "");
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(startStation(station, program.poller, stationClock, err, dir), "");
    // The web page's port, as the station says it.
    const std::string said = streamText(err);
    const size_t at = said.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << said;
    const int webPort = std::stoi(said.substr(at + 17));

    // Discovery and "OFF" at the start: the alarm is judged afresh.
    const std::string config = "homeassistant/binary_sensor/testnode/alarm_frost/config";
    ASSERT_TRUE(eventually(
        [&] { return !subscriber.on(config).empty() && payloads(subscriber, frost).size() == 2; }));
    EXPECT_EQ(payloads(subscriber, frost).back(), "OFF");
    const QJsonObject c =
        QJsonDocument::fromJson(subscriber.on(config)[0].payload.c_str()).object();
    EXPECT_EQ(c.value("device_class").toString(), "safety");
    EXPECT_EQ(c.value("state_topic").toString().toStdString(), frost);
    EXPECT_EQ(c.value("payload_on").toString(), "ON");
    EXPECT_EQ(c.value("payload_off").toString(), "OFF");
    EXPECT_EQ(c.value("unique_id").toString(), "testnode_alarm_frost");
    EXPECT_EQ(c.value("device").toObject().value("identifiers").toArray()[0].toString(),
              "nimbrel_testnode");
    const std::string silent = "homeassistant/binary_sensor/testnode/alarm_silent/config";
    ASSERT_TRUE(eventually([&] { return !subscriber.on(silent).empty(); }));
    EXPECT_EQ(QJsonDocument::fromJson(subscriber.on(silent)[0].payload.c_str())
                  .object()
                  .value("device_class")
                  .toString(),
              "problem");

    // Warm polls, the first 15 of them filling the rings from zero: none is judged.
    for (int i = 0; i < 30; ++i)
        poll(25);
    // The frost: the averaged temperature falls below 15.
    int cold = 0;
    while (payloads(subscriber, frost).size() < 3 && cold < 40) {
        poll(8);
        ++cold;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(payloads(subscriber, frost), (std::vector<std::string>{"ON", "OFF", "ON"}));
    {
        // Retained, as a subscriber that comes later sees them.
        test::Subscriber late(broker.port());
        ASSERT_TRUE(
            eventually([&] { return !late.on(frost).empty() && !late.on(config).empty(); }));
        EXPECT_TRUE(late.on(frost).back().retained);
        EXPECT_EQ(late.on(frost).back().payload, "ON");
        EXPECT_TRUE(late.on(config).back().retained);
    }
    EXPECT_GT(cold, 1) << "the mean of the ring, not one frame";

    // The web says the same.
    const test::HttpReply alarms = test::httpGet(webPort, "/api/alarms");
    ASSERT_EQ(alarms.status, 200);
    const QJsonObject a = QJsonDocument::fromJson(alarms.body.c_str()).object();
    EXPECT_EQ(a.value("active").toInt(), 1);
    const QJsonArray list = a.value("alarms").toArray();
    ASSERT_EQ(list.size(), 2);
    const QJsonObject f = list[0].toObject();
    EXPECT_EQ(f.value("name").toString(), "frost");
    EXPECT_EQ(f.value("state").toString(), "on");
    EXPECT_LT(f.value("value").toDouble(), 15);
    EXPECT_FALSE(f.value("since").toString().isEmpty());
    EXPECT_EQ(list[1].toObject().value("state").toString(), "off");
    const std::string metrics = test::httpGet(webPort, "/metrics").body;
    EXPECT_NE(metrics.find("nimbrel_alarm_active{alarm=\"frost\"} 1\n"), std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("nimbrel_alarm_active{alarm=\"silent\"} 0\n"), std::string::npos);
    EXPECT_TRUE(findAlarmBoard(station.started())->anyOn());

    // Warm again: off at the clear level.
    int warm = 0;
    while (payloads(subscriber, frost).size() < 4 && warm < 40) {
        poll(25);
        ++warm;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(payloads(subscriber, frost), (std::vector<std::string>{"ON", "OFF", "ON", "OFF"}));
    EXPECT_NE(
        test::httpGet(webPort, "/metrics").body.find("nimbrel_alarm_active{alarm=\"frost\"} 0\n"),
        std::string::npos);

    // The command, told of both, its argument whole.
    auto toldLines = [] {
        const std::string t = readFile("told.txt");
        return std::count(t.begin(), t.end(), '\n');
    };
    ASSERT_TRUE(eventually([&] { return toldLines() == 2; })) << readFile("told.txt");
    const std::string told = readFile("told.txt");
    EXPECT_EQ(told.rfind("on|temperature_c|", 0), 0u) << told;
    EXPECT_NE(told.find("|frost; now x\noff|temperature_c|"), std::string::npos) << told;
    station.stop();
    const std::string lines = streamText(err);
    EXPECT_NE(lines.find("alarm frost: on (temperature_c "), std::string::npos) << lines;
    EXPECT_NE(lines.find("alarm frost: off (temperature_c "), std::string::npos) << lines;
    std::fclose(err);
}

TEST_F(AlarmEndToEnd, ACommandThatHangsOrCannotRunHoldsUpNothingAndEachWayIsSwitched) {
    writeFile("hang", "#!/bin/sh\necho up > up.txt\nexec sleep 1000\n");
    ::chmod("hang", 0755);
    writeFile(StationFileName, "[mqtt]\nhost = " + broker.address() +
                                   "\nnode = testnode\n"
                                   "[alarm hung]\nreading = temperature_c\nbelow = 100\n"
                                   "command = hang\n"
                                   "[alarm missing]\nreading = temperature_c\nbelow = 100\n"
                                   "command = /nonexistent/tell\n"
                                   "[alarm quiet]\nreading = temperature_c\nbelow = 100\n"
                                   "mqtt = no\nweb = no\nnotify = no\n");
    test::Subscriber subscriber(broker.port());
    Station station;
    ASSERT_EQ(configureStation(station, StationFileName, {}), "");
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(startStation(station, program.poller, stationClock, err, folder.path().string()), "");
    for (int i = 0; i < 16; ++i)
        poll(20);
    // The polls go on while the command hangs.
    ASSERT_TRUE(eventually([] { return readFile("up.txt") == "up\n"; }));
    for (int i = 0; i < 20; ++i)
        poll(20);
    // The latest state of each (the broker may have come after the start's "OFF").
    auto last = [&](const std::string& name) {
        const auto p = payloads(subscriber, "nimbrel/testnode/alarm/" + name);
        return p.empty() ? std::string() : p.back();
    };
    ASSERT_TRUE(eventually([&] { return last("missing") == "ON" && last("hung") == "ON"; }));
    ASSERT_TRUE(eventually([&] {
        return streamText(err).find("alarm missing: cannot run /nonexistent/tell: No such file or "
                                    "directory\n") != std::string::npos;
    })) << streamText(err);
    EXPECT_NE(streamText(err).find("alarm missing: on (temperature_c "), std::string::npos)
        << "the alarm still shows elsewhere";
    // The quiet rule: on, and told nowhere.
    EXPECT_EQ(subscriber.count("nimbrel/testnode/alarm/quiet"), 0u);
    EXPECT_EQ(subscriber.count("homeassistant/binary_sensor/testnode/alarm_quiet/"), 0u);
    const std::string json = findAlarmBoard(station.started())->alarmsJson();
    EXPECT_EQ(json.find("quiet"), std::string::npos) << json;
    EXPECT_NE(json.find("\"active\":2"), std::string::npos) << json;
    EXPECT_EQ(streamText(err).find("alarm quiet"), std::string::npos);
    for (const StationMetrics::Entry& e : station.metrics().entries())
        EXPECT_EQ(e.name.find("quiet"), std::string::npos) << e.name;
    station.stop();
    EXPECT_NE(streamText(err).find("hang (on) was ended: the station stopped"), std::string::npos)
        << streamText(err);
    std::fclose(err);
}

TEST_F(AlarmEndToEnd, ABadRuleIsNamedAndTheOthersRun) {
    writeFile(StationFileName, "[mqtt]\nhost = " + broker.address() +
                                   "\nnode = testnode\n"
                                   "[alarm frost]\nreading = temperature\nbelow = 15\n"
                                   "[alarm gale]\nreading = wind_kph\nabove = 60\n");
    test::Subscriber subscriber(broker.port());
    Station station;
    ASSERT_EQ(configureStation(station, StationFileName, {}), "");
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(startStation(station, program.poller, stationClock, err, folder.path().string()), "")
        << "no reason to stop the station";
    const std::string named = std::string(StationFileName) +
                              ": line 5: [alarm frost] reading: no channel \"temperature\"";
    EXPECT_NE(streamText(err).find(named), std::string::npos) << streamText(err);
    EXPECT_EQ(findAlarmBoard(station.started())->problems().rfind(named, 0), 0u);
    ASSERT_TRUE(eventually([&] { return subscriber.count("nimbrel/testnode/alarm/gale") == 1; }));
    EXPECT_EQ(subscriber.count("nimbrel/testnode/alarm/frost"), 0u);
    EXPECT_FALSE(station.listeners().empty()) << "MQTT and the good rule run";
    station.stop();
    std::fclose(err);
}

}  // namespace
}  // namespace nimbrel
