// The page in Debian's headless Chromium (through chromedriver, driven by web_browser.py), the
// browser's clock in Pacific/Auckland, far from the station's: the readings it shows are the
// display's texts of the simulated unit's frames, it follows a new poll and a link that went
// down, it fills the station's day and draws its charts from a day of history rows, its compass
// shows the wind now and the day's winds, its units switch changes every reading and is kept,
// and a browser set to dark draws it dark. Leaves screenshots at desktop and phone width and in
// dark (in NIMBREL_WEB_SHOTS when set, for the README).
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "service/history_source.h"
#include "service/station_service.h"
#include "service/web_browser.h"
#include "service/web_server.h"
#include "station/channels.h"
#include "station/live_display.h"
#include "station/sample.h"
#include "station/unit_link.h"
#include "tools/tool_program.h"
#include "unitsim/simulated_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nimbrel {
namespace {

const std::string SourceDir = NIMBREL_SOURCE_DIR;
const char* const BrowserZone = "Pacific/Auckland";

// A day of one-minute rows ending at `end`, from the simulated unit's weather scenario; the
// same rows in `archive` when given.
void fillDay(MemoryHistory& h, std::int64_t end, Archive* archive = nullptr) {
    if (archive) archive->begin();
    unitsim::WeatherScenario weather(7, 60, 0);
    for (int i = 1439; i >= 0; --i) {
        const unitsim::Weather w = weather.next();
        HistoryRow r;
        r.time = end - 60 * i;
        r.interval = 60;
        r.polls = 2500;
        Readings& v = r.readings;
        v.humidity_pct = std::round(w.humidityPercent);
        v.soil_pct = std::round(w.soilPercent);
        v.light_pct = std::round(w.lightPercent);
        v.water_pct = std::round(w.waterPercent);
        v.temperature_c = std::round(w.celsius * 10) / 10;
        v.temperature_f = std::round((w.celsius * 9 / 5 + 32) * 10) / 10;
        v.pressure_mb = std::round(w.millibars);
        v.wind_kph = std::round(w.windKph * 10) / 10;
        v.wind_mph = std::round(w.windKph * 0.625 * 10) / 10;
        v.wind_direction_deg = w.windFromDegrees;
        v.beaufort = beaufortForce(v.wind_mph);
        const double chill = w.windKph > 4.8 && w.celsius < 10
                                 ? 13.12 + 0.6215 * w.celsius - 11.37 * std::pow(w.windKph, 0.16) +
                                       0.3965 * w.celsius * std::pow(w.windKph, 0.16)
                                 : w.celsius;
        v.chill_c = std::round(chill * 10) / 10;
        v.chill_f = std::round((chill * 9 / 5 + 32) * 10) / 10;
        v.rain_flag = w.raining ? 1 : 0;
        r.wind_gust_kph = std::round(w.windKph * 1.35 * 10) / 10;
        h.addRow(r);
        if (!archive) continue;
        ArchiveRow a;
        a.time = r.time;
        a.interval_s = r.interval;
        a.polls = r.polls;
        a.humidity_pct = v.humidity_pct;
        a.soil_pct = v.soil_pct;
        a.light_pct = v.light_pct;
        a.water_pct = v.water_pct;
        a.temperature_c = v.temperature_c;
        a.pressure_mb = v.pressure_mb;
        a.wind_kph = v.wind_kph;
        a.wind_direction_deg = v.wind_direction_deg;
        a.chill_c = v.chill_c;
        a.rain_flag = v.rain_flag;
        a.wind_gust_kph = r.wind_gust_kph;
        a.source = "live";
        archive->add(a);
    }
    if (archive) archive->commit();
}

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

TEST(WebPage, ShowsTheDisplaysTextsFollowsThePollsAndDrawsADayOfHistory) {
    if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/chromedriver", X_OK) != 0)
        GTEST_SKIP() << "no chromium or chromedriver";
    RealClock clock;
    StationMetrics metrics;
    WebOptions options;
    options.port = 0;
    options.stationName = "Garden station";
    options.stationLocation = "Aberdeen, Scotland";
    // One alarm on: the page shows its banner.
    options.alarms = [] {
        return std::string(R"({"active":1,"alarms":[{"name":"frost","watches":"temperature_c",)"
                           R"("rule":"temperature_c below 2","state":"on",)"
                           R"("since":"2026-01-03T05:10:00+00:00","value":1.5}]})");
    };
    // The day's rows in an archive too, for the records and the summaries' links (the charts
    // keep to the memory history).
    const std::filesystem::path archiveDir = std::filesystem::temp_directory_path() /
                                             ("nimbrel-web-records-" + std::to_string(::getpid()));
    std::filesystem::create_directories(archiveDir);
    options.archivePath = (archiveDir / "a.sqlite").string();
    const std::int64_t now = instantOf(clock.now());
    WebServer server(options, clock, metrics, nullptr);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    {
        Archive archive(options.archivePath, Archive::Mode::Write);
        fillDay(*server.memoryHistory(), now - now % 60, &archive);
    }

    ToolProgram tool({});
    Program& p = tool.program;
    unitsim::SimulatedUnit unit{unitsim::UnitOptions{}};
    LiveDisplay display;
    // The derived readings as the poller reckons them, from the 16th frame (the averaging rings
    // full); that poll three hours before the next: the tendency has a value.
    DerivedState derived;
    double steady = -1;
    int frames = 0;
    auto poll = [&] {
        const auto frame = unit.nextFrame();
        for (size_t k = 0; k < 22; ++k)
            p.station.RawFrame[k] = frame[k + 1];
        decodeFrame(p.station);
        updateLiveDisplay(p.station, p.calibration, p.graph, display, DisplayLimits{}, true);
        server.polled(display, clock.now());
        const bool full = ++frames >= 16;
        if (full) steady = steady < 0 ? 0 : steady == 0 ? PressureHistory::SpanSeconds : steady + 1;
        server.sampled(makeSample(display, zonedTime(instantOf(clock.now())), steady, true,
                                  full ? &derived : nullptr));
    };
    for (int i = 0; i < 40; ++i)
        poll();

    test::Browser browser;
    ASSERT_TRUE(browser.start(BrowserZone));
    const QString url = QString("http://127.0.0.1:%1/").arg(server.port());
    ASSERT_TRUE(browser
                    .ask({{"cmd", "open"},
                          {"url", url},
                          {"width", 1280},
                          {"height", 1000},
                          {"timezone", BrowserZone}})
                    .value("ok")
                    .toBool());
    QJsonObject shown = browser.ask({{"cmd", "until"},
                                     {"texts", displayTexts(display)},
                                     {"chartRows", 1440},
                                     {"count", QJsonArray{"#today tbody td .when", 12}},
                                     {"seconds", 120}});
    // (A loaded machine may take a while to start the browser and draw a day: what it shows then
    // is printed when it never gets there.)
    ASSERT_TRUE(shown.value("ok").toBool())
        << shown.value("error").toString().toStdString()
        << QJsonDocument(browser.ask({{"cmd", "read"}}).value("page").toObject())
               .toJson(QJsonDocument::Compact)
               .toStdString();

    auto eval = [&](const char* script) {
        return browser.ask({{"cmd", "eval"}, {"script", script}}).value("value");
    };
    // The driver's answers come from another process: polled for, within a generous bound.
    auto waitFor = [&](const char* script) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (eval(script).toBool()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };

    // The readings as the main window shows them, the charts from the day's rows.
    QJsonObject page = browser.ask({{"cmd", "read"}}).value("page").toObject();
    const QJsonObject texts = page.value("texts").toObject();
    const QJsonObject want = displayTexts(display);
    for (const QString& id : want.keys())
        EXPECT_EQ(texts.value(id).toString(), want.value(id).toString()) << id.toStdString();
    EXPECT_EQ(texts.value("note").toString(), "");  // the link is up
    EXPECT_EQ(eval("return document.getElementById('station').textContent + ', ' + "
                   "document.getElementById('place').textContent;")
                  .toString(),
              "Garden station, Aberdeen, Scotland");
    EXPECT_TRUE(texts.value("history-note").toString().contains("kept in memory"));
    const QJsonObject charts = page.value("charts").toObject();
    ASSERT_EQ(charts.size(), 5);
    for (const QString& id : charts.keys()) {
        const QJsonObject c = charts.value(id).toObject();
        EXPECT_GT(c.value("inked").toInt(), 500) << id.toStdString() << " is blank";
        EXPECT_FALSE(c.value("label").toString().isEmpty()) << id.toStdString();
        for (const QJsonValue& n : c.value("points").toArray())
            EXPECT_EQ(n.toInt(), 1440) << id.toStdString();
    }
    EXPECT_EQ(charts.value("chart-temperature").toObject().value("points").toArray().size(), 2);
    EXPECT_EQ(page.value("chartRows").toString(), "1440");
    const QJsonArray today = page.value("today").toArray();
    ASSERT_EQ(today.size(), 6);
    EXPECT_EQ(today[0].toArray()[0].toString(), "Temperature");
    EXPECT_TRUE(today[0].toArray()[1].toString().contains("C at "))
        << today[0].toArray()[1].toString().toStdString();
    EXPECT_EQ(page.value("cookies").toString(), "");
    EXPECT_EQ(page.value("storage").toInt(), 0);

    // The station's day, not the browser's (which is another date for half of every day): every
    // row of the day's table filled, each reading in the form its card gives it.
    const LocalTime stationNow = clock.now();
    char stationDay[16];
    std::snprintf(stationDay, sizeof stationDay, "%04d-%02d-%02d", stationNow.year,
                  stationNow.month, stationNow.day);
    EXPECT_EQ(eval("return document.body.dataset.today;").toString().toStdString(), stationDay);
    const std::regex forms[] = {
        std::regex(R"(-?\d+\.\dC at \d\d:\d\d)"),   std::regex(R"(-?\d+\.\dC at \d\d:\d\d)"),
        std::regex(R"(\d+% at \d\d:\d\d)"),         std::regex(R"(\d+mB at \d\d:\d\d)"),
        std::regex(R"(\d+\.\d km/h at \d\d:\d\d)"), std::regex(R"(\d+\.\d km/h at \d\d:\d\d)"),
    };
    for (int r = 0; r < 6; ++r)
        for (int k = 1; k <= 2; ++k) {
            const std::string cell = today[r].toArray()[k].toString().toStdString();
            EXPECT_TRUE(std::regex_match(cell, forms[r])) << r << ": " << cell;
        }
    // The charts' numbers in the same forms: whole millibars without a thousands separator.
    EXPECT_TRUE(eval("return Chart.getChart(document.getElementById('chart-pressure')).scales.y"
                     ".ticks.every((t) => /^\\d+$/.test(t.label));")
                    .toBool())
        << QJsonDocument(eval("return Chart.getChart(document.getElementById('chart-pressure'))"
                              ".scales.y.ticks.map((t) => t.label);")
                             .toArray())
               .toJson(QJsonDocument::Compact)
               .toStdString();
    // The month's and the year's tables, the compass with the day's winds and the wind now.
    EXPECT_TRUE(waitFor("return document.querySelectorAll('#month td .when').length === 12 && "
                        "document.querySelectorAll('#year td .when').length === 12;"));
    EXPECT_TRUE(waitFor("return Number(document.body.dataset.roseRows) > 0;"));
    EXPECT_GE(eval("return document.querySelectorAll('#rose-petals path').length;").toInt(), 1);
    EXPECT_EQ(eval("return document.getElementById('rose-needle').getAttribute('transform');")
                  .toString()
                  .toStdString(),
              "rotate(" + display.Degrees + ")");
    EXPECT_FALSE(
        eval("return document.getElementById('Compass').textContent;").toString().isEmpty());
    EXPECT_TRUE(std::regex_match(
        eval("return document.getElementById('age').textContent;").toString().toStdString(),
        std::regex(R"(Updated \d+ s ago)")));

    // The derived readings' cards show what /api/current says, in the card's form; the tendency's
    // arrow stands by the pressure; the alarm's banner is there.
    EXPECT_TRUE(waitFor("return document.getElementById('d-dew_point_c').textContent !== '–';"));
    const QJsonObject current =
        QJsonDocument::fromJson(
            eval("const x = new XMLHttpRequest(); x.open('GET', '/api/current', false); "
                 "x.send(); return x.responseText;")
                .toString()
                .toUtf8())
            .object();
    int cards = 0;
    for (const Channel& c : Channels) {
        if (!c.derive) continue;
        ++cards;
        const QString name = QString::fromUtf8(c.name.data(), static_cast<int>(c.name.size()));
        ASSERT_TRUE(current.contains(name)) << c.name;
        const QJsonValue v = current.value(name);
        const std::string card =
            eval(("return document.getElementById('d-" + name + "').textContent;").toUtf8().data())
                .toString()
                .toStdString();
        SCOPED_TRACE(std::string(c.name) + ": " + card);
        if (v.isNull()) {
            EXPECT_EQ(card, "–");
        } else if (v.isString()) {
            EXPECT_EQ(card, v.toString().toStdString());
        } else {
            EXPECT_DOUBLE_EQ(std::stod(card), v.toDouble());
        }
    }
    EXPECT_EQ(cards, 8);
    EXPECT_DOUBLE_EQ(current.value("dew_point_c").toDouble(),
                     (*makeSample(display, zonedTime(0), 0, true, nullptr))[ChDewPoint]);
    EXPECT_TRUE(eval("return document.getElementById('TendencyArrow').closest('dd')"
                     ".contains(document.getElementById('BaromQty'));")
                    .toBool());
    EXPECT_TRUE(waitFor("const b = document.getElementById('alarm-banner'); return !b.hidden && "
                        "b.textContent.startsWith('Alarm: frost (temperature_c below 2');"));

    // The archive's records in their table, in the cards' form, and a link to each month's and
    // year's summary.
    EXPECT_TRUE(waitFor("return document.body.dataset.records === 'shown' && "
                        "!document.getElementById('records-section').hidden;"));
    EXPECT_TRUE(std::regex_match(
        eval("const tr = document.querySelector('#records tr[data-reading=temperature_c]'); "
             "return tr.hidden ? '' : tr.children[5].textContent;")
            .toString()
            .toStdString(),
        std::regex("↑ -?\\d+\\.\\dC↓ -?\\d+\\.\\dC")));
    EXPECT_TRUE(waitFor("return [...document.querySelectorAll('#reports a')].some((a) => "
                        "/^\\/reports\\/\\d{4}-\\d\\d\\.txt$/.test(a.getAttribute('href')));"));

    const char* shots = std::getenv("NIMBREL_WEB_SHOTS");
    test::ScratchFolder folder;
    const std::string dir = shots ? shots : folder.path().string();
    std::filesystem::create_directories(dir);
    for (auto [name, width, mobile] :
         {std::tuple{"web-desktop.png", 1280, false}, std::tuple{"web-phone.png", 390, true}}) {
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(browser
                        .ask({{"cmd", "shot"},
                              {"path", QString::fromStdString(path)},
                              {"width", width},
                              {"mobile", mobile}})
                        .value("ok")
                        .toBool());
        EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
    }

    // At a phone's width: nothing wider than the screen, the compass, the switch and the day's
    // table there and filled.
    browser.ask({{"cmd", "size"}, {"width", 390}, {"mobile", true}});
    EXPECT_TRUE(waitFor(R"js(
      const within = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.left >= 0 && r.right <= 390; };
      return document.documentElement.scrollWidth <= 390 &&
        within(document.getElementById('rose')) && document.getElementById('rose').getBoundingClientRect().width >= 200 &&
        [...document.querySelectorAll('.units button')].every(within) &&
        [...document.querySelectorAll('#today td')].every((td) => within(td) && / at /.test(td.textContent));)js"));
    browser.ask({{"cmd", "size"}});

    // Dark, as a browser set to a dark colour scheme draws it.
    browser.ask({{"cmd", "dark"}, {"on", true}});
    EXPECT_TRUE(waitFor("return getComputedStyle(document.body).backgroundColor === "
                        "'rgb(21, 25, 29)' && Chart.getChart(document.getElementById("
                        "'chart-humidity')).options.scales.y.grid.color === '#3a434c';"));
    {
        const std::string path = dir + "/web-dark.png";
        ASSERT_TRUE(browser
                        .ask({{"cmd", "shot"},
                              {"path", QString::fromStdString(path)},
                              {"width", 390},
                              {"mobile", true}})
                        .value("ok")
                        .toBool());
    }
    browser.ask({{"cmd", "dark"}, {"on", false}});

    // Imperial: every reading changes its unit, cards, tables and charts; the choice is kept.
    const char* imperialParts = R"js(
      const primary = (id) => document.getElementById(id).closest('.m, .i').classList.contains('primary');
      const cells = [...document.querySelectorAll('#today td, #month td, #year td')].map((td) => td.textContent);
      const units = [...document.querySelectorAll('.unit-temperature, .unit-pressure, .unit-wind')].map((e) => e.textContent);
      return [['TempQtyF0', 'TempQtyF1', 'BaromInHg', 'WindQtyM0'].every(primary),
        !['TempQtyC0', 'TempQtyC1', 'BaromQty', 'WindQtyK0'].some(primary),
        cells.every((t) => !/C at|C$|mB|km\/h/.test(t)),
        cells.filter((t) => /F( at|$)/.test(t)).length === 16,
        cells.filter((t) => /inHg/.test(t)).length === 8,
        cells.filter((t) => / mph/.test(t)).length === 16,
        units.join(' ') === '°F inHg mph',
        /^\d+\.\d\dinHg$/.test(document.getElementById('BaromInHg').textContent),
        localStorage.getItem('nimbrel-units') === 'imperial'];)js";
    auto imperialShown = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QJsonArray parts;
        while (std::chrono::steady_clock::now() < end) {
            parts = eval(imperialParts).toArray();
            bool all = !parts.isEmpty();
            for (const QJsonValue& v : parts)
                all = all && v.toBool();
            if (all) return std::string();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return QJsonDocument(parts).toJson(QJsonDocument::Compact).toStdString();
    };
    browser.ask({{"cmd", "click"}, {"selector", ".units button[data-units=imperial]"}});
    EXPECT_EQ(imperialShown(), "");
    const double chartF = eval("return Chart.getChart(document.getElementById('chart-temperature'))"
                               ".data.datasets[0].data.at(-1).y;")
                              .toDouble();
    EXPECT_GT(chartF, 32 - 40);  // (a temperature in Fahrenheit: the day's rows run 0 to 30 C)
    browser.ask({{"cmd", "open"},
                 {"url", url},
                 {"width", 1280},
                 {"height", 1000},
                 {"timezone", BrowserZone}});
    EXPECT_EQ(imperialShown(), "") << "not kept over a reload";
    browser.ask({{"cmd", "click"}, {"selector", ".units button[data-units=metric]"}});
    EXPECT_TRUE(waitFor("return document.getElementById('TempQtyC0').classList.contains('primary') "
                        "&& localStorage.getItem('nimbrel-units') === 'metric';"));
    EXPECT_TRUE(waitFor("return Number(document.body.dataset.chartRows) > 1400;"));

