// The interval records a station publishes on MQTT: the payload read back exactly and refused
// when it is anything else; and end to end, a simulated recording with an archive publishes on
// nimbrel/NODE/record (QoS 1) the very rows its archive holds, at the archive's interval.
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "service/mqtt_record.h"
#include "support/child_process.h"
#include "support/mqtt_broker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace nimbrel {
namespace {

const std::string BuildDir = NIMBREL_BUILD_DIR;

ArchiveRow sampleRow() {
    ArchiveRow r;
    r.time = 1057406460;
    r.interval_s = 60;
    r.polls = 29;
    r.humidity_pct = 60.0 / 7;
    r.temperature_c = -0.1;
    r.pressure_mb = 1013.2500000001;
    r.wind_kph = 0;
    r.wind_direction_deg = 359.99;
    r.rain_flag = 1;
    r.wind_gust_kph = 1e-7;
    r.source = "live";
    return r;
}

bool sameRow(const ArchiveRow& a, const ArchiveRow& b) {
    if (a.time != b.time || a.interval_s != b.interval_s || a.polls != b.polls ||
        a.source != b.source)
        return false;
    for (const ArchiveColumn& c : ArchiveColumns) {
        const double x = a.*c.value, y = b.*c.value;
        if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
    }
    return true;
}

TEST(MqttRecord, APayloadReadsBackAsTheVeryRow) {
    const ArchiveRow row = sampleRow();
    std::string error;
    const auto back = parseRecordJson(recordJson(row), error);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(sameRow(*back, row)) << recordJson(*back);
    EXPECT_NE(recordJson(row).find("\"soil_pct\":null"), std::string::npos);
}

TEST(MqttRecord, AnythingButARecordIsRefusedWithWhatIsWrong) {
    const std::string good = recordJson(sampleRow());
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const struct {
        std::string payload;
        const char* says;
    } cases[] = {
        {"", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {good + "x", "not a JSON object"},
        {with("\"polls\":29,", ""), "no more and no fewer"},
        {with("\"polls\":29", "\"polls\":29,\"extra\":1"), "no more and no fewer"},
        {with("1057406460", "-5"), "time"},
        {with("1057406460", "1.5e9"), "time"},
        {with("\"interval_s\":60", "\"interval_s\":0"), "interval_s"},
        {with("\"polls\":29", "\"polls\":\"29\""), "polls"},
        {with("\"temperature_c\":-0.1", "\"temperature_c\":1e300"), "temperature_c"},
        {with("\"temperature_c\":-0.1", "\"temperature_c\":\"warm\""), "temperature_c"},
        {with("\"rain_flag\":1", "\"rain_flag\":2"), "rain_flag"},
        {with("\"source\":\"live\"", "\"source\":\"\""), "source"},
        {with("\"source\":\"live\"", "\"source\":7"), "source"},
        {std::string(5000, ' '), "not a JSON object"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseRecordJson(c.payload, error)) << c.payload;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.payload << ": " << error;
    }
}

TEST(MqttRecordEndToEnd, ARecordingPublishesItsArchiveRowsAtTheArchiveInterval) {
    if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0)
        GTEST_SKIP() << "nimbrel-tools not built";
    test::ScratchFolder folder;
    test::Broker broker(folder.path());
    if (!broker.available()) GTEST_SKIP() << "no mosquitto";
    ASSERT_TRUE(broker.start());
    test::Subscriber subscriber(broker.port());
    for (int i = 0; i < 500 && subscriber.messages().empty(); ++i) {
        // The subscription is in place once its own probe comes back.
        test::Child::start({"/usr/bin/mosquitto_pub", "-p", std::to_string(broker.port()), "-t",
                            "probe", "-m", "x"})
            .wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string archive = (folder.path() / "a.sqlite").string();
    test::Child tool = test::Child::start({BuildDir + "/nimbrel-tools", "record", "--simulate",
                                           "--seconds", "4", "--folder", folder.path().string(),
                                           "--mqtt", broker.address(), "--mqtt-node", "roof",
                                           "--archive", archive, "--archive-interval", "1"});
    std::string out, err;
    EXPECT_EQ(tool.finish(out, err), 0) << err;
    for (int i = 0; i < 500 && subscriber.on("nimbrel/roof/status").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::vector<ArchiveRow> records;
    for (const test::Received& m : subscriber.on("nimbrel/roof/record")) {
        std::string error;
        auto r = parseRecordJson(m.payload, error);
        ASSERT_TRUE(r) << m.payload << ": " << error;
        records.push_back(*r);
    }
    Archive a(archive, Archive::Mode::Read);
    std::vector<ArchiveRow> rows;
    a.scanRows(INT64_MIN, INT64_MAX, [&](const ArchiveRow& r) { rows.push_back(r); });
    ASSERT_GE(rows.size(), 3u);
    ASSERT_EQ(records.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(sameRow(records[i], rows[i])) << recordJson(records[i]);
        EXPECT_EQ(records[i].interval_s, 1);
    }
}

}  // namespace
}  // namespace nimbrel
