// MQTT publishing: the state message and the discovery configs as JSON, and end to end with
// Debian's mosquitto on a free port of 127.0.0.1: nimbrel-tools record --mqtt on nimbrel-unit-sim
// over a pseudo-terminal, the broker killed and restarted, wrong credentials, the password kept
// out of the arguments and the output.
#include "logdata/logdata_fixtures.h"
#include "service/mqtt_publisher.h"
#include "service/option_values.h"
#include "service/station_service.h"
#include "station/live_display.h"
#include "station/readings.h"
#include "station/unit_link.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/ld_replay.h"
#include "support/mqtt_broker.h"
#include "tools/tool_program.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace nimbrel {
namespace {

using test::Child;
using test::crlfLines;
using test::eventually;
using test::readFile;

// The macro has to be defined by the build; nimbrel-tools and nimbrel-unit-sim are looked for
// directly in this folder, and the end to end tests skip when either is not there to execute.
const std::string BuildDir = NIMBREL_BUILD_DIR;

// Both checks are EXPECTs, so broken JSON marks the test as failed but still returns, as an empty
// object. The caller runs on, and its own checks on the missing keys then fail as well.
QJsonObject parse(const std::string& json) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

// A missing key and a value that is no string both come back as "". Comparing with a non-empty
// text therefore fails cleanly, but a check that a key is absent has to use contains() instead.
std::string text(const QJsonObject& o, const char* key) {
    return o.value(key).toString().toStdString();
}

TEST(MqttState, CarriesTheDisplayTextsAsNumbersNamedAsTheExportColumns) {
    LiveDisplay d;
    d.HumidQty = "68%";
    d.SoilQty = "56%";
    d.LightQty = "0%";
    d.WaterQty = "Full";  // no number: null
    d.TempQtyC0 = "-2.5C";
    d.TempQtyF0 = "27.5F";
    d.BaromQty = "992mB";
    d.WindQtyK0 = "6.1";
    d.WindQtyM0 = "3.8";
    d.Degrees = "256";
    d.ForceW = "2";
    d.TempQtyC1 = "-4.0C";
    d.TempQtyF1 = "24.8F";
    d.Picture1Visible = true;
    // The offset behind the time depends on the time zone of the machine running the test, so the
    // pattern below fixes the date and time and takes the offset by its shape alone.
    const std::string json = stateJson(d, {2003, 7, 5, 14, 30, 59});
    QJsonObject o = parse(json);
    EXPECT_TRUE(
        std::regex_match(text(o, "time"), std::regex(R"(2003-07-05T14:30:59[+-]\d\d:\d\d)")))
        << json;
    // The expected numbers are the display texts without their units: "68%" becomes 68, "-2.5C"
    // becomes -2.5, and the visible Picture1 becomes 1. water_pct is left out because it is
    // checked for null further down.
    struct Case {
        const char* key;
        double value;
    } cases[] = {{"humidity_pct", 68},    {"soil_pct", 56},        {"light_pct", 0},
                 {"temperature_c", -2.5}, {"temperature_f", 27.5}, {"pressure_mb", 992},
                 {"wind_kph", 6.1},       {"wind_mph", 3.8},       {"wind_direction_deg", 256},
                 {"beaufort", 2},         {"chill_c", -4.0},       {"chill_f", 24.8},
                 {"rain_flag", 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(o.value(c.key).isDouble()) << c.key << " in " << json;
        EXPECT_DOUBLE_EQ(o.value(c.key).toDouble(), c.value) << c.key;
    }
    // Qt tells null from undefined, and value() gives undefined for a missing key. This check
    // therefore demands that water_pct is in the message with an explicit null.
    EXPECT_TRUE(o.value("water_pct").isNull()) << json;
    // The names and their order are the export's.
    std::string order = "time";
    for (const ReadingColumn& c : ReadingColumns)
        order += std::string(",") + c.name;
    std::string seen;
    // The order has to be read from the raw text, since QJsonObject keeps its keys sorted and not
    // as they were written. The pattern takes lower case letters and underscores only, so a column
    // name with a digit would be passed over and the comparison would fail.
    const std::regex key("\"([a-z_]+)\":");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), key);
         it != std::sregex_iterator(); ++it)
        seen += (seen.empty() ? "" : ",") + (*it)[1].str();
    EXPECT_EQ(seen, order);
    d.Picture1Visible = false;
    EXPECT_EQ(parse(stateJson(d, {})).value("rain_flag").toDouble(), 0.0);
}

