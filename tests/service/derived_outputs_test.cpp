// Every output of the readings, walked over the channel table with the derived readings
// included: each channel under its one name in the MQTT state and its discovery, /api/current
// and /events of a real server, and /metrics in base units; the present keys unchanged before
// them. And the archive's records and climate summaries as the web server serves them.
#include "logdata/csv_export.h"
#include "logdata/export_time.h"
#include "logdata/logdata_fixtures.h"
#include "platform/clock.h"
#include "service/archive.h"
#include "service/archive_records.h"
#include "service/climate_report.h"
#include "service/mqtt_publisher.h"
#include "service/web_metrics.h"
#include "service/web_network.h"
#include "station/channels.h"
#include "support/distinct_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

using test::field;

// The keys of a flat JSON object (nested objects skipped), in their order.
std::vector<std::string> topKeys(const std::string& json) {
    std::vector<std::string> keys;
    int depth = 0;
    bool inString = false;
    std::string current;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                current += json[++i];
            } else if (c == '"') {
                inString = false;
                if (depth == 1 && i + 1 < json.size() && json[i + 1] == ':')
                    keys.push_back(current);
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

// A sample with a value of its own in every channel, in the table's decimals; the tendency
// 1.2 mB, "rising slowly".
Sample everyChannel() {
    Sample s = test::distinctSample();
    s.values[ChPressureTendencyMb] = 1.2;
    s.values[ChPressureTendency] = 1.2;
    return s;
}

// A number as /metrics writes it: its shortest form.
std::string shortest(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

bool published(const Channel& c) {
    return c.exported || c.derive;
}

TEST(ChannelTableWalk, EveryChannelDerivedIncludedIsInTheStateTheDiscoveryCurrentAndMetrics) {
    const Sample sample = everyChannel();
    // The MQTT state: the measured channels as before, then the derived ones.
    const std::string state = stateJson(sample, StateChannels::WithDerived);
    std::vector<std::string> want{"time"};
    for (const Channel& c : Channels)
        if (published(c)) want.emplace_back(c.name);
    EXPECT_EQ(topKeys(state), want) << state;
    const std::string measured = stateJson(sample);
    EXPECT_EQ(state.substr(0, measured.size() - 1), measured.substr(0, measured.size() - 1));
    EXPECT_NE(state.find("\"pressure_tendency\":\"rising slowly\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"pressure_tendency_mb\":1.2"), std::string::npos) << state;

    // The discovery: one entity per channel, as the table tells it.
    MqttOptions options;
    options.node = "n";
    options.imperial = true;
    const std::vector<MqttMessage> configs = discoveryConfigs(options, StateChannels::WithDerived);
    EXPECT_EQ(configs.size(), want.size() - 1);
    for (const Channel& c : Channels) {
        if (!published(c)) continue;
        SCOPED_TRACE(c.name);
        const std::string component = c.kind == ChannelKind::Flag ? "binary_sensor" : "sensor";
        const std::string topic =
            "homeassistant/" + component + "/n/" + std::string(c.name) + "/config";
        const MqttMessage* m = nullptr;
        for (const MqttMessage& x : configs)
            if (x.topic == topic) m = &x;
        ASSERT_TRUE(m) << topic;
        EXPECT_EQ(field(m->payload, "device_class"), c.haClass);
        EXPECT_EQ(field(m->payload, "state_class"), c.haStateClass);
        EXPECT_EQ(field(m->payload, "unit_of_measurement"), c.haUnit);
        EXPECT_EQ(field(m->payload, "value_template"),
                  c.kind == ChannelKind::Flag
                      ? "{{ 'ON' if value_json." + std::string(c.name) + " == 1 else 'OFF' }}"
                      : "{{ value_json." + std::string(c.name) + " }}");
    }
    for (ChannelId id : {ChDewPoint, ChHeatIndex, ChApparentTemperature})
        EXPECT_EQ(Channels[id].haClass, "temperature");
    EXPECT_EQ(Channels[ChPressureTendencyMb].haClass, "pressure");
    for (const MqttMessage& m : configs)
        if (m.topic == "homeassistant/sensor/n/pressure_tendency/config") {
            // A text sensor: no class, no unit.
            EXPECT_EQ(m.payload.find("device_class"), std::string::npos) << m.payload;
            EXPECT_EQ(m.payload.find("state_class"), std::string::npos) << m.payload;
            EXPECT_EQ(m.payload.find("unit_of_measurement"), std::string::npos) << m.payload;
        }

    // /metrics: every channel with a metric under its name, in base units.
    WebFigures f;
    f.polled = true;
    f.sampled = true;
    f.values = sample.values;
    const std::string metrics = prometheusText(f, {});
    for (const Channel& c : Channels) {
        if (c.metric.empty()) continue;
        SCOPED_TRACE(c.name);
        EXPECT_NE(metrics.find("# TYPE " + std::string(c.metric) + " gauge\n"), std::string::npos);
        EXPECT_NE(metrics.find("\n" + std::string(c.metric) + " "), std::string::npos);
    }
    EXPECT_NE(metrics.find("\nnimbrel_pressure_tendency_pascals 120\n"), std::string::npos);
    const double run = sample[ChWindRun];
    EXPECT_NE(metrics.find("\nnimbrel_wind_run_meters " + shortest(run * 1000) + "\n"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("\nnimbrel_rain_seconds " + shortest(sample[ChRainMinutes] * 60) + "\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("\nnimbrel_dew_point_celsius " + shortest(sample[ChDewPoint]) + "\n"),
              std::string::npos);
}

TEST(ChannelTableWalk, EveryChannelOfAPollIsACsvColumnUnderItsOneName) {
    std::vector<std::string> header;
    {
        const std::string whole = std::string(CsvHeader) + derivedCsvColumns();
        size_t start = 0;
        for (size_t comma; (comma = whole.find(',', start)) != std::string::npos; start = comma + 1)
            header.push_back(whole.substr(start, comma - start));
        header.push_back(whole.substr(start));
    }
    // The present columns first, the source, then the derived readings in the table's order.
    std::vector<std::string> want{"time"};
    for (const Channel& c : Channels)
        if (c.exported) want.emplace_back(c.name);
    want.emplace_back("source");
    for (const Channel& c : Channels)
        if (c.derive) want.emplace_back(c.name);
    EXPECT_EQ(header, want);
    for (const Channel& c : Channels) {
        if (c.intervalOnly) continue;  // the gust: no poll has one
        EXPECT_EQ(std::count(header.begin(), header.end(), std::string(c.name)), 1) << c.name;
    }
}

// The derived fields CsvDerived appends to rows of 20 °C, 50 %, 36 km/h and rain, one a
// minute: the pressure 1010 mB for an hour, then 1012 mB.
TEST(CsvDerivedReadings, PerRowAndRunningOverTheRowsInTimeOrder) {
    CsvDerived derived;
    std::vector<std::string> last;
    const std::int64_t start = daysFromCivil(2026, 3, 2) * SecondsPerDay + 6 * 3600;
    for (int i = 0; i < 190; ++i) {
        ExportSample s;
        s.instant = start + 60 * i;
        s.local = s.instant;
        s.rate = 60;
        s.p[0] = 50;                    // humidity 50 %
        s.p[4] = 20;                    // 20 °C
        s.p[5] = i < 60 ? 1010 : 1012;  // mB
        s.p[6] = 36;                    // km/h
        s.p[8] = 22.4;                  // mph
        s.p[9] = 20;                    // chill
        s.p[10] = 1;                    // rain
        std::string out;
        derived.append(out, s);
        last.clear();
        size_t at = 0;
        for (size_t comma; (comma = out.find(',', at + 1)) != std::string::npos; at = comma)
            last.push_back(out.substr(at + 1, comma - at - 1));
        last.push_back(out.substr(at + 1));
        ASSERT_EQ(last.size(), 8u) << out;
        if (i == 0) {
            EXPECT_EQ(last[0], "9.3") << out;  // dew point: 20 °C at 50 % (Magnus form)
            EXPECT_EQ(last[1], "20") << out;   // heat index: the temperature below 26.7 °C
            EXPECT_EQ(last[4], "") << out;     // no tendency before three hours of rows
            EXPECT_EQ(last[5], "") << out;
        }
    }
    // 189 minutes of 36 km/h and of rain; 2 mB up over the last three hours.
    EXPECT_EQ(last[4], "2") << last[4];
    EXPECT_EQ(last[5], "rising");
    EXPECT_EQ(last[6], "113.4");
    EXPECT_EQ(last[7], "189");
}

TEST(ChannelTableWalk, CurrentAndEventsCarryTheDerivedReadingsAfterTheMeasuredOnes) {
    test::Server s(WebOptions{});
    ASSERT_TRUE(s.ok) << s.error;
    LiveDisplay display;
    display.TempQtyC0 = "20.0C";
    display.HumidQty = "50%";
    s.server->polled(display, s.clock.now());
    const std::string before = test::ask("127.0.0.1", s.port, test::get("/api/current")).body;
    auto sample = std::make_shared<Sample>(everyChannel());
    s.server->sampled(sample);
    const std::string after = test::ask("127.0.0.1", s.port, test::get("/api/current")).body;
    std::vector<std::string> want{"time"};
    for (const Channel& c : Channels)
        if (published(c)) want.emplace_back(c.name);
    for (const char* k : {"link", "history", "display"})
        want.emplace_back(k);
    EXPECT_EQ(topKeys(after), want) << after;
    // The present keys, in their order and with their bytes: only the derived ones added.
    std::string without = after;
    const size_t from = without.find(",\"dew_point_c\"");
    ASSERT_NE(from, std::string::npos);
    without.erase(from, without.find(",\"link\"") - from);
    EXPECT_EQ(without, before);
    EXPECT_NE(after.find(derivedStateJson(sample->values)), std::string::npos);

    // The stream's first event is the same state.
    const int fd = test::connectTo("127.0.0.1", s.port);
    ASSERT_GE(fd, 0);
    const std::string request = test::get("/events");
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string got;
    char buf[4096];
    for (int i = 0; i < 200 && got.find("\n\n", got.find("data: ")) == std::string::npos; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    EXPECT_NE(got.find("data: " + after.substr(0, after.size() - 1)), std::string::npos) << got;
}

TEST(WebArchive, RecordsAndReportsAreServedFromTheArchiveAndNotFoundWithoutOne) {
    test::Server none(WebOptions{});
    ASSERT_TRUE(none.ok);
    for (const char* path : {"/api/records", "/reports/2026-03.txt", "/api/reports"}) {
        const test::Answer a = test::ask("127.0.0.1", none.port, test::get(path));
        EXPECT_EQ(a.status, 404) << path;
        EXPECT_NE(a.header("content-security-policy"), "") << path;
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff") << path;
    }

    struct Utc {
        Utc() {
            const char* old = std::getenv("TZ");
            before = old ? old : "";
            useTimeZone("UTC0");
        }
        ~Utc() { useTimeZone(before); }
        std::string before;
    } utc;
    test::ScratchFolder folder;
    const std::string path = (folder.path() / "a.sqlite").string();
    const std::int64_t day = daysFromCivil(2026, 3, 2) * SecondsPerDay;
    {
        Archive archive(path, Archive::Mode::Write);
        for (int h = 0; h < 24; ++h) {
            ArchiveRow r;
            r.time = day + h * 3600 + 60;
            r.interval_s = 60;
            r.polls = 1;
            r.temperature_c = 5 + h % 7;
            r.humidity_pct = 60;
            r.pressure_mb = 1010;
            r.wind_kph = 3;
            r.wind_direction_deg = 90;
            r.rain_flag = 0;
            r.source = "live";
            archive.add(r);
        }
    }
    WebOptions o;
    o.archivePath = path;
    test::Server s(o);
    ASSERT_TRUE(s.ok);
    Archive reading(path, Archive::Mode::Read);
    const test::Answer records = test::ask("127.0.0.1", s.port, test::get("/api/records"));
    EXPECT_EQ(records.status, 200);
    EXPECT_EQ(records.body, recordsJson(reading, instantOf(s.clock.now())));
    const test::Answer month = test::ask("127.0.0.1", s.port, test::get("/reports/2026-03.txt"));
    EXPECT_EQ(month.status, 200);
    EXPECT_EQ(month.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(month.body, *reportOfName(reading, "2026-03.txt"));
    const test::Answer year = test::ask("127.0.0.1", s.port, test::get("/reports/2026.txt"));
    EXPECT_EQ(year.status, 200);
    EXPECT_EQ(year.body, *reportOfName(reading, "2026.txt"));
    EXPECT_EQ(test::ask("127.0.0.1", s.port, test::get("/api/reports")).body,
              "{\"months\":[\"2026-03\"]}");
    for (const char* bad : {"/reports/2026-04.txt", "/reports/2025.txt", "/reports/2026-13.txt",
                            "/reports/../a.sqlite", "/reports/2026-03.csv", "/reports/"}) {
        const test::Answer a = test::ask("127.0.0.1", s.port, test::get(bad));
        EXPECT_EQ(a.status, 404) << bad;
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff") << bad;
    }
}

}  // namespace
}  // namespace nimbrel
