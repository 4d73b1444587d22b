// The web server on a free port of 127.0.0.1, fed the displays of the simulated unit's frames as
// the poll hands them on: each endpoint against those displays, /metrics through Debian's
// promtool, /events delivering the states, the history's bounds and `next` links, the summaries,
// and refused paths and requests. End to end: nimbrel-tools record --http on nimbrel-unit-sim.
#include "logdata/export_time.h"
#include "logdata/logdata_fixtures.h"
#include "service/history_source.h"
#include "service/mqtt_publisher.h"
#include "service/station.h"
#include "service/station_service.h"
#include "service/web_json.h"
#include "service/web_server.h"
#include "station/readings.h"
#include "station/unit_link.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/http_client.h"
#include "support/ld_replay.h"
#include "support/web_server_fixture.h"
#include "tools/tool_program.h"
#include "unitsim/simulated_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace nimbrel {
namespace {

using test::eventually;
using test::httpGet;
using test::parse;
using test::rawRequest;
using test::text;

const std::string BuildDir = NIMBREL_BUILD_DIR;
const std::regex IsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");

// The poll pipeline in small: the simulated unit's frames through the live display, handed to
// the server as the poller hands them to its listeners.
class WebFixture : public test::WebServerFixture {
  protected:
    // One frame of the unit through the display, then to the server; the clock moves on a poll.
    const LiveDisplay& poll() {
        nextDisplay();
        at = clock.now();
        server->polled(display, at);
        clock.advance(0.024);
        return display;
    }
    std::string expectedCurrent(const std::string& link = "up") {
        return currentJson(stateJson(display, at), link, "memory", displayTextsJson(display));
    }

    LocalTime at;
};

using WebServerTest = WebFixture;

TEST_F(WebServerTest, CurrentIsTheStateMessageOfTheLastPollWithTheLinkAndTheDisplayTexts) {
    test::HttpReply before = httpGet(port, "/api/current");
    ASSERT_EQ(before.status, 200);
    QJsonObject none = parse(before.body);
    EXPECT_TRUE(none.value("time").isNull());
    EXPECT_EQ(text(none.value("link")), "waiting");
    EXPECT_EQ(text(none.value("history")), "memory");

    for (int i = 0; i < 40; ++i)
        poll();
    test::HttpReply r = httpGet(port, "/api/current");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, expectedCurrent() + "\n");
    // The state message itself, whole, with the link after it.
    const std::string state = stateJson(display, at);
    EXPECT_EQ(r.body.compare(0, state.size() - 1, state, 0, state.size() - 1), 0) << r.body;
    QJsonObject o = parse(r.body);
    EXPECT_EQ(text(o.value("link")), "up");
    QJsonObject shown = o.value("display").toObject();
    EXPECT_EQ(text(shown.value("HumidQty")), display.HumidQty);
    EXPECT_EQ(text(shown.value("TempQtyC0")), display.TempQtyC0);
    EXPECT_EQ(text(shown.value("TempQtyF1")), display.TempQtyF1);
    EXPECT_EQ(text(shown.value("WindQtyK0")), display.WindQtyK0);
    EXPECT_EQ(shown.value("Picture1").toBool(), display.Picture1Visible);
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("cache-control"), "no-store");
    EXPECT_EQ(r.header("content-security-policy"), WebContentSecurityPolicy);
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");

    server->linkChanged(false, clock.now());
    EXPECT_EQ(text(parse(httpGet(port, "/api/current").body).value("link")), "down");
    server->pollingStopped();
    EXPECT_EQ(text(parse(httpGet(port, "/api/current").body).value("link")), "stopped");
    poll();
    EXPECT_EQ(httpGet(port, "/api/current").body, expectedCurrent() + "\n");
}

TEST_F(WebServerTest, TextsThatAreNoJsonStayValidJson) {
    display.HumidQty = "\"<script>\\\x01";
    display.TempQtyC0 = "\xff\xfe";             // not UTF-8
    display.BaromQty = "\xed\xa0\x80\xc0\xaf";  // a surrogate, an overlong "/"
    server->polled(display, clock.now());
    const std::string body = httpGet(port, "/api/current").body;
    EXPECT_EQ(body.find("<script>"), std::string::npos);
    QJsonObject shown = parse(body).value("display").toObject();
    EXPECT_EQ(text(shown.value("HumidQty")), "\"<script>\\\x01");
    EXPECT_EQ(text(shown.value("TempQtyC0")), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(shown.value("BaromQty").toString(), QString(5, QChar(0xFFFD)));
}

// Runs promtool check metrics on `text`: its exit status and what it said.
int promtool(const std::string& text, std::string& said) {
    test::ScratchFolder folder;
    const std::string in = (folder.path() / "metrics.txt").string();
    std::ofstream(in) << text;
    const std::string command = "/usr/bin/promtool check metrics < '" + in + "' 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        said += buf;
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The value of the sample `name` in a Prometheus text.
double sampleOf(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + " ", 0) == 0) return std::stod(line.substr(name.size() + 1));
    return std::nan("");
}

