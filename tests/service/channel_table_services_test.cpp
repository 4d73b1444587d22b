// The channel table against what the services write today: the archive's columns in their
// order, the MQTT state (which /api/current sends too) and its discovery, the /metrics gauges;
// and the interval records of the simulated unit's polls against the rows the archive writes
// of the same polls, value for value to the bit. A walk over the table: every channel of the
// export under its one name in the CSV header, the state and the discovery, every stored one a
// column of the archive's file holding that channel's value; the state of a poll's Sample the
// same bytes as the state of its display's texts.
#include "logdata/csv_export.h"
#include "logdata/logdata_fixtures.h"
#include "platform/clock.h"
#include "service/archive.h"
#include "service/archive_parts.h"
#include "service/archive_recorder.h"
#include "service/archive_sqlite.h"
#include "service/mqtt_publisher.h"
#include "service/web_metrics.h"
#include "station/channels.h"
#include "station/interval.h"
#include "station/poller.h"
#include "support/distinct_sample.h"
#include "support/fake_clock.h"
#include "support/settings_test_fixture.h"
#include "support/simulated_polls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

using test::distinctSample;
using test::field;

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
        test::SimulatedPolls sim;
        FakeClock& clock = sim.clock;
        Poller& poller = sim.poller;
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

std::vector<std::string> csvColumns() {
    std::vector<std::string> columns;
    std::stringstream in(CsvHeader);
    for (std::string c; std::getline(in, c, ',');)
        columns.push_back(c);
    return columns;
}

// The keys of a flat JSON object, in their order.
std::vector<std::string> jsonKeys(const std::string& json) {
    std::vector<std::string> keys;
    for (size_t at = json.find('"'); at != std::string::npos;) {
        const size_t end = json.find('"', at + 1);
        if (end == std::string::npos || end + 1 >= json.size()) break;
        if (json[end + 1] == ':') keys.push_back(json.substr(at + 1, end - at - 1));
        const size_t next = json.find_first_of(",}", end + 1);
        at = next == std::string::npos ? next : json.find('"', next);
    }
    return keys;
}