// Home Assistant's rules for a discovery config of today: a default_entity_id of the entity's
// domain (object_id stops working in 2026.4), the wind direction an angle with its own state
// class, the imperial duplicates only when asked, the topics under nimbrel/NODE.
TEST(MqttDiscovery, ConfigsFollowHomeAssistantsRulesOfToday) {
    struct Case {
        const char* name;
        bool imperial;
        const char* topic;
        const char* prefix;  // of state and availability topics
    } cases[] = {{"metric, default topic", false, "", "nimbrel/pi_local"},
                 {"imperial, own topic", true, "garden/station", "garden/station"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MqttOptions options;
        options.topic = k.topic;
        // The dot is deliberate: topics and ids are expected with "pi_local", so the node name has
        // to be rewritten before it goes into either of them.
        options.node = "pi.local";
        options.imperial = k.imperial;
        auto configs = discoveryConfigs(options);
        std::map<std::string, QJsonObject> byColumn;
        std::set<std::string> uniqueIds;
        // Group 1 is the domain and group 2 the column. regex_match has to cover the whole topic,
        // so another domain, an unchanged "pi.local" or an extra level fails.
        const std::regex topic(R"(homeassistant/(sensor|binary_sensor)/pi_local/([a-z_]+)/config)");
        for (const MqttMessage& m : configs) {
            SCOPED_TRACE(m.topic);
            std::smatch t;
            ASSERT_TRUE(std::regex_match(m.topic, t, topic));
            const std::string domain = t[1], column = t[2];
            QJsonObject c = parse(m.payload);
            // A second config for the same column would silently replace the first one here; the
            // comparison of uniqueIds with the number of configs after the loop is what catches
            // it.
            byColumn[column] = c;
            EXPECT_FALSE(text(c, "name").empty());
            EXPECT_FALSE(c.contains("object_id"));
            EXPECT_EQ(text(c, "default_entity_id"), domain + ".nimbrel_pi_local_" + column);
            EXPECT_EQ(text(c, "unique_id"), "pi_local_" + column);
            uniqueIds.insert(text(c, "unique_id"));
            EXPECT_EQ(text(c, "state_topic"), std::string(k.prefix) + "/state");
            // The space after the column is part of the search, so that the template must name
            // this column in full and not a longer name that merely begins with it.
            EXPECT_NE(text(c, "value_template").find("value_json." + column + " "),
                      std::string::npos);
            EXPECT_EQ(text(c, "availability_topic"), std::string(k.prefix) + "/status");
            // Comparing the two conditions checks both directions at once: rain_flag must be a
            // binary_sensor, and no other column may be one.
            EXPECT_EQ(domain == "binary_sensor", column == "rain_flag");
            if (domain == "sensor") {
                EXPECT_EQ(text(c, "state_class"),
                          column == "wind_direction_deg" ? "measurement_angle" : "measurement");
            }
            // Home Assistant groups entities into one device by the identifiers, so every config
            // has to carry the same one. A missing device or list ends as "" here and fails the
            // comparison.
            QJsonObject device = c.value("device").toObject();
            EXPECT_EQ(device.value("identifiers").toArray().at(0).toString().toStdString(),
                      "nimbrel_pi_local");
        }
        EXPECT_EQ(uniqueIds.size(), configs.size());
        // Every column of the export, the imperial ones only when asked.
        for (const ReadingColumn& c : ReadingColumns) {
            const std::string column = c.name;
            const bool imperial =
                column == "temperature_f" || column == "wind_mph" || column == "chill_f";
            // The condition reads as (!imperial || k.imperial) ? 1 : 0. In the metric case
            // temperature_f expects 0 and humidity_pct 1; in the imperial case both expect 1.
            EXPECT_EQ(byColumn.count(column), !imperial || k.imperial ? 1u : 0u) << column;
        }
        // The loop above would not notice a config for a column the export lacks; the total does.
        // The 14 columns less temperature_f, wind_mph and chill_f leave 11.
        EXPECT_EQ(byColumn.size(), k.imperial ? 14u : 11u);
        // operator[] adds an empty object for a column that is absent, so this helper may only be
        // used after the counts above have been checked. The text is then "" and the comparison
        // fails.
        auto value = [&](const char* column, const char* key) {
            return text(byColumn[column], key);
        };
        EXPECT_EQ(value("wind_direction_deg", "device_class"), "wind_direction");
        EXPECT_EQ(value("wind_direction_deg", "unit_of_measurement"), "°");
        EXPECT_EQ(value("temperature_c", "unit_of_measurement"), "°C");
        EXPECT_EQ(value("temperature_c", "device_class"), "temperature");
        EXPECT_EQ(value("chill_c", "unit_of_measurement"), "°C");
        EXPECT_EQ(value("pressure_mb", "device_class"), "pressure");
        EXPECT_EQ(value("pressure_mb", "unit_of_measurement"), "mbar");
        EXPECT_EQ(value("wind_kph", "unit_of_measurement"), "km/h");
        EXPECT_EQ(value("wind_kph", "device_class"), "wind_speed");
        EXPECT_EQ(value("rain_flag", "device_class"), "moisture");
        EXPECT_FALSE(byColumn["rain_flag"].contains("state_class"));
        EXPECT_FALSE(byColumn["beaufort"].contains("unit_of_measurement"));
        EXPECT_FALSE(byColumn["light_pct"].contains("device_class"));  // no class takes a %
        if (k.imperial) {
            EXPECT_EQ(value("wind_mph", "unit_of_measurement"), "mph");
            EXPECT_EQ(value("chill_f", "unit_of_measurement"), "°F");
        }
    }
    // Two stations on one broker keep apart by default.
    MqttOptions a, b;
    // Neither station sets a topic, so the node is the only thing that can keep their messages
    // apart.
    a.node = "north";
    b.node = "south";
    EXPECT_EQ(mqttTopic(a), "nimbrel/north");
    EXPECT_EQ(mqttTopic(b), "nimbrel/south");
}

TEST(MqttAddress, HostAndPort) {
    // The refused texts each break one rule: an IPv6 address without brackets, an empty host, an
    // empty port, a port of 0 or above 65535, letters after the number, a sign before it, and text
    // after the closing bracket that is no port.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {{"broker", true, "broker", 1883},
                 {"broker:1884", true, "broker", 1884},
                 {"10.0.0.2:65535", true, "10.0.0.2", 65535},
                 {"[::1]:1883", true, "::1", 1883},
                 {"[::1]", true, "::1", 1883},
                 {"::1", false, "", 0},
                 {":1883", false, "", 0},
                 {"broker:", false, "", 0},
                 {"broker:0", false, "", 0},
                 {"broker:70000", false, "", 0},
                 {"broker:12x", false, "", 0},
                 {"broker:+12", false, "", 0},
                 {"[::1]x", false, "", 0}};
    for (const Case& c : cases) {
        std::string host;
        // The port goes in as 1883, and "broker" and "[::1]" name none, so they are expected to
        // come out with 1883. It is set anew for each case so that no port carries over from the
        // one before.
        int port = 1883;
        bool ok = true;
        try {
            // Only UsageError counts as a refusal; an exception of another type is not caught here
            // and fails the test. The message has to begin with the option's name so that the user
            // sees which argument was wrong.
            hostPortOption("--mqtt", c.text, host, port);
        } catch (const UsageError& e) {
            ok = false;
            EXPECT_TRUE(std::string(e.what()).starts_with("--mqtt")) << e.what();
        }
        EXPECT_EQ(ok, c.ok) << c.text;
        // Host and port are compared for accepted texts only, so nothing is promised about what a
        // refused text leaves in them.
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

// --- End to end ---------------------------------------------------------------------------------

// The state message without its time.
// The measured readings of a state message, without its time and the derived readings after
// them (which need the polls before: the replay of the display alone has none).
std::string withoutTime(const std::string& json) {
    // The cut begins at the comma before humidity_pct, so the result, such as
    // ,"humidity_pct":68,...}, is no JSON and serves only for comparing. If humidity_pct is
    // missing, substr throws std::out_of_range.
    const size_t from = json.find(",\"humidity_pct\"");
    const size_t derived = json.find(",\"dew_point_c\"");
    if (derived == std::string::npos) return json.substr(from);
    // The cut takes the object's closing brace away with the derived readings. It is put back so
    // that the text equals that of a message which never had any.
    return json.substr(from, derived - from) + "}";
}

// Each test gets its own simulator, pseudo-terminal and scratch folder. The tool records from the
// terminal into the folder, and the tests compare what the broker delivered with the LD file found
// there. The folder is declared before the simulator and is therefore destroyed after it.
class MqttEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests may count on a started
        // simulator.
        if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0 ||
            ::access((BuildDir + "/nimbrel-unit-sim").c_str(), X_OK) != 0)
            GTEST_SKIP() << "programs not built";
        sim = Child::start({BuildDir + "/nimbrel-unit-sim", "--seed", "11"});
        // The simulator's first line is the path of its terminal. Reading it also waits until the
        // terminal exists, which record() needs for --com2.
        pty = sim.readLine();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    }
    // The fixed node name gives the topics under nimbrel/testnode that the tests wait for. All
    // children of one test share the terminal and the folder, so a test finishes one recording
    // before it starts the next.
    Child record(const std::string& broker, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {BuildDir + "/nimbrel-tools",
                                         "record",
                                         "--com2",
                                         pty,
                                         "--folder",
                                         folder.path().string(),
                                         "--mqtt",
                                         broker,
                                         "--mqtt-interval",
                                         "1",
                                         "--mqtt-node",
                                         "testnode"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Child::start(args);
    }
    // The folder is listed in no particular order and the first match wins, so this suits a folder
    // with a single LD file. Before the tool has created it the result is empty, which callers
    // that poll have to test for.
    std::string ldFile() {
        for (auto& e : std::filesystem::directory_iterator(folder.path()))
            if (e.path().filename().string().rfind("NimbrelLD ", 0) == 0) return e.path().string();
        return {};
    }
    // The display of every recorded poll (free run records each), as the state message carries
    // it: the frames of the LD file through the live display from fresh rings.
    std::vector<std::string> displaysOf(const std::string& ld) {
        std::vector<std::string> states;
        test::replayLdFile(ld, [&](const LiveDisplay& display) {
            // The empty time does not matter, since withoutTime cuts it off again.
            states.push_back(withoutTime(stateJson(display, {})));
        });
        return states;
    }
    test::ScratchFolder folder;
    Child sim;
    std::string pty;
};

