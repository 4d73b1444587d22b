// MQTT publishing: the state message and the discovery configs as JSON, and end to end with
// Debian's mosquitto on a free port of 127.0.0.1: nimbrel-tools record --mqtt on nimbrel-unit-sim
// over a pseudo-terminal, the broker killed and restarted, wrong credentials, the password kept
// out of the arguments and the output.
#include "logdata/logdata_fixtures.h"
#include "service/mqtt_publisher.h"
#include "service/option_values.h"
#include "service/station_service.h"
#include "station/live_display.h"
#include "station/unit_link.h"
#include "support/child_process.h"
#include "support/mqtt_broker.h"
#include "tools/tool_program.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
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
using test::readFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;

QJsonObject parse(const std::string& json) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

std::string text(const QJsonObject& o, const char* key) {
    return o.value(key).toString().toStdString();
}

TEST(MqttState, CarriesTheDisplayTextsAsNumbersWithTheTime) {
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
    const std::string json = stateJson(d, {2003, 7, 5, 14, 30, 59});
    QJsonObject o = parse(json);
    EXPECT_TRUE(
        std::regex_match(text(o, "time"), std::regex(R"(2003-07-05T14:30:59[+-]\d\d:\d\d)")))
        << json;
    struct Case {
        const char* key;
        double value;
    } cases[] = {{"humidity", 68},
                 {"soil", 56},
                 {"light", 0},
                 {"temperature_c", -2.5},
                 {"temperature_f", 27.5},
                 {"pressure", 992},
                 {"wind_speed_kmh", 6.1},
                 {"wind_speed_mph", 3.8},
                 {"wind_direction", 256},
                 {"beaufort", 2},
                 {"chill_c", -4.0},
                 {"chill_f", 24.8}};
    for (const Case& c : cases) {
        ASSERT_TRUE(o.value(c.key).isDouble()) << c.key << " in " << json;
        EXPECT_DOUBLE_EQ(o.value(c.key).toDouble(), c.value) << c.key;
    }
    EXPECT_TRUE(o.value("water").isNull()) << json;
    EXPECT_EQ(o.size(), 14);
}

TEST(MqttDiscovery, OneConfigPerReadingGroupedUnderOneDevice) {
    MqttOptions options;
    options.topic = "garden/station";
    options.node = "pi.local";
    auto configs = discoveryConfigs(options);
    ASSERT_EQ(configs.size(), 13u);
    std::set<std::string> uniqueIds;
    for (const MqttMessage& m : configs) {
        SCOPED_TRACE(m.topic);
        EXPECT_TRUE(std::regex_match(
            m.topic, std::regex(R"(homeassistant/sensor/pi_local/[a-z_]+/config)")));
        QJsonObject c = parse(m.payload);
        const std::string reading = m.topic.substr(30, m.topic.size() - 37);
        EXPECT_FALSE(text(c, "name").empty());
        EXPECT_EQ(text(c, "unique_id"), "pi_local_" + reading);
        uniqueIds.insert(text(c, "unique_id"));
        EXPECT_EQ(text(c, "state_topic"), "garden/station/state");
        EXPECT_EQ(text(c, "value_template"), "{{ value_json." + reading + " }}");
        EXPECT_EQ(text(c, "availability_topic"), "garden/station/status");
        EXPECT_EQ(text(c, "state_class"), "measurement");
        QJsonObject device = c.value("device").toObject();
        EXPECT_EQ(device.value("identifiers").toArray().at(0).toString().toStdString(),
                  "nimbrel_pi_local");
    }
    EXPECT_EQ(uniqueIds.size(), 13u);
    auto config = [&](const std::string& reading) {
        for (const MqttMessage& m : configs)
            if (m.topic == "homeassistant/sensor/pi_local/" + reading + "/config")
                return parse(m.payload);
        return QJsonObject();
    };
    EXPECT_EQ(text(config("temperature_c"), "unit_of_measurement"), "°C");
    EXPECT_EQ(text(config("temperature_c"), "device_class"), "temperature");
    EXPECT_EQ(text(config("pressure"), "device_class"), "pressure");
    EXPECT_EQ(text(config("wind_speed_mph"), "unit_of_measurement"), "mph");
    EXPECT_FALSE(config("beaufort").contains("unit_of_measurement"));
    EXPECT_FALSE(config("light").contains("device_class"));  // no class takes a percentage
}

