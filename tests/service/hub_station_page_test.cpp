// A station's own page under the hub, end to end: a station's records, state, availability and
// an alarm through Debian's mosquitto into the hub and a temporary PostgreSQL cluster; then
// /station/NODE/ over HTTP is the station's page, its api/current carries the node's readings
// as the station's display writes them, its history comes from the hub's archive; and headless
// Chromium shows the page with its readings, charts and alarm banner filled in (a screenshot:
// in NIMBREL_HUB_STATION_SHOT when set, for the README).
#include "service/archive_backend_fixture.h"
#include "service/hub.h"
#include "service/hub_fixture.h"
#include "service/hub_web.h"
#include "service/mqtt_publisher.h"
#include "service/web_browser.h"
#include "service/web_json.h"
#include "service/web_page.h"
#include "service/web_server.h"
#include "station/live_display.h"
#include "station/sample.h"
#include "station/unit_link.h"
#include "support/http_client.h"
#include "support/mqtt_broker.h"
#include "tools/tool_program.h"
#include "unitsim/simulated_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>

namespace nimbrel {
namespace {

using test::eventually;

// Takes one station's data the whole way: a simulated unit's polls become a state message, 1380
// minute records go through the broker into the hub's archive, and the station's page is then read
// over HTTP and in a browser. The order matters: the hub connects before anything is published,
// and the page is asked for only once the hub reports every record stored and the state and alarm
// known. The HTTP checks come first, so they have run even where the browser part is skipped. The
// last step publishes "offline" and expects the open page to follow.
const std::string Node = "school-roof";
// The count also exceeds the 1000 rows the history answers at a time, so the test must follow the
// link to a second page of 380 rows.
constexpr int Rows = 1380;  // 23 hours of minutes: all within the page's day however it lags

// A minute's record of the simulated unit's weather.
ArchiveRow weatherRecord(std::int64_t time, const unitsim::Weather& w) {
    // The time is the caller's; every record counts as 60 seconds with 30 polls, whatever the
    // weather.
    ArchiveRow a;
    a.time = time;
    a.interval_s = 60;
    a.polls = 30;
    a.humidity_pct = std::round(w.humidityPercent);
    a.soil_pct = std::round(w.soilPercent);
    a.light_pct = std::round(w.lightPercent);
    a.water_pct = std::round(w.waterPercent);
    // Scaling by ten around the rounding keeps one decimal: 4.26 becomes 42.6, then 43, then 4.3.
    // Temperature and wind are kept so, while humidity and pressure are rounded to whole numbers.
    a.temperature_c = std::round(w.celsius * 10) / 10;
    a.pressure_mb = std::round(w.millibars);
    a.wind_kph = std::round(w.windKph * 10) / 10;
    a.wind_direction_deg = w.windFromDegrees;
    // No wind chill is worked out here: the record repeats the rounded temperature.
    a.chill_c = a.temperature_c;
    a.rain_flag = w.raining ? 1 : 0;
    // The gust is made up as 1.35 times the wind, taken before the wind was rounded: 10 km/h gives
    // 13.5.
    a.wind_gust_kph = std::round(w.windKph * 1.35 * 10) / 10;
    a.source = "live";
    return a;
}

// Pairs each key with the text of the display field of the same name; the rain picture, which has
// no text, is turned into the words expected on the page. The sample count is left out, as a state
// message carries none.
QJsonObject displayTexts(const LiveDisplay& d) {
    return QJsonObject{{"HumidQty", QString::fromStdString(d.HumidQty)},
                       {"SoilQty", QString::fromStdString(d.SoilQty)},
                       {"LightQty", QString::fromStdString(d.LightQty)},
                       {"WaterQty", QString::fromStdString(d.WaterQty)},
                       {"TempQtyC0", QString::fromStdString(d.TempQtyC0)},
                       {"TempQtyF0", QString::fromStdString(d.TempQtyF0)},
                       {"BaromQty", QString::fromStdString(d.BaromQty)},
                       {"WindQtyK0", QString::fromStdString(d.WindQtyK0)},
                       {"WindQtyM0", QString::fromStdString(d.WindQtyM0)},
                       {"Degrees", QString::fromStdString(d.Degrees)},
                       {"ForceW", QString::fromStdString(d.ForceW)},
                       {"TempQtyC1", QString::fromStdString(d.TempQtyC1)},
                       {"TempQtyF1", QString::fromStdString(d.TempQtyF1)},
                       {"Rain", d.Picture1Visible ? "Rain" : "No rain"}};
}

// A body that is not a JSON object gives an empty object, so a broken answer shows up as failed
// comparisons in the checks and not as a crash.
QJsonObject jsonOf(const std::string& body) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// Adds a broker to the archive fixture and points the hub's options at both. The hub itself is
// made in the test, since its options are complete only at the end of SetUp().
class HubStationPage : public test::ArchiveBackendTest {
  protected:
    void SetUp() override {
        ArchiveBackendTest::SetUp();
        // A skip in the base's SetUp() returns only from that function, so it has to be asked for
        // here before going on.
        if (IsSkipped()) return;
        if (!broker.available()) GTEST_SKIP() << "no mosquitto";
        broker.keepEveryQueuedMessage();  // a day of records at once
        ASSERT_TRUE(broker.start());
        // The port is read after the broker has started and must be set before the hub is built
        // from these options.
        options.port = broker.port();
        options.archive = path;
        options.spoolFolder = folder.path().string();
        options.batchSeconds = 0.05;
    }
    // The folder belongs to the base class, which is constructed before this member, so its path
    // can be used here.
    test::Broker broker{folder.path()};
    HubOptions options;
};

TEST_P(HubStationPage, IsTheStationsOwnPageWithItsReadingsAndItsHistoryFromTheHubsArchive) {
    Hub hub(options, stderr);
    std::string error;
    ASSERT_TRUE(hub.start(error)) << error;
    ASSERT_TRUE(eventually([&] { return hub.mqttConnected(); }, 60));

    // The station: its state as it publishes it, from polls of the simulated unit.
    ToolProgram tool({});
    Program& p = tool.program;
    unitsim::SimulatedUnit unit{unitsim::UnitOptions{}};
    LiveDisplay display;
    DerivedState derived;
    const std::int64_t now = std::time(nullptr);
    SharedSample sample;
    // Forty polls pass through the same display, but each sample replaces the one before, so only
    // the last is published. The derived state is handed over from the 17th poll on (i = 16).
    for (int i = 0; i < 40; ++i) {
        const auto frame = unit.nextFrame();
        // The first byte of the frame is skipped: bytes 1 to 22 go to places 0 to 21 of RawFrame.
        for (size_t k = 0; k < 22; ++k)
            p.station.RawFrame[k] = frame[k + 1];
        decodeFrame(p.station);
        updateLiveDisplay(p.station, p.calibration, p.graph, display, DisplayLimits{}, true);
        sample = makeSample(display, zonedTime(now), i, true, i >= 16 ? &derived : nullptr);
    }
    const std::string state = stateJson(*sample, StateChannels::WithDerived);

    // Its records of the last day, its state, its availability and an alarm on.
    const std::int64_t end = now - now % 60;
    std::vector<ArchiveRow> sent;
    {
        test::Publisher publisher(broker.port());
        unitsim::WeatherScenario weather(7, 60, 0);
        // Oldest first: i = 1379 gives the record 82740 seconds before the end and i = 0 the one
        // at the end itself. The last element of sent is therefore the newest, which the history
        // check below relies on.
        for (int i = Rows - 1; i >= 0; --i) {
            sent.push_back(weatherRecord(end - 60 * i, weather.next()));
            publisher.record(Node, sent.back());
        }
        publisher.publish("nimbrel/" + Node + "/state", state);
        publisher.publish("nimbrel/" + Node + "/status", "online", true);
        publisher.publish("nimbrel/" + Node + "/alarm/frost", "ON", true);
        // Waiting for the acknowledgements before the block ends keeps the publisher alive until
        // the broker has all its messages.
        ASSERT_TRUE(publisher.allAcknowledged());
    }
    // The messages reach the hub and its archive in their own time, so all parts are awaited
    // together: exactly 1380 stored rows, a state and the frost alarm. The history checks below
    // would otherwise see a partly filled day.
    ASSERT_TRUE(eventually(
        [&] {
            // The hub may not know the station yet, so the result is tested before its fields are
            // read.
            const auto s = hub.station(Node);
            return s && s->stored == Rows && !s->state.empty() && s->alarms.count("frost");
        },
        60))
        << hub.metricsText();

    HubWeb web(hub, "127.0.0.1", 0);
    ASSERT_TRUE(web.start(error)) << error;
    const std::string base = "/station/" + Node;

    // The station's page, with every address under the station's path.
    WebOptions station;
    station.stationName = Node;
    const test::HttpReply page = test::httpGet(web.port(), base + "/");
    ASSERT_EQ(page.status, 200);
    // The page is the first of the static files, so front() is the body expected at the bare
    // station path.
    EXPECT_EQ(page.body, staticFiles(station, false, base).front().body);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");

    // Its current readings: the state, up, with the texts the station's display shows.
    const QJsonObject current = jsonOf(test::httpGet(web.port(), base + "/api/current").body);
    EXPECT_EQ(current.value("link").toString(), "up");
    EXPECT_EQ(current.value("history").toString(), "archive");
    const QJsonObject published = jsonOf(state);
    // Walks the keys the station published, so the hub may add fields such as link and display but
    // may not drop or change a published one.
    for (const QString& key : published.keys())
        EXPECT_EQ(current.value(key), published.value(key)) << key.toStdString();
    // The count of polls is emptied in a copy, as the hub cannot know it from a state; the
    // original display is still needed for the browser check.
    LiveDisplay shown = display;
    shown.SampleCount.clear();
    // Both sides pass through Qt's JSON objects, which keep their keys sorted, so the order of the
    // fields in the answer plays no part.
    EXPECT_EQ(QJsonDocument(current.value("display").toObject()).toJson(QJsonDocument::Compact),
              QJsonDocument(jsonOf(displayTextsJson(shown))).toJson(QJsonDocument::Compact));

    // Its history from the hub's archive, a page at a time, the next page's link under its path.
    const std::string query = base +
                              "/api/history?from=" + urlEncoded(isoTimeOfInstant(end - 86400)) +
                              "&to=" + urlEncoded(isoTimeOfInstant(end));
    const QJsonObject first = jsonOf(test::httpGet(web.port(), query).body);
    EXPECT_EQ(first.value("history").toString(), "archive");
    ASSERT_EQ(first.value("rows").toArray().size(), 1000);
    const std::string next = first.value("next").toString().toStdString();
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    ASSERT_EQ(next.rfind(base + "/api/history?from=", 0), 0u) << next;
    const QJsonObject second = jsonOf(test::httpGet(web.port(), next).body);
    // 1380 less the 1000 of the first page leaves 380, and a null link marks the end.
    ASSERT_EQ(second.value("rows").toArray().size(), Rows - 1000);
    EXPECT_TRUE(second.value("next").isNull());
    const QJsonObject last = second.value("rows").toArray().last().toObject();
    EXPECT_EQ(last.value("time").toString().toStdString(), isoTimeOfInstant(end));
    // The last row of the last page must be the newest record sent, which also shows that the
    // history runs from old to new.
    EXPECT_DOUBLE_EQ(last.value("temperature_c").toDouble(), sent.back().temperature_c);
    EXPECT_DOUBLE_EQ(last.value("pressure_mb").toDouble(), sent.back().pressure_mb);
    const std::string summary = test::httpGet(web.port(), base + "/api/summary").body;
    EXPECT_NE(summary.find("\"reading\":\"temperature_c\""), std::string::npos) << summary;
    EXPECT_EQ(test::httpGet(web.port(), base + "/api/records").status, 200);
    EXPECT_EQ(test::httpGet(web.port(), "/station/nobody/api/current").status, 404);

    // In headless Chromium: the readings, the charts of the day, the alarm's banner.
    if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/chromedriver", X_OK) != 0)
        GTEST_SKIP() << "no chromium or chromedriver";
    test::Browser browser;
    ASSERT_TRUE(browser.start());
    const QString url =
        QString("http://127.0.0.1:%1%2/").arg(web.port()).arg(QString::fromStdString(base));
    ASSERT_TRUE(browser.ask({{"cmd", "open"}, {"url", url}, {"width", 1280}, {"height", 1000}})
                    .value("ok")
                    .toBool());
    // The awaited texts come from the display as the last poll left it, the same one the published
    // state was made from.
    const QJsonObject filled = browser.ask({{"cmd", "until"},
                                            {"texts", displayTexts(display)},
                                            {"chartRows", Rows},
                                            {"count", QJsonArray{"#today tbody td .when", 12}},
                                            {"seconds", 120}});
    ASSERT_TRUE(filled.value("ok").toBool())
        << filled.value("error").toString().toStdString()
        << QJsonDocument(browser.ask({{"cmd", "read"}}).value("page").toObject())
               .toJson(QJsonDocument::Compact)
               .toStdString();
    const QJsonObject read = browser.ask({{"cmd", "read"}}).value("page").toObject();
    EXPECT_EQ(read.value("texts").toObject().value("note").toString(), "");  // up
    const QJsonObject charts = read.value("charts").toObject();
    ASSERT_EQ(charts.size(), 5);
    // A chart that is present but was never drawn would pass the count above, so each must also
    // have more than 500 inked points.
    for (const QString& id : charts.keys())
        EXPECT_GT(charts.value(id).toObject().value("inked").toInt(), 500)
            << id.toStdString() << " is blank";
    auto eval = [&](const char* script) {
        return browser.ask({{"cmd", "eval"}, {"script", script}}).value("value");
    };
    // The page fills itself in after loading, so a script is asked again for up to 60 seconds
    // until it returns true; a missing value counts as false.
    auto waitFor = [&](const char* script) {
        return eventually([&] { return eval(script).toBool(); }, 60);
    };
    EXPECT_EQ(eval("return document.getElementById('station').textContent;").toString(),
              QString::fromStdString(Node));
    // The time after "since" changes from run to run, so the pattern stops before it. The hidden
    // flag is checked as well, because a hidden banner could still hold the text.
    EXPECT_TRUE(waitFor("return /^Alarm: frost \\(published by the station, since /.test("
                        "document.getElementById('alarm-banner').textContent) && "
                        "!document.getElementById('alarm-banner').hidden;"));
    EXPECT_TRUE(waitFor("return document.body.dataset.records === 'shown';"));

    const char* shotEnv = std::getenv("NIMBREL_HUB_STATION_SHOT");
    const std::string shot = shotEnv ? shotEnv : (folder.path() / "hub-station-page.png").string();
    ASSERT_TRUE(
        browser.ask({{"cmd", "shot"}, {"path", QString::fromStdString(shot)}, {"width", 1280}})
            .value("ok")
            .toBool());
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);

    // The station goes offline: the page says so.
    {
        // The page is not loaded again: the browser still has it open, and the note must change
        // from empty to the warning through the page's own updates.
        test::Publisher publisher(broker.port());
        publisher.publish("nimbrel/" + Node + "/status", "offline", true);
        ASSERT_TRUE(publisher.allAcknowledged());
    }
    EXPECT_TRUE(waitFor("return document.getElementById('note').textContent === "
                        "'The station does not answer: the readings below may be old.';"));
}

INSTANTIATE_TEST_SUITE_P(Backends, HubStationPage, ::testing::Values(test::Backend::Postgres),
                         test::backendName);

}  // namespace
}  // namespace nimbrel
