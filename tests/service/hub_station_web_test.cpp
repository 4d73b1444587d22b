// A station's own page under the hub, on fake clocks and without a broker: its files are the
// station's with every address under /station/NODE, its current readings are the display's
// texts the station itself shows, its link follows what the hub knows, what the hub cannot
// answer is not found as at a station, and an archive that cannot be reached is said so.
#include "service/hub.h"
#include "service/hub_station_web.h"
#include "service/hub_web.h"
#include "service/mqtt_publisher.h"
#include "service/web_page.h"
#include "service/web_server.h"
#include "station/live_display.h"
#include "station/sample.h"
#include "station/unit_link.h"
#include "support/http_client.h"
#include "tools/tool_program.h"
#include "unitsim/simulated_unit.h"

#include <gtest/gtest.h>

#include <regex>

namespace nimbrel {
namespace {

constexpr std::int64_t Wall = 1767000000;
const char* const NoArchive = "postgresql://nobody@127.0.0.1:1/none";

struct Clocks {
    double steady = 1000;
    std::function<double()> now() {
        return [this] { return steady; };
    }
    static std::function<double()> wall() {
        return [] { return static_cast<double>(Wall); };
    }
};

HubOptions options() {
    HubOptions o;
    o.archive = NoArchive;
    return o;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

TEST(HubStationWeb, ThePageAndItsScriptsAreTheStationsWithEveryAddressUnderTheStationsPath) {
    Clocks clocks;
    Hub hub(options(), nullptr, clocks.now(), Clocks::wall());
    hub.take("nimbrel/north/status", "online");
    HubWeb web(hub, "127.0.0.1", 0);
    WebOptions station;
    station.stationName = "north";
    const std::vector<StaticFile> own = staticFiles(station, false);
    const std::vector<StaticFile> based = staticFiles(station, false, "/station/north");
    ASSERT_EQ(own.size(), based.size());
    for (size_t i = 0; i < own.size(); ++i) {
        const StaticFile& f = based[i];
        const HubWeb::Answer a = web.answer("/station/north" + f.path);
        ASSERT_EQ(a.status, 200) << f.path;
        EXPECT_EQ(a.type, f.type) << f.path;
        EXPECT_EQ(a.body, f.body) << f.path;
        if (f.path == ChartJsPath) continue;  // the library itself is not touched
        // The same bytes as at the station once the base is taken out (and the page names the
        // scripts by the tags of their own bytes).
        std::string unbased = replaced(a.body, "/station/north/", "/");
        if (f.path == "/")
            for (size_t k = 1; k < own.size(); ++k)
                unbased = replaced(unbased, "?v=" + based[k].tag.substr(1, 8),
                                   "?v=" + own[k].tag.substr(1, 8));
        EXPECT_EQ(unbased, own[i].body) << f.path;
        // No address left at the root: every one the page and its scripts name is under it.
        for (const char* lead : {"=\"/", "'/"})
            for (size_t at = 0; (at = a.body.find(lead, at)) != std::string::npos; ++at)
                EXPECT_EQ(a.body.compare(at + std::strlen(lead), 14, "station/north/"), 0)
                    << f.path << ": " << a.body.substr(at, 40);
    }
    EXPECT_NE(web.answer("/station/north/").body.find("<h1 id=\"station\">north</h1>"),
              std::string::npos);
    // The station's own files are unchanged by the base (no base: the addresses at the root).
    EXPECT_NE(own[0].body.find("<script src=\"/app.js?v="), std::string::npos);
    EXPECT_NE(based[0].body.find("<script src=\"/station/north/app.js?v="), std::string::npos);
}

TEST(HubStationWeb, CurrentIsTheLastStateWithItsLinkAndTheTextsTheDisplayWrites) {
    Clocks clocks;
    Hub hub(options(), nullptr, clocks.now(), Clocks::wall());
    HubWeb web(hub, "127.0.0.1", 0);
    hub.take("nimbrel/north/status", "online");
    EXPECT_EQ(web.answer("/station/north/api/current").body,
              "{\"time\":null,\"link\":\"waiting\",\"history\":\"archive\",\"display\":null}\n");
    const std::string state =
        "{\"time\":\"2025-12-29T10:20:00+01:00\",\"humidity_pct\":71.5,\"soil_pct\":40,"
        "\"light_pct\":12,\"water_pct\":3,\"temperature_c\":-4.2,\"temperature_f\":24.4,"
        "\"pressure_mb\":1012,\"wind_kph\":11.3,\"wind_mph\":7.0,\"wind_direction_deg\":248,"
        "\"beaufort\":3,\"chill_c\":-9.1,\"chill_f\":15.6,\"rain_flag\":1,\"dew_point_c\":-8.9}";
    hub.take("nimbrel/north/state", state);
    clocks.steady += 10;
    hub.take("nimbrel/north/state", state);
    const std::string up = web.answer("/station/north/api/current").body;
    EXPECT_EQ(up,
              state.substr(0, state.size() - 1) +
                  ",\"link\":\"up\",\"history\":\"archive\",\"display\":{\"HumidQty\":\"71.5%\","
                  "\"SoilQty\":\"40%\",\"LightQty\":\"12%\",\"WaterQty\":\"3%\",\"TempQtyC0\":"
                  "\"-4.2C\",\"TempQtyF0\":\"24.4F\",\"BaromQty\":\"1012mB\",\"WindQtyK0\":"
                  "\"11.3\",\"WindQtyM0\":\"7.0\",\"Degrees\":\"248\",\"ForceW\":\"3\","
                  "\"TempQtyC1\":\"-9.1C\",\"TempQtyF1\":\"15.6F\",\"SampleCount\":\"\","
                  "\"Picture1\":true}}\n");
    clocks.steady += 21;  // two of its intervals without a state
    EXPECT_NE(web.answer("/station/north/api/current").body.find("\"link\":\"offline\""),
              std::string::npos);
    hub.take("nimbrel/north/state", state);
    hub.take("nimbrel/north/status", "offline");
    EXPECT_NE(web.answer("/station/north/api/current").body.find("\"link\":\"offline\""),
              std::string::npos);

    // Its gauges as the station's /metrics writes them, nothing the station alone counts.
    hub.take("nimbrel/north/status", "online");
    const std::string metrics = web.answer("/station/north/metrics").body;
    for (const char* line : {"nimbrel_temperature_celsius -4.2\n", "nimbrel_link_up 1\n",
                             "nimbrel_dew_point_celsius -8.9\n", "nimbrel_rain 1\n"})
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
    for (const char* unknown : {"nimbrel_polls_total", "nimbrel_wind_gust", "nimbrel_web_"})
        EXPECT_EQ(metrics.find(unknown), std::string::npos) << unknown << metrics;
}

// The display's texts the hub makes of a state are those the station's main window shows:
// every poll of the simulated unit, through the state message the station publishes.
TEST(HubStationWeb, TheTextsOfAStateAreTheDisplaysOwnForEveryPollOfTheSimulatedUnit) {
    ToolProgram tool({});
    Program& p = tool.program;
    unitsim::SimulatedUnit unit{unitsim::UnitOptions{}};
    LiveDisplay display;
    DerivedState derived;
    for (int i = 0; i < 400; ++i) {
        const auto frame = unit.nextFrame();
        for (size_t k = 0; k < 22; ++k)
            p.station.RawFrame[k] = frame[k + 1];
        decodeFrame(p.station);
        updateLiveDisplay(p.station, p.calibration, p.graph, display, DisplayLimits{}, true);
        if (i < 16) continue;
        const SharedSample sample =
            makeSample(display, zonedTime(Wall + i), i, true, i >= 16 ? &derived : nullptr);
        const std::string state = stateJson(*sample, StateChannels::WithDerived);
        LiveDisplay shown = display;
        shown.SampleCount.clear();  // no count of polls comes with a state
        ASSERT_EQ(displayTextsOfState(state), displayTextsJson(shown)) << state;
    }
}

TEST(HubStationWeb, WhatTheHubCannotAnswerIsNotFoundAsAtAStationAndNothingBreaks) {
    Clocks clocks;
    Hub hub(options(), nullptr, clocks.now(), Clocks::wall());
    hub.take("nimbrel/north/state", "{\"temperature_c\":4.5}");
    HubWeb web(hub, "127.0.0.1", 0);
    const struct {
        const char* url;
        int status;
        const char* body;  // the whole body, or a part of it
    } cases[] = {
        {"/station/north/api/nothing", 404, "{\"error\":\"not found\"}\n"},
        {"/station/north/index.html", 404, "{\"error\":\"not found\"}\n"},
        {"/station/north/app.js%00", 404, "{\"error\":\"not found\"}\n"},
        {"/station/north/../metrics", 404, "{\"error\":\"not found\"}\n"},
        {"/station/nobody/", 404, "{\"error\":\"not found\"}\n"},
        {"/station/nobody/api/current", 404, "{\"error\":\"not found\"}\n"},
        {"/station/a%20b/api/current", 404, "{\"error\":\"not found\"}\n"},
        {"/station/../api/current", 404, "{\"error\":\"not found\"}\n"},
        {"/station/north", 404, "{\"error\":\"not found\"}\n"},
        // It publishes no alarms: it runs none, and the page stops asking.
        {"/station/north/api/alarms", 404, "{\"error\":\"not found\"}\n"},
        // The archive does not answer: said so, or an empty history, as at a station.
        {"/station/north/api/records", 503, "{\"error\":\"the archive cannot be read: "},
        {"/station/north/api/reports", 503, "{\"error\":\"the archive cannot be read: "},
        {"/station/north/reports/2025-12.txt", 503, "{\"error\":\"the archive cannot be read: "},
        {"/station/north/api/history", 200, "{\"history\":\"archive\",\"from\":"},
        {"/station/north/api/summary", 200, "\"period\":\"2025-12-29\""},
        // Its questions checked as a station checks them.
        {"/station/north/api/history?limit=0", 400, "{\"error\":\"limit"},
        {"/station/north/api/history?step=x", 400, "{\"error\":\"step"},
        {"/station/north/api/history?from=2025-12-02&to=2025-12-01", 400,
         "{\"error\":\"from lies after to\"}\n"},
        {"/station/north/api/history?to=soon", 400,
         "{\"error\":\"to: not a time: \\\"soon\\\"\"}\n"},
        {"/station/north/api/summary?year=25", 400, "{\"error\":\"year: YYYY, not \\\"25\\\"\"}\n"},
        {"/station/north/api/summary?day=2025-12-01&month=2025-12", 400,
         "{\"error\":\"day, month or year, only one\"}\n"},
    };
    for (const auto& c : cases) {
        const HubWeb::Answer a = web.answer(c.url);
        EXPECT_EQ(a.status, c.status) << c.url << ": " << a.body;
        EXPECT_NE(a.body.find(c.body), std::string::npos) << c.url << ": " << a.body;
        EXPECT_EQ(a.type, "application/json; charset=utf-8") << c.url;
    }
    EXPECT_NE(web.answer("/station/north/api/history").body.find("\"rows\":[]"), std::string::npos);
}

TEST(HubStationWeb, TheEventStreamBringsEachNewStateOverHttp) {
    Clocks clocks;
    Hub hub(options(), nullptr, clocks.now(), Clocks::wall());
    hub.take("nimbrel/north/state",
             "{\"time\":\"2025-12-29T10:20:00+01:00\",\"temperature_c\":4.5}");
    HubWeb web(hub, "127.0.0.1", 0);
    std::string error;
    ASSERT_TRUE(web.start(error)) << error;
    // The page's files with the headers a station sends them with.
    const test::HttpReply page = test::httpGet(web.port(), "/station/north/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-security-policy"), WebContentSecurityPolicy);
    EXPECT_FALSE(page.header("etag").empty());
    EXPECT_EQ(test::httpGet(web.port(), "/station/north/api/current").header("cache-control"),
              "no-store");
    // Asked for its head alone, a stream answers at once, without a body.
    const test::HttpReply head = test::httpGet(web.port(), "/station/north/events", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-type"), "text/event-stream; charset=utf-8");

    // The second state once the first has come.
    size_t got = 0;
    bool sent = false;
    const std::vector<std::string> events = test::readEvents(
        web.port(),
        [&](size_t n) {
            got = n;
            return n >= 2;
        },
        [&] {
            if (!sent && got == 1) {
                hub.take("nimbrel/north/state",
                         "{\"time\":\"2025-12-29T10:20:10+01:00\",\"temperature_c\":4.6}");
                sent = true;
            }
        },
        60, "/station/north/events");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("\"temperature_c\":4.5,\"link\":\"up\""), std::string::npos)
        << events[0];
    EXPECT_NE(events[1].find("\"temperature_c\":4.6,\"link\":\"up\""), std::string::npos)
        << events[1];
    EXPECT_NE(events[1].find("\"TempQtyC0\":\"4.6C\""), std::string::npos) << events[1];
    web.stop();  // with the stream's thread waiting: it ends
}

}  // namespace
}  // namespace nimbrel