TEST_F(MqttEndToEnd, ConfigsRetainedStatesOfTheDisplayAndTheStatusAcrossABrokerRestart) {
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    // Subscribing before the tool starts lets this client see the states as they are published,
    // and not only what the broker has retained.
    auto subscriber = std::make_unique<test::Subscriber>(broker.port());
    Child tool = record(broker.address());
    ASSERT_TRUE(eventually([&] { return subscriber->count("nimbrel/testnode/state") >= 3; }))
        << subscriber->messages().size();

    // The discovery configs: one per reading, retained as a late subscriber sees them.
    test::Subscriber late(broker.port());
    // The metric set has 11 configs, and rain_flag goes out under binary_sensor, which leaves 10
    // under this prefix.
    ASSERT_TRUE(eventually([&] { return late.count("homeassistant/sensor/testnode/") >= 10; }));
    for (const test::Received& m : late.messages()) {
        // This client also receives the status and state messages, which are no configs.
        if (m.topic.rfind("homeassistant/", 0) != 0) continue;
        EXPECT_TRUE(m.retained) << m.topic;
        QJsonObject c = parse(m.payload);
        for (const char* key : {"name", "unique_id", "default_entity_id", "state_topic",
                                "value_template", "availability_topic"})
            EXPECT_TRUE(c.contains(key)) << key << " in " << m.topic;
        EXPECT_TRUE(c.value("device").isObject());
    }
    ASSERT_EQ(late.on("nimbrel/testnode/status").size(), 1u);
    EXPECT_EQ(late.on("nimbrel/testnode/status")[0].payload, "online");
    EXPECT_TRUE(late.on("nimbrel/testnode/status")[0].retained);

    // The broker goes away and comes back: the configs and the states come again.
    std::vector<test::Received> states = subscriber->on("nimbrel/testnode/state");
    broker.kill();
    // Without this wait the broker could be back before the tool had noticed anything, and the
    // test would not cover the reconnection.
    ASSERT_TRUE(tool.errorShows("lost")) << tool.errSoFar;  // the tool has seen it go
    ASSERT_TRUE(broker.start());
    auto after = std::make_unique<test::Subscriber>(broker.port());
    EXPECT_TRUE(eventually([&] {
        return after->count("homeassistant/sensor/testnode/") >= 10 &&
               after->count("nimbrel/testnode/state") >= 2;
    })) << after->messages().size();

    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    // The retained "online" may arrive first, so the last status is the one that counts, and it
    // has to turn to "offline" after the orderly stop.
    EXPECT_TRUE(eventually([&] {
        auto s = after->on("nimbrel/testnode/status");
        return !s.empty() && s.back().payload == "offline";
    }));

    // Every state is the display of a poll whose frame the LD file holds, in order.
    const std::string ld = ldFile();
    // The LD file is read only after the tool has ended, so that it holds every poll a state could
    // come from.
    const auto displays = displaysOf(ld);
    for (const auto& m : after->on("nimbrel/testnode/state"))
        states.push_back(m);
    size_t next = 0;
    for (const test::Received& m : states) {
        parse(m.payload);
        const std::string values = withoutTime(m.payload);
        // The search only moves forward, which is what proves the order. With displays A, A, B, C
        // and states A, C it stops at 0 and then at 3. Polls without a message are passed over,
        // and a state that matches nothing runs to the end and fails below. Equal states in a row
        // may match the same poll.
        while (next < displays.size() && displays[next] != values)
            ++next;
        ASSERT_LT(next, displays.size()) << "no recorded poll shows " << m.payload;
    }
    // The LD file has no gap while the broker was away: a line every poll, none over a second
    // after the one before.
    auto lines = crlfLines(readFile(ld));
    int previous = -1;
    // The first four lines and the last element are left out. The time is taken from the end of
    // the line as hh:mm:ss, so 14:30:59 gives 50400 + 1800 + 59 = 52259. Over midnight the
    // difference turns negative and still passes.
    for (size_t i = 4; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        const int seconds = std::stoi(l.substr(l.size() - 8, 2)) * 3600 +
                            std::stoi(l.substr(l.size() - 5, 2)) * 60 +
                            std::stoi(l.substr(l.size() - 2, 2));
        if (previous >= 0) {
            EXPECT_LE(seconds - previous, 1) << l;
        }
        previous = seconds;
    }
}