    // A poll that changes the display: the page follows it.
    const QJsonObject before = displayTexts(display);
    while (displayTexts(display) == before)
        poll();
    const auto polledAt = std::chrono::steady_clock::now();
    QJsonObject followed = browser.ask({{"cmd", "until"}, {"texts", displayTexts(display)}});
    const double delay =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - polledAt).count();
    EXPECT_TRUE(followed.value("ok").toBool());
    std::printf("the page showed a changed poll %.3f s after it (the driver's own look took %.3f "
                "s)\n",
                delay, followed.value("seconds").toDouble());

    // The link goes down: the page says so and keeps the readings.
    server.linkChanged(false, clock.now());
    QJsonObject down = browser.ask(
        {{"cmd", "until"},
         {"texts",
          QJsonObject{{"note", "The link to the unit is down: the readings below are those of "
                               "the last poll."},
                      {"TempQtyC0", QString::fromStdString(display.TempQtyC0)}}}});
    EXPECT_TRUE(down.value("ok").toBool());

    // A reading that came long ago: the page says how long, as a warning.
    std::time_t then = std::time(nullptr) - 90;
    std::tm t{};
    ::localtime_r(&then, &t);
    server.polled(display, LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                     t.tm_sec});
    EXPECT_TRUE(waitFor("return /^No new reading for (8\\d|9\\d|1\\d\\d) s$/.test("
                        "document.getElementById('age').textContent) && "
                        "document.getElementById('age').className === 'age warn';"))
        << eval("return document.getElementById('age').textContent;").toString().toStdString();
    server.stop();
    std::filesystem::remove_all(archiveDir);
}

}  // namespace
}  // namespace nimbrel