TEST_F(WebServerTest, MetricsCarryTheDisplayedReadingsAndTheCountersAndPassPromtool) {
    if (::access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "no promtool";
    std::string said;
    const std::string empty = httpGet(port, "/metrics").body;
    EXPECT_EQ(promtool(empty, said), 0) << said << empty;
    EXPECT_EQ(empty.find("nimbrel_temperature_celsius"), std::string::npos);  // no poll yet

    // The gust: the highest speed of the polls of the last minute (the clock moves 24 ms a poll).
    double gust = 0;
    for (int i = 0; i < 30; ++i)
        gust = std::max(gust, readingsOf(poll()).wind_kph);
    server->linkChanged(false, clock.now());
    gust = std::max(gust, readingsOf(poll()).wind_kph);
    metrics.add("nimbrel_upload_failures_total{service=\"wu\"}", 2, "Failed uploads.",
                StationMetrics::Kind::Counter);
    metrics.add("nimbrel_upload_failures_total{service=\"cwop\"}", 1, "Failed uploads.",
                StationMetrics::Kind::Counter);
    metrics.set("nimbrel_archive_rows", 12, "Rows in the archive.", StationMetrics::Kind::Gauge);
    test::HttpReply r = httpGet(port, "/metrics");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    said.clear();
    EXPECT_EQ(promtool(r.body, said), 0) << said << r.body;

    const Readings shown = readingsOf(display);
    struct Case {
        const char* metric;
        double value;
    } cases[] = {
        {"nimbrel_humidity_ratio", shown.humidity_pct / 100},
        {"nimbrel_soil_moisture_ratio", shown.soil_pct / 100},
        {"nimbrel_light_ratio", shown.light_pct / 100},
        {"nimbrel_water_ratio", shown.water_pct / 100},
        {"nimbrel_temperature_celsius", shown.temperature_c},
        {"nimbrel_pressure_pascals", shown.pressure_mb * 100},
        {"nimbrel_wind_speed_meters_per_second", shown.wind_kph / 3.6},
        {"nimbrel_wind_direction_degrees", shown.wind_direction_deg},
        {"nimbrel_wind_force_beaufort", shown.beaufort},
        {"nimbrel_wind_chill_celsius", shown.chill_c},
        {"nimbrel_rain", shown.rain_flag},
        {"nimbrel_wind_gust_meters_per_second", gust / 3.6},
        {"nimbrel_polls_total", 31},
        {"nimbrel_link_failures_total", 1},
        {"nimbrel_link_up", 1},
        {"nimbrel_last_poll_timestamp_seconds", static_cast<double>(instantOf(at))},
        {"nimbrel_upload_failures_total{service=\"wu\"}", 2},
        {"nimbrel_upload_failures_total{service=\"cwop\"}", 1},
        {"nimbrel_archive_rows", 12},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sampleOf(r.body, c.metric), c.value) << c.metric << "\n" << r.body;
    // Base units only: no series in another unit of the same reading.
    for (const char* gone : {"_degrees_f", "_mph", "_kph", "_millibars", "_percent"})
        EXPECT_EQ(r.body.find(gone), std::string::npos) << gone;
    // One HELP and TYPE per family, the labelled entries under one.
    EXPECT_EQ(r.body.find("# TYPE nimbrel_upload_failures_total counter"),
              r.body.rfind("# TYPE nimbrel_upload_failures_total counter"));
}

TEST_F(WebServerTest, EventsBringTheStatesOfThePollsInOrderFarFewerThanThePolls) {
    for (int i = 0; i < 20; ++i)
        poll();
    std::vector<std::string> fed;  // every state the polls produced, in order
    fed.push_back(expectedCurrent());
    int polls = 0;
    const auto events = test::readEvents(
        port, [](size_t n) { return n >= 4; },
        [&] {
            poll();
            ++polls;
            fed.push_back(expectedCurrent());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a unit's pace, roughly
        });
    ASSERT_GE(events.size(), 4u);
    // The first is the newest state when the stream opened, then states of later polls, each
    // a poll's whole JSON as /api/current has it.
    size_t next = 0;
    for (const std::string& e : events) {
        while (next < fed.size() && fed[next] != e)
            ++next;
        ASSERT_LT(next, fed.size()) << "no later poll gave " << e;
        ++next;  // each state once
    }
    EXPECT_LT(events.size() * 10, static_cast<size_t>(polls)) << polls << " polls";
    // The stream the client closed goes at the next event it would have had.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->eventClients() != 0 && std::chrono::steady_clock::now() < end) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server->eventClients(), 0);
}

TEST_F(WebServerTest, AStuckEventClientHoldsUpNoOneElse) {
    poll();
    // A client that opens the stream and never reads.
    const int stuck = test::connectLoopback(port);
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(stuck, request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    for (int i = 0; i < 200; ++i)
        poll();
    const auto events = test::readEvents(
        port, [](size_t n) { return n >= 2; },
        [&] {
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    EXPECT_GE(events.size(), 2u);
    EXPECT_EQ(httpGet(port, "/api/current").body, expectedCurrent() + "\n");
    ::close(stuck);
}

// Rows one minute apart from `start`, the values counting up.
void fillMinutes(MemoryHistory& h, std::int64_t start, int count) {
    for (int i = 0; i < count; ++i) {
        HistoryRow r;
        r.time = start + 60 * (i + 1);
        r.interval = 60;
        r.polls = 2500;
        for (const ReadingColumn& c : ReadingColumns)
            r.readings.*c.value = i % 100;
        r.readings.temperature_c = 10 + i * 0.01;
        r.readings.wind_direction_deg = 90;
        r.readings.rain_flag = i % 2;
        r.wind_gust_kph = 20 + i % 7;
        h.addRow(r);
    }
}

TEST_F(WebServerTest, HistoryRowsComeInTheExportsNamesAtMostALimitWithANextLink) {
    LocalZone zone;
    const std::int64_t start = zone.instantOfLocal(daysFromCivil(2003, 7, 5) * SecondsPerDay);
    fillMinutes(*server->memoryHistory(), start, 2500);
    std::string url = "/api/history?from=2003-07-05&to=2003-07-07";
    std::vector<size_t> pages;
    std::vector<std::string> times;
    for (int guard = 0; !url.empty() && guard < 10; ++guard) {
        test::HttpReply r = httpGet(port, url);
        ASSERT_EQ(r.status, 200) << url << r.body;
        EXPECT_EQ(r.header("cache-control"), "no-store");
        QJsonObject o = parse(r.body);
        EXPECT_EQ(text(o.value("history")), "memory");
        QJsonArray rows = o.value("rows").toArray();
        pages.push_back(static_cast<size_t>(rows.size()));
        for (const QJsonValue& v : rows) {
            QJsonObject row = v.toObject();
            times.push_back(text(row.value("time")));
            for (const ReadingColumn& c : ReadingColumns)
                EXPECT_TRUE(row.value(c.name).isDouble()) << c.name;
            EXPECT_TRUE(row.value("wind_gust_kph").isDouble());
            EXPECT_EQ(row.value("interval_s").toInt(), 60);
        }
        url = o.value("next").isNull() ? "" : text(o.value("next"));
    }
    EXPECT_EQ(pages, (std::vector<size_t>{1000, 1000, 500}));
    ASSERT_EQ(times.size(), 2500u);
    EXPECT_EQ(std::set<std::string>(times.begin(), times.end()).size(), 2500u);
    for (size_t i = 0; i < times.size(); ++i) {
        ASSERT_TRUE(std::regex_match(times[i], IsoTime)) << times[i];
        EXPECT_EQ(*queryTime(times[i], false), start + 60 * static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(times[0].substr(0, 19), "2003-07-05T00:01:00");

    // Buckets of an hour: one row each, the mean of its minutes.
    test::HttpReply hours = httpGet(port, "/api/history?from=2003-07-05&to=2003-07-05&step=3600");
    QJsonArray rows = parse(hours.body).value("rows").toArray();
    ASSERT_EQ(rows.size(), 24);
    EXPECT_NEAR(rows[0].toObject().value("temperature_c").toDouble(), 10 + 29.5 * 0.01, 0.006);
    EXPECT_EQ(text(rows[0].toObject().value("time")).substr(0, 19), "2003-07-05T01:00:00");
    EXPECT_DOUBLE_EQ(rows[0].toObject().value("wind_direction_deg").toDouble(), 90);
    EXPECT_DOUBLE_EQ(rows[0].toObject().value("rain_flag").toDouble(), 1);
    EXPECT_DOUBLE_EQ(rows[0].toObject().value("wind_gust_kph").toDouble(), 26);

    struct Bad {
        const char* query;
        const char* says;
    } bad[] = {{"?limit=0", "limit"},
               {"?limit=5001", "limit"},
               {"?limit=12x", "limit"},
               {"?step=-1", "step"},
               {"?from=yesterday", "from"},
               {"?to=2003-13-01", "to"},
               {"?from=2003-07-06&to=2003-07-05", "after"}};
    for (const Bad& b : bad) {
        test::HttpReply r = httpGet(port, std::string("/api/history") + b.query);
        EXPECT_EQ(r.status, 400) << b.query;
        EXPECT_NE(text(parse(r.body).value("error")).find(b.says), std::string::npos) << r.body;
    }
    // Without times: the day up to the clock's 14:30:59.
    EXPECT_EQ(parse(httpGet(port, "/api/history?limit=5000").body).value("rows").toArray().size(),
              14 * 60 + 30);
}

TEST_F(WebServerTest, PollsMakeOneRowAMinuteOfTheirDisplayedMeans) {
    FakeClock& c = clock;
    c.setLocal({2003, 7, 5, 14, 29, 0});
    std::vector<Readings> minute;
    while (clock.now().minute == 29) {
        poll();
        minute.push_back(readingsOf(display));
    }
    poll();  // the first of 14:30 closes 14:29
    QJsonArray rows =
        parse(httpGet(port, "/api/history?from=2003-07-05T14:00&to=2003-07-05T15:00").body)
            .value("rows")
            .toArray();
    ASSERT_EQ(rows.size(), 1);
    QJsonObject row = rows[0].toObject();
    EXPECT_EQ(text(row.value("time")).substr(0, 19), "2003-07-05T14:30:00");
    EXPECT_EQ(row.value("polls").toInt(), static_cast<int>(minute.size()));
    for (const ReadingColumn& col : ReadingColumns) {
        if (std::string(col.name) == "wind_direction_deg" || std::string(col.name) == "rain_flag")
            continue;
        double sum = 0;
        for (const Readings& r : minute)
            sum += r.*col.value;
        EXPECT_NEAR(row.value(col.name).toDouble(), sum / static_cast<double>(minute.size()), 0.005)
            << col.name;
    }
    double gust = 0;
    for (const Readings& r : minute)
        gust = std::max(gust, r.wind_kph);
    EXPECT_DOUBLE_EQ(row.value("wind_gust_kph").toDouble(), gust);
}

TEST_F(WebServerTest, SummaryOfADayOrAMonthFromTheHistory) {
    LocalZone zone;
    const std::int64_t start = zone.instantOfLocal(daysFromCivil(2003, 7, 5) * SecondsPerDay);
    fillMinutes(*server->memoryHistory(), start, 2 * 1440);
    test::HttpReply r = httpGet(port, "/api/summary?day=2003-07-05");
    ASSERT_EQ(r.status, 200) << r.body;
    QJsonObject o = parse(r.body);
    EXPECT_EQ(text(o.value("period")), "2003-07-05");
    QJsonObject temperature;
    for (const QJsonValue& v : o.value("readings").toArray())
        if (text(v.toObject().value("reading")) == "temperature_c") temperature = v.toObject();
    // 00:01 to 24:00 of the day: the row of midnight ends the day.
    EXPECT_EQ(temperature.value("count").toInt(), 1440);
    EXPECT_DOUBLE_EQ(temperature.value("min").toDouble(), 10);
    EXPECT_EQ(text(temperature.value("min_time")).substr(0, 19), "2003-07-05T00:01:00");
    EXPECT_DOUBLE_EQ(temperature.value("max").toDouble(), 24.39);
    EXPECT_EQ(text(temperature.value("max_time")).substr(0, 19), "2003-07-06T00:00:00");

    QJsonObject month = parse(httpGet(port, "/api/summary?month=2003-07").body);
    EXPECT_EQ(text(month.value("period")), "2003-07");
    for (const QJsonValue& v : month.value("readings").toArray())
        EXPECT_EQ(v.toObject().value("count").toInt(), 2 * 1440) << text(v.toObject()["reading"]);

    for (const char* q : {"?day=2003-02-29", "?day=2003-7-5", "?day=2003-07-32", "?month=2003-13",
                          "?month=200307", "?day=2003-07-05&month=2003-07"})
        EXPECT_EQ(httpGet(port, std::string("/api/summary") + q).status, 400) << q;
    EXPECT_EQ(httpGet(port, "/api/summary?day=2004-02-29").status, 200);
}

TEST_F(WebServerTest, ThePageItsFilesAndTheChartLibraryWithTheirHeaders) {
    test::HttpReply page = httpGet(port, "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("content-security-policy"), WebContentSecurityPolicy);
    EXPECT_EQ(page.header("x-frame-options"), "DENY");
    EXPECT_NE(page.body.find("<script src=\"/lib/chart.min.js?v="), std::string::npos);
    EXPECT_EQ(page.body.find("http://"), std::string::npos);  // nothing from elsewhere
    EXPECT_EQ(page.body.find("https://"), std::string::npos);
    for (const char* path : {"/style.css", "/app.js"})
        EXPECT_EQ(httpGet(port, path).status, 200) << path;
    EXPECT_EQ(httpGet(port, "/app.js").body.find("innerHTML"), std::string::npos);
    test::HttpReply chart = httpGet(port, "/lib/chart.min.js");
    std::ifstream in("/usr/share/javascript/chart.js/chart.min.js", std::ios::binary);
    if (!in) GTEST_SKIP() << "libjs-chart.js is not installed";
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(chart.status, 200);
    EXPECT_EQ(chart.body, file.str());
    EXPECT_EQ(chart.header("content-type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(httpGet(port, "/", "HEAD").status, 200);
}

TEST_F(WebServerTest, OnlyItsOwnPathsAndBoundedRequestsAreAnswered) {
    poll();
    struct Case {
        const char* request;
        long status;
    } cases[] = {
        {"GET /../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /%2E%2E%2F%2E%2E%2Fetc%2Fpasswd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /lib/../../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /lib/%2e%2e/%2e%2e/usr/share/javascript/chart.js/chart.js HTTP/1.1\r\nHost: "
         "127.0.0.1\r\n\r\n",
         404},
        {"GET /lib/chart.min.js/.. HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /api/current/../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /style.css%00.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET //etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"GET /API/CURRENT HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404},
        {"POST /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc", 405},
        {"DELETE /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
        {"PUT / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405},
    };
    for (const Case& c : cases) {
        std::string answer;
        EXPECT_EQ(rawRequest(port, c.request, &answer), c.status) << c.request << answer;
        EXPECT_EQ(answer.find("root:"), std::string::npos);
    }

    // Oversized heads: a long line, a long path, too many lines. Refused with a 4xx, or the
    // connection closed, and the server answers on.
    const std::string longHeader =
        "GET /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(64 * 1024, 'a') +
        "\r\n\r\n";
    const std::string longPath = "GET /api/current?x=" + std::string(64 * 1024, 'a') +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string many = "GET /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 100; ++i)
        many += "X-" + std::to_string(i) + ": y\r\n";
    many += "\r\n";
    for (const std::string& request : {longHeader, longPath, many}) {
        std::string answer;
        const long status = rawRequest(port, request, &answer);
        EXPECT_TRUE(status == 0 || (status >= 400 && status < 500))
            << status << " " << answer.substr(0, 200);
        EXPECT_NE(status, 200);
    }
    std::string answer;
    EXPECT_EQ(rawRequest(port, many, &answer), 431) << answer.substr(0, 200);
    EXPECT_EQ(httpGet(port, "/api/current").body, expectedCurrent() + "\n");
}

TEST(WebServerStart, AnAddressInUseIsOneLineAndNoServer) {
    FakeClock clock;
    StationMetrics metrics;
    WebOptions o;
    o.port = 0;
    WebServer first(o, clock, metrics, nullptr);
    std::string error;
    ASSERT_TRUE(first.start(error)) << error;
    o.port = first.port();
    WebServer second(o, clock, metrics, nullptr);
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(o.port)), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    o.address = "no-such-host.invalid";
    WebServer third(o, clock, metrics, nullptr);
    EXPECT_FALSE(third.start(error));
    EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos) << error;
}

TEST(WebService, HttpOptionAndStationFileKey) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* says;
    } cases[] = {
        {{"--http", "8080"}, true, ""},
        {{"--http", "0.0.0.0:8080"}, true, ""},
        {{"--http", "[::1]:8080"}, true, ""},
        {{"--http", "localhost:65535"}, true, ""},
        {{"--http", "localhost"}, false, "--http"},
        {{"--http", "70000"}, false, "--http"},
        {{"--http", "host:"}, false, "--http"},
        {{"--http", "::1:80"}, false, "brackets"},
        {{"--http"}, false, "--http needs"},
    };
    for (const Case& c : cases) {
        Station station;
        try {
            auto rest = station.takeOptions(c.args);
            EXPECT_TRUE(c.ok) << c.args.back();
            EXPECT_TRUE(rest.empty());
            EXPECT_TRUE(station.anyEnabled());
        } catch (const UsageError& e) {
            EXPECT_FALSE(c.ok) << c.args.back();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    test::ScratchFolder folder;
    std::ofstream("NimbrelStation.conf") << "[http]\nlisten = 127.0.0.1:8081\n";
    Station fromFile;
    fromFile.readFile("NimbrelStation.conf");
    EXPECT_TRUE(fromFile.anyEnabled());
    std::ofstream("bad.conf") << "[http]\nport = 8081\n";
    Station bad;
    EXPECT_THROW(bad.readFile("bad.conf"), std::runtime_error);
    EXPECT_NE(Station().help().find("--http [ADDR:]PORT"), std::string::npos);
}

// --- End to end ---------------------------------------------------------------------------------

TEST(WebEndToEnd, RecordWithHttpServesTheDisplaysOfTheRecordedFrames) {
    if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0 ||
        ::access((BuildDir + "/nimbrel-unit-sim").c_str(), X_OK) != 0)
        GTEST_SKIP() << "programs not built";
    test::ScratchFolder folder;
    test::Child sim = test::Child::start({BuildDir + "/nimbrel-unit-sim", "--seed", "5"});
    const std::string pty = sim.readLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    test::Child tool = test::Child::start({BuildDir + "/nimbrel-tools", "record", "--com2", pty,
                                           "--folder", folder.path().string(), "--http", "0"});
    ASSERT_TRUE(tool.errorShows("/ (history: the polls since the start, no archive)\n"))
        << tool.errSoFar;
    const size_t at = tool.errSoFar.find("127.0.0.1:") + 10;
    const int port = std::stoi(tool.errSoFar.substr(at));
    std::vector<std::string> seen;
    ASSERT_TRUE(eventually([&] {
        test::HttpReply r = httpGet(port, "/api/current");
        if (r.status == 200 && parse(r.body).value("link") == "up") seen.push_back(r.body);
        return seen.size() >= 3;
    }));
    const auto events = test::readEvents(
        port, [](size_t n) { return n >= 3; }, nullptr);
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;

    // Every state served is the display of a frame the LD file recorded, in the order recorded.
    std::string ld;
    for (auto& e : std::filesystem::directory_iterator(folder.path()))
        if (e.path().filename().string().rfind("NimbrelLD ", 0) == 0) ld = e.path().string();
    ASSERT_FALSE(ld.empty());
    std::vector<std::string> displays;
    test::replayLdFile(ld, [&](const LiveDisplay& display) {
        std::string shown = displayTextsJson(display);
        // The sample counter of the replay starts elsewhere: compared without it.
        displays.push_back(std::regex_replace(shown, std::regex(R"("SampleCount":"[^"]*",)"), ""));
    });
    ASSERT_GE(events.size(), 3u);
    for (const std::vector<std::string>* served :
         std::vector<const std::vector<std::string>*>{&seen, &events}) {
        size_t next = 0;
        for (const std::string& s : *served) {
            QJsonObject o = parse(s);
            const std::string shown = QJsonDocument(o.value("display").toObject())
                                          .toJson(QJsonDocument::Compact)
                                          .toStdString();
            const size_t d = s.find("\"display\":") + 10;
            std::string texts = s.substr(d, s.rfind('}') - d);
            texts = std::regex_replace(texts, std::regex(R"("SampleCount":"[^"]*",)"), "");
            while (next < displays.size() && displays[next] != texts)
                ++next;
            ASSERT_LT(next, displays.size()) << "no recorded frame shows " << shown;
        }
    }
}

}  // namespace
}  // namespace nimbrel
