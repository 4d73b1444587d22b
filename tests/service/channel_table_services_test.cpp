// The channel table against what the services write today: the archive's columns in their
// order, the MQTT state (which /api/current sends too) and its discovery, the /metrics gauges;
// and the interval records of the simulated unit's polls against the rows the archive writes
// of the same polls, value for value to the bit.
#include "logdata/logdata_fixtures.h"
#include "platform/clock.h"
#include "service/archive.h"
#include "service/archive_recorder.h"
#include "service/mqtt_publisher.h"
#include "service/web_metrics.h"
#include "station/channels.h"
#include "station/interval.h"
#include "station/poller.h"
#include "support/fake_clock.h"
#include "support/settings_test_fixture.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

TEST(ChannelTableServices, TheStoredChannelsAreTheArchivesColumnsInOrder) {
    std::vector<std::string> stored, columns;
    for (const Channel& c : Channels)
        if (c.stored) stored.emplace_back(c.name);
    for (const ArchiveColumn& c : ArchiveColumns)
        columns.emplace_back(c.name);
    EXPECT_EQ(stored, columns);
}

TEST(ChannelTableServices, TheMqttStateHasEveryExportedChannelInOrder) {
    const std::string json = stateJson(LiveDisplay{}, LocalTime{});
    size_t at = 0;
    for (const Channel& c : Channels) {
        if (!c.exported) continue;
        const size_t found = json.find("\"" + std::string(c.name) + "\":", at);
        ASSERT_NE(found, std::string::npos) << c.name;
        at = found;
    }
}

std::string field(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":\"";
    const size_t p = json.find(k);
    if (p == std::string::npos) return {};
    return json.substr(p + k.size(), json.find('"', p + k.size()) - p - k.size());
}

TEST(ChannelTableServices, TheDiscoveryTellsHomeAssistantWhatTheTableSays) {
    MqttOptions options;
    options.node = "n";
    options.imperial = true;
    const std::vector<MqttMessage> configs = discoveryConfigs(options);
    size_t exported = 0;
    for (const Channel& c : Channels) {
        if (!c.exported) continue;
        ++exported;
        const std::string component = c.kind == ChannelKind::Flag ? "binary_sensor" : "sensor";
        const std::string topic =
            "homeassistant/" + component + "/n/" + std::string(c.name) + "/config";
        const MqttMessage* m = nullptr;
        for (const MqttMessage& x : configs)
            if (x.topic == topic) m = &x;
        ASSERT_TRUE(m) << topic;
        EXPECT_EQ(field(m->payload, "name"), c.haName) << c.name;
        EXPECT_EQ(field(m->payload, "unit_of_measurement"), c.haUnit) << c.name;
        EXPECT_EQ(field(m->payload, "device_class"), c.haClass) << c.name;
        EXPECT_EQ(field(m->payload, "state_class"), c.haStateClass) << c.name;
    }
    EXPECT_EQ(configs.size(), exported);
    // Without --mqtt-imperial the imperial channels have no entity.
    options.imperial = false;
    size_t metric = 0;
    for (const Channel& c : Channels)
        metric += c.exported && !c.imperial;
    EXPECT_EQ(discoveryConfigs(options).size(), metric);
}

TEST(ChannelTableServices, TheMetricsGaugesAreTheTablesNamesAndHelp) {
    size_t i = 0;
    for (const Channel& c : Channels) {
        if (!c.exported || c.metric.empty()) continue;  // no series in other units
        ASSERT_LT(i, std::size(ReadingMetrics));
        EXPECT_EQ(ReadingMetrics[i].column, c.name);
        EXPECT_EQ(ReadingMetrics[i].name, c.metric) << c.name;
        EXPECT_EQ(ReadingMetrics[i].help, c.help) << c.name;
        ++i;
    }
    EXPECT_EQ(i, std::size(ReadingMetrics));
}

class UnitLine : public PortIo {
  public:
    explicit UnitLine(FakeClock& clock)
        : port_(unit_, clock, [&clock](double s) { clock.advance(s); }) {}
    void Out32(int a, int v) override { port_.Out32(a, v); }
    int Inp32(int a) override { return port_.Inp32(a); }
    void waitForData(int a, double maxSeconds) override { port_.waitForData(a, maxSeconds); }

  private:
    unitsim::SimulatedUnit unit_;
    unitsim::SimPortIo port_;
};

class Aggregating : public PollListener {
  public:
    void polled(const LiveDisplay&, const LocalTime&) override {}
    void sampled(std::shared_ptr<const Sample> s) override {
        if (auto r = aggregator.add(*s)) records.push_back(*r);
    }
    IntervalAggregator aggregator{60};
    std::vector<IntervalRecord> records;
};

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST(ChannelTableServices, IntervalRecordsAreTheRowsTheArchiveWritesOfTheSamePolls) {
    const char* old = std::getenv("TZ");
    const std::string before = old ? old : "";
    useTimeZone("UTC0");
    {
        test::InEmptyFolder folder;
        const std::string path = (folder.path() / "a.sqlite").string();
        FakeClock clock;
        clock.setUtc(1783000000);
        UnitLine line(clock);
        LinkState link;
        link.setPortBase(Com1Base);
        StationData station;
        Calibration calibration;
        GraphTable graph;
        LiveDisplay display;
        Poller poller(
            PollContext{line, clock, link, station, calibration, graph, display, {}, {}, {}});
        ArchiveRecorder recorder(path, 60, clock, nullptr);
        std::string error;
        ASSERT_TRUE(recorder.start(error)) << error;
        Aggregating aggregating;
        poller.addListener(&recorder, Poller::From::RingsFilled);
        poller.addListener(&aggregating, Poller::From::RingsFilled);
        for (int i = 0; i < 600; ++i) {  // 10 minutes, a poll every second
            ASSERT_TRUE(poller.poll(true));
            clock.advance(1 - 0.024 * 2);  // the poll itself took two frames' time
        }
        recorder.finish();
        if (auto r = aggregating.aggregator.close()) aggregating.records.push_back(*r);
        Archive archive(path, Archive::Mode::Read);
        const std::vector<ArchiveRow> rows = archive.rows(INT64_MIN, INT64_MAX, 1000).rows;
        ASSERT_EQ(rows.size(), aggregating.records.size());
        ASSERT_GE(rows.size(), 10u);
        for (size_t i = 0; i < rows.size(); ++i) {
            const IntervalRecord& r = aggregating.records[i];
            EXPECT_EQ(rows[i].time, r.end) << i;
            EXPECT_EQ(rows[i].interval_s, r.interval_s) << i;
            EXPECT_EQ(rows[i].polls, r.polls) << i;
            for (const ArchiveColumn& c : ArchiveColumns) {
                const ChannelId id = *channelByName(c.name);
                EXPECT_TRUE(sameBits(rows[i].*c.value, r[id]))
                    << i << " " << c.name << ": " << rows[i].*c.value << " " << r[id];
            }
        }
    }
    useTimeZone(before);
}

}  // namespace
}  // namespace nimbrel