TEST(ChannelTableWalk, EveryChannelIsUnderItsOneNameInTheCsvTheStateTheDiscoveryAndTheArchive) {
    const std::vector<std::string> csv = csvColumns();
    const std::string state = stateJson(distinctSample());
    const std::vector<std::string> stateKeys = jsonKeys(state);
    MqttOptions options;
    options.node = "n";
    options.imperial = true;
    std::set<std::string> discovered;
    for (const MqttMessage& m : discoveryConfigs(options)) {
        const size_t end = m.topic.rfind("/config");
        discovered.insert(
            m.topic.substr(m.topic.rfind('/', end - 1) + 1, end - m.topic.rfind('/', end - 1) - 1));
    }
    std::vector<std::string> exported{"time"}, stored;
    for (const Channel& c : Channels) {
        const std::string name(c.name);
        SCOPED_TRACE(name);
        if (c.exported) {
            exported.push_back(name);
            EXPECT_EQ(std::count(csv.begin(), csv.end(), name), 1);
            EXPECT_EQ(std::count(stateKeys.begin(), stateKeys.end(), name), 1) << state;
            EXPECT_EQ(discovered.count(name), 1u);
        } else {
            EXPECT_EQ(std::count(stateKeys.begin(), stateKeys.end(), name), 0) << state;
            EXPECT_EQ(discovered.count(name), 0u);
        }
        if (c.stored) stored.push_back(name);
    }
    // In the table's order, and nothing else (the CSV's last column is the source).
    EXPECT_EQ(stateKeys, exported);
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(std::vector<std::string>(csv.begin(), csv.end() - 1), exported);
    EXPECT_EQ(discovered.size(), exported.size() - 1);

    // The archive's file: its columns are the stored channels, each holding its channel's value.
    const char* old = std::getenv("TZ");
    const std::string before = old ? old : "";
    useTimeZone("UTC0");
    {
        test::InEmptyFolder folder;
        const std::string path = (folder.path() / "a.sqlite").string();
        FakeClock clock;
        ArchiveRecorder recorder(path, 60, clock, nullptr);
        std::string error;
        ASSERT_TRUE(recorder.start(error)) << error;
        auto sample = std::make_shared<Sample>(distinctSample());
        sample->values[ChWindGust] = NAN;  // no poll has a gust: the interval's is its highest wind
        recorder.sampled(sample);
        recorder.finish();
        ASSERT_EQ(recorder.rowsWritten(), 1);
        sqlite::Database db(path, SQLITE_OPEN_READONLY);
        std::vector<std::string> columns;
        {
            sqlite::Statement info(db, "PRAGMA table_info(archive_row)");
            while (info.step())
                columns.emplace_back(info.text(1));
        }
        std::vector<std::string> expected{"time", "interval_s", "polls", "source_id"};
        expected.insert(expected.end(), stored.begin(), stored.end());
        EXPECT_EQ(columns, expected);
        // Each column, read alone in its stored form, holds its channel's value.
        ArchiveRow read;
        for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
            const Channel& channel = Channels[ArchiveColumns[c].channel];
            SCOPED_TRACE(channel.name);
            const std::string sql = "SELECT " + std::string(channel.name) + " FROM archive_row";
            sqlite::Statement q(db, sql.c_str());
            ASSERT_TRUE(q.step());
            read.*ArchiveColumns[c].value = archive_parts::readReading(q, 0, read, c);
            EXPECT_EQ(read.*ArchiveColumns[c].value, (*sample)[channel.source]);
        }
        // And read back into the row's members of the same names.
        const std::vector<ArchiveRow> rows =
            Archive(path, Archive::Mode::Read).rows(INT64_MIN, INT64_MAX, 10).rows;
        ASSERT_EQ(rows.size(), 1u);
        const ArchiveRow& r = rows[0];
        const std::pair<const char*, double> members[] = {
            {"humidity_pct", r.humidity_pct},
            {"soil_pct", r.soil_pct},
            {"light_pct", r.light_pct},
            {"water_pct", r.water_pct},
            {"temperature_c", r.temperature_c},
            {"pressure_mb", r.pressure_mb},
            {"wind_kph", r.wind_kph},
            {"wind_direction_deg", r.wind_direction_deg},
            {"chill_c", r.chill_c},
            {"rain_flag", r.rain_flag},
            {"wind_gust_kph", r.wind_gust_kph},
            {"dew_point_c", r.dew_point_c},
            {"heat_index_c", r.heat_index_c},
            {"apparent_temperature_c", r.apparent_temperature_c},
            {"humidex", r.humidex},
            {"pressure_tendency_mb", r.pressure_tendency_mb},
            {"wind_run_km", r.wind_run_km},
            {"rain_minutes", r.rain_minutes},
        };
        EXPECT_EQ(std::size(members), stored.size());
        for (const auto& [name, value] : members)
            EXPECT_EQ(value, (*sample)[Channels[*channelByName(name)].source]) << name;
    }
    useTimeZone(before);
}

// The state of each poll's Sample is the same bytes as the state of the display's texts of
// that poll: the numbers of the texts, with the table's decimals.
class StateOfBoth : public PollListener {
  public:
    void polled(const LiveDisplay& d, const LocalTime& at) override {
        fromTexts = stateJson(d, at);
    }
    void sampled(std::shared_ptr<const Sample> s) override {
        // The same time too: the poll's local time with its offset.
        EXPECT_EQ(stateJson(*s), fromTexts) << "poll " << polls;
        ++polls;
    }
    std::string fromTexts;
    int polls = 0;
};

TEST(ChannelTableWalk, TheStateOfASampleIsTheStateOfItsDisplaysTexts) {
    const char* old = std::getenv("TZ");
    const std::string before = old ? old : "";
    useTimeZone("Europe/Berlin");  // summer time: +02:00
    {
        test::SimulatedPolls sim;
        FakeClock& clock = sim.clock;
        Poller& poller = sim.poller;
        StateOfBoth both;
        poller.addListener(&both);
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(poller.poll(true));
            clock.advance(0.5);
        }
        EXPECT_EQ(both.polls, 300);
    }
    useTimeZone(before);
}

}  // namespace
}  // namespace nimbrel