TEST_F(MqttEndToEnd, ABrokerThatComesUpLaterGetsTheConfigsAndTheStates) {
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    Child tool = record(broker.address());
    // The broker may start only after this message; otherwise the tool might connect at its first
    // attempt and the test would show nothing.
    ASSERT_TRUE(tool.errorShows("yet")) << tool.errSoFar;  // recording while nobody listens
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());
    EXPECT_TRUE(eventually([&] {
        return subscriber.count("homeassistant/sensor/testnode/") >= 10 &&
               subscriber.count("nimbrel/testnode/state") >= 1;
    }));
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    // errorShows has already read part of the error output into errSoFar, so the two parts are
    // joined before lines are counted. Two lines are expected in all, however often the tool tried
    // in between.
    err = tool.errSoFar + err;
    EXPECT_NE(err.find("mqtt: connected to " + broker.address()), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// The addresses of localhost in the resolver's order, as numbers.
std::vector<std::string> localhostAddresses() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list every address once per type, and the caller's
    // count of at least two would be met by a single address.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    // A failed lookup gives an empty list, which makes the caller skip its test and not fail it.
    if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Debian's /etc/hosts names ::1 before 127.0.0.1 for localhost; the broker listens on
// 127.0.0.1 alone, so ::1 refuses and the name's next address has to be tried.
TEST_F(MqttEndToEnd, ANameWhoseFirstAddressRefusesIsTriedAtItsOtherAddresses) {
    const std::vector<std::string> addresses = localhostAddresses();
    if (addresses.size() < 2 || addresses.front() == "127.0.0.1" ||
        std::find(addresses.begin(), addresses.end(), "127.0.0.1") == addresses.end())
        GTEST_SKIP() << "localhost does not name another address before 127.0.0.1 here";
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());
    Child tool = record("localhost:" + std::to_string(broker.port()));
    EXPECT_TRUE(eventually([&] {
        return subscriber.count("homeassistant/sensor/testnode/") >= 10 &&
               subscriber.count("nimbrel/testnode/state") >= 1;
    })) << tool.errSoFar;
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    err = tool.errSoFar + err;
    // A refusal at one of several addresses is not to be reported as a missing broker while
    // another address still answers.
    EXPECT_EQ(err.find("no broker"), std::string::npos) << err;
}