TEST(MqttAddress, HostAndPort) {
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
        int port = 1883;
        bool ok = true;
        try {
            hostPortOption("--mqtt", c.text, host, port);
        } catch (const UsageError& e) {
            ok = false;
            EXPECT_TRUE(std::string(e.what()).starts_with("--mqtt")) << e.what();
        }
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

// --- End to end ---------------------------------------------------------------------------------

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

template <class F> bool eventually(F done, double seconds = 30) {
    for (const double end = now() + seconds; now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The state message without its time.
std::string withoutTime(const std::string& json) {
    return json.substr(json.find(",\"humidity\""));
}

class MqttEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0 ||
            ::access((BuildDir + "/nimbrel-unit-sim").c_str(), X_OK) != 0)
            GTEST_SKIP() << "programs not built";
        sim = Child::start({BuildDir + "/nimbrel-unit-sim", "--seed", "11"});
        pty = sim.readLine();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    }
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
    std::string ldFile() {
        for (auto& e : std::filesystem::directory_iterator(folder.path()))
            if (e.path().filename().string().rfind("NimbrelLD ", 0) == 0) return e.path().string();
        return {};
    }
    // The display of every recorded poll (free run records each), as the state message carries
    // it: the frames of the LD file through the live display from fresh rings.
    std::vector<std::string> displaysOf(const std::string& ld) {
        ToolProgram tool({});
        Program& p = tool.program;
        LiveDisplay display;
        std::vector<std::string> states;
        auto lines = crlfLines(readFile(ld));
        for (size_t i = 4; i < lines.size(); ++i) {
            if (lines[i].rfind("Recording", 0) == 0) continue;
            std::stringstream in(lines[i]);
            std::string field;
            std::getline(in, field, '\t');  // the count
            for (size_t k = 2; k < 22; k += 2) {
                std::getline(in, field, '\t');
                const int v = std::stoi(field);
                p.station.RawFrame[k] = static_cast<std::uint8_t>(v / 128);
                p.station.RawFrame[k + 1] = static_cast<std::uint8_t>(v % 128);
            }
            decodeFrame(p.station);
            updateLiveDisplay(p.station, p.calibration, p.graph, display, DisplayLimits{}, true);
            states.push_back(withoutTime(stateJson(display, {})));
        }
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
    auto subscriber = std::make_unique<test::Subscriber>(broker.port());
    Child tool = record(broker.address());
    ASSERT_TRUE(eventually([&] { return subscriber->count("nimbrel/state") >= 3; }))
        << subscriber->messages().size();

    // The discovery configs: one per reading, retained as a late subscriber sees them.
    test::Subscriber late(broker.port());
    ASSERT_TRUE(eventually([&] { return late.count("homeassistant/sensor/testnode/") >= 13; }));
    for (const test::Received& m : late.messages()) {
        if (m.topic.rfind("homeassistant/", 0) != 0) continue;
        EXPECT_TRUE(m.retained) << m.topic;
        QJsonObject c = parse(m.payload);
        for (const char* key : {"name", "unique_id", "state_topic", "value_template",
                                "availability_topic", "state_class"})
            EXPECT_TRUE(c.contains(key)) << key << " in " << m.topic;
        EXPECT_TRUE(c.value("device").isObject());
    }
    ASSERT_EQ(late.on("nimbrel/status").size(), 1u);
    EXPECT_EQ(late.on("nimbrel/status")[0].payload, "online");
    EXPECT_TRUE(late.on("nimbrel/status")[0].retained);

    // The broker goes away and comes back: the configs and the states come again.
    std::vector<test::Received> states = subscriber->on("nimbrel/state");
    broker.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(broker.start());
    auto after = std::make_unique<test::Subscriber>(broker.port());
    EXPECT_TRUE(eventually([&] {
        return after->count("homeassistant/sensor/testnode/") >= 13 &&
               after->count("nimbrel/state") >= 2;
    })) << after->messages().size();

    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    EXPECT_TRUE(eventually([&] {
        auto s = after->on("nimbrel/status");
        return !s.empty() && s.back().payload == "offline";
    }));

    // Every state is the display of a poll whose frame the LD file holds, in order.
    const std::string ld = ldFile();
    const auto displays = displaysOf(ld);
    for (const auto& m : after->on("nimbrel/state"))
        states.push_back(m);
    size_t next = 0;
    for (const test::Received& m : states) {
        parse(m.payload);
        const std::string values = withoutTime(m.payload);
        while (next < displays.size() && displays[next] != values)
            ++next;
        ASSERT_LT(next, displays.size()) << "no recorded poll shows " << m.payload;
    }
    // The LD file has no gap while the broker was away: a line every poll, none over a second
    // after the one before.
    auto lines = crlfLines(readFile(ld));
    int previous = -1;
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
    ASSERT_TRUE(tool.errorShows("yet")) << tool.errSoFar;  // recording while nobody listens
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());
    EXPECT_TRUE(eventually([&] {
        return subscriber.count("homeassistant/sensor/testnode/") >= 13 &&
               subscriber.count("nimbrel/state") >= 1;
    }));
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    err = tool.errSoFar + err;
    EXPECT_NE(err.find("mqtt: connected to " + broker.address()), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// A certificate authority and a broker certificate for 127.0.0.1, made with openssl.
bool makeCertificates(const std::filesystem::path& dir, const std::string& name) {
    const std::string d = dir.string() + "/" + name;
    std::ofstream(d + ".ext") << "subjectAltName=IP:127.0.0.1\n";
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        return Child::start(args).wait() == 0;
    };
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
    const int tls =
        broker.addTlsListener(folder.path() / "broker-ca.crt", folder.path() / "broker.crt",
                              folder.path() / "broker.key");
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());  // on the plain listener of the same broker
    const std::string address = "127.0.0.1:" + std::to_string(tls);
    Child good = record(address, {"--mqtt-cafile", (folder.path() / "broker-ca.crt").string()});
    EXPECT_TRUE(eventually([&] { return subscriber.count("nimbrel/state") >= 1; }));
    ::kill(good.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(good.finish(out, err), 0) << err;
    EXPECT_EQ(err, "");

    // A CA that did not sign the broker's certificate: no connection, one line, recording on.
    Child wrong = record(
        address, {"--mqtt-cafile", (folder.path() / "stranger-ca.crt").string(), "--seconds", "3"});
    ASSERT_EQ(wrong.finish(out, err), 0) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
    EXPECT_NE(out.find("NimbrelLP "), std::string::npos);
}

TEST_F(MqttEndToEnd, WrongCredentialsAreReportedOnceAndThePasswordShowsNowhere) {
    test::Broker broker(folder.path(), {"station:right-secret"});
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    const std::string secret = "wrong-s3cret-value";
    ::setenv(MqttPasswordVariable, secret.c_str(), 1);
    Child tool = record(broker.address(), {"--mqtt-user", "station"});
    ::unsetenv(MqttPasswordVariable);
    ASSERT_TRUE(eventually([&] {
        const std::string ld = ldFile();
        return !ld.empty() && crlfLines(readFile(ld)).size() > 60;  // the recording goes on
    }));
    const std::string cmdline = readFile("/proc/" + std::to_string(tool.pid) + "/cmdline");
    EXPECT_EQ(cmdline.find(secret), std::string::npos);
    EXPECT_NE(cmdline.find("station"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a reconnection or two
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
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
    EXPECT_EQ(withCa.finish(out, err), 2);
    EXPECT_NE(err.find("the CA file " + missing + " does not exist"), std::string::npos) << err;
    EXPECT_EQ(err.find("Invalid function arguments"), std::string::npos) << err;

    // An IPv6 address is taken as one, and said in its brackets.
    Child v6 = record("[::1]:" + std::to_string(ntohs(addr.sin_port)), {"--seconds", "1"});
    EXPECT_EQ(v6.finish(out, err), 0) << err;
    EXPECT_NE(err.find("mqtt: no broker at [::1]:" + std::to_string(ntohs(addr.sin_port))),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace nimbrel