// A certificate authority and a broker certificate for 127.0.0.1, made with openssl.
bool makeCertificates(const std::filesystem::path& dir, const std::string& name) {
    const std::string d = dir.string() + "/" + name;
    std::ofstream(d + ".ext") << "subjectAltName=IP:127.0.0.1\n";
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        return Child::start(args).wait() == 0;
    };
    // The steps depend on each other and stop at the first failure: a self-signed CA, a key with a
    // signing request, then the certificate signed by that CA. -nodes leaves the keys without a
    // passphrase, so that nothing waits for input.
    return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                "/CN=Nimbrel test CA " + name, "-keyout", d + "-ca.key", "-out", d + "-ca.crt"}) &&
           run({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                d + ".key", "-out", d + ".csr"}) &&
           run({"x509", "-req", "-in", d + ".csr", "-CA", d + "-ca.crt", "-CAkey", d + "-ca.key",
                "-CAcreateserial", "-days", "1", "-extfile", d + ".ext", "-out", d + ".crt"});
}

TEST_F(MqttEndToEnd, TlsWithTheBrokersCaAndARefusalWithAnotherOne) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl";
    ASSERT_TRUE(makeCertificates(folder.path(), "broker"));
    ASSERT_TRUE(makeCertificates(folder.path(), "stranger"));
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    // The listener is added before the start, and its port is kept apart from broker.port(), which
    // stays the plain one.
    const int tls =
        broker.addTlsListener(folder.path() / "broker-ca.crt", folder.path() / "broker.crt",
                              folder.path() / "broker.key");
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());  // on the plain listener of the same broker
    const std::string address = "127.0.0.1:" + std::to_string(tls);
    Child good = record(address, {"--mqtt-cafile", (folder.path() / "broker-ca.crt").string()});
    EXPECT_TRUE(eventually([&] { return subscriber.count("nimbrel/testnode/state") >= 1; }));
    ::kill(good.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(good.finish(out, err), 0) << err;
    // A connection that succeeds at the first attempt leaves the error output empty; "connected
    // to" is expected only in the test where the broker was missing at first.
    EXPECT_EQ(err, "");

    // A CA that did not sign the broker's certificate: no connection, one line, recording on.
    Child wrong = record(
        address, {"--mqtt-cafile", (folder.path() / "stranger-ca.crt").string(), "--seconds", "3"});
    ASSERT_EQ(wrong.finish(out, err), 0) << err;
    // The run lasts three seconds with an interval of one, and still the failure may be written
    // only once.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
    EXPECT_NE(out.find("NimbrelLP "), std::string::npos);
}

TEST_F(MqttEndToEnd, WrongCredentialsAreReportedOnceAndThePasswordShowsNowhere) {
    test::Broker broker(folder.path(), {"station:right-secret"});
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    // The value occurs nowhere else in the arguments or the output, so finding it there can only
    // mean that the password got out.
    const std::string secret = "wrong-s3cret-value";
    ::setenv(MqttPasswordVariable, secret.c_str(), 1);
    // The child receives its environment when it starts, so the variable is set just before and
    // removed straight after, and processes started later do not inherit it.
    Child tool = record(broker.address(), {"--mqtt-user", "station"});
    ::unsetenv(MqttPasswordVariable);
    ASSERT_TRUE(eventually([&] {
        const std::string ld = ldFile();
        return !ld.empty() && crlfLines(readFile(ld)).size() > 60;  // the recording goes on
    }));
    // /proc shows the arguments only while the process lives, so this is read before the SIGTERM.
    const std::string cmdline = readFile("/proc/" + std::to_string(tool.pid) + "/cmdline");
    EXPECT_EQ(cmdline.find(secret), std::string::npos);
    // This is the counter-check: an unreadable, empty cmdline would pass the line above, but it
    // would not contain the user name.
    EXPECT_NE(cmdline.find("station"), std::string::npos);
    ASSERT_TRUE(tool.errorShows("refused")) << tool.errSoFar;
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    err = tool.errSoFar + err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("refused"), std::string::npos) << err;
    EXPECT_EQ(err.find(secret), std::string::npos);
    EXPECT_EQ(out.find(secret), std::string::npos);

    // The right password from the environment is taken.
    ::setenv(MqttPasswordVariable, "right-secret", 1);
    Child good = record(broker.address(), {"--mqtt-user", "station", "--seconds", "2"});
    ::unsetenv(MqttPasswordVariable);
    ASSERT_EQ(good.finish(out, err), 0) << err;
    EXPECT_EQ(err, "");
}

// A broker that takes the TCP connection and never answers it is said as such within a few
// seconds, never as a broker that was lost; a missing CA file is said as a missing file.
TEST_F(MqttEndToEnd, ASilentBrokerIsNotAnsweringAndAMissingCaFileIsMissing) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, so the kernel picks a free one; getsockname below writes it
    // back into addr, from which the addresses are built.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);  // the kernel takes the connections; nobody answers
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string silent = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    Child tool = record(silent);
    EXPECT_TRUE(tool.errorShows("is not answering", 20)) << tool.errSoFar;
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    EXPECT_EQ(tool.finish(out, err), 0) << err;
    err = tool.errSoFar + err;
    EXPECT_NE(err.find("mqtt: the broker at " + silent + " is not answering"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("lost"), std::string::npos) << err;
    ::close(listener);

    const std::string missing = folder.path().string() + "/no-such-ca.pem";
    Child withCa = record(silent, {"--mqtt-cafile", missing, "--seconds", "1"});
    // A missing CA file is an error of the command line and ends the program with 2, whereas a
    // broker that cannot be reached leaves the recording running and the exit code at 0.
    EXPECT_EQ(withCa.finish(out, err), 2);
    EXPECT_NE(err.find("the CA file " + missing + " does not exist"), std::string::npos) << err;
    // This is the wording of the MQTT library, which would tell the user nothing about the file.
    EXPECT_EQ(err.find("Invalid function arguments"), std::string::npos) << err;

    // An IPv6 address is taken as one, and said in its brackets.
    Child v6 = record("[::1]:" + std::to_string(ntohs(addr.sin_port)), {"--seconds", "1"});
    // The listener was on IPv4 and is closed by now, so the port serves only as a number at which
    // nobody is expected on ::1.
    EXPECT_EQ(v6.finish(out, err), 0) << err;
    EXPECT_NE(err.find("mqtt: no broker at [::1]:" + std::to_string(ntohs(addr.sin_port))),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace nimbrel
