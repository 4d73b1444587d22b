// The web server's bounds pinned by their answers: the `next` link of a page smaller than the
// default keeps its limit, "%00" in a path or a query is never decoded (and the other escapes
// still are), and /events sends at most two states a second however fast the polls come.
#include "logdata/export_time.h"
#include "service/history_source.h"
#include "service/station.h"
#include "service/web_server.h"
#include "station/readings.h"
#include "station/unit_link.h"
#include "support/fake_clock.h"
#include "support/http_client.h"
#include "support/web_server_fixture.h"
#include "tools/tool_program.h"
#include "unitsim/simulated_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel {
namespace {

using test::httpGet;
using test::parse;
using test::rawRequest;
using test::text;

class WebGuards : public test::WebServerFixture {
  protected:
    // One frame of the simulated unit through the display, handed to the server as a poll.
    void poll() { server->polled(nextDisplay(), clock.now()); }
    // `count` rows one minute apart from 2003-07-05 00:00 local time.
    void fillMinutes(int count) {
        LocalZone zone;
        const std::int64_t start = zone.instantOfLocal(daysFromCivil(2003, 7, 5) * SecondsPerDay);
        for (int i = 0; i < count; ++i) {
            HistoryRow r;
            r.time = start + 60 * (i + 1);
            r.interval = 60;
            r.polls = 2500;
            for (const ReadingColumn& c : ReadingColumns)
                r.readings.*c.value = i % 100;
            r.wind_gust_kph = 20;
            server->memoryHistory()->addRow(r);
        }
    }
};

// Following the `next` links with a limit of N brings pages of N rows until the last, each link
// carrying limit=N but for the default of 1000, which it leaves out.
TEST_F(WebGuards, NextLinksKeepTheLimitTheyWereAskedWith) {
    fillMinutes(2500);
    struct Case {
        int limit;
        std::vector<int> pages;
    } cases[] = {
        {1, {}},  // only the first page's size and link checked below
        {10, {}},
        {999, {999, 999, 502}},
        {1000, {1000, 1000, 500}},
        {1001, {1001, 1001, 498}},
        {5000, {2500}},
    };
    for (const Case& c : cases) {
        const std::string limitPart = "&limit=" + std::to_string(c.limit);
        std::string url = "/api/history?from=2003-07-05&to=2003-07-07" + limitPart;
        std::vector<int> pages;
        int rows = 0;
        for (int guard = 0; !url.empty() && guard < 4; ++guard) {
            test::HttpReply r = httpGet(port, url);
            ASSERT_EQ(r.status, 200) << url << r.body;
            QJsonObject o = parse(r.body);
            pages.push_back(static_cast<int>(o.value("rows").toArray().size()));
            rows += pages.back();
            if (o.value("next").isNull()) break;
            url = text(o.value("next"));
            const bool carries = url.find(limitPart) != std::string::npos;
            EXPECT_EQ(carries, c.limit != 1000) << c.limit << ": " << url;
            EXPECT_EQ(url.find("limit=") == std::string::npos, c.limit == 1000) << url;
        }
        if (c.pages.empty()) {
            EXPECT_EQ(pages.size(), 4u) << c.limit;  // still paging after four pages
            for (int n : pages)
                EXPECT_EQ(n, c.limit) << c.limit;
        } else {
            EXPECT_EQ(pages, c.pages) << c.limit;
            EXPECT_EQ(rows, 2500) << c.limit;
        }
    }
}

// "%00" stays three characters: a path with it is no path of the server's and a number with it
// is no number, while the escapes around it are decoded as always.
TEST_F(WebGuards, PercentZeroZeroIsNeverDecoded) {
    poll();
    fillMinutes(20);
    struct Case {
        const char* path;
        long status;
        const char* error;  // the answer's error text, "" for a 200
    } cases[] = {
        {"/style.css%00.html", 404, "not found"},
        {"/api/current%00", 404, "not found"},
        {"/api/current%00.json", 404, "not found"},
        {"/app.js%00", 404, "not found"},
        {"/%00/api/current", 404, "not found"},
        {"/lib/chart.min.js%00.png", 404, "not found"},
        {"/api/history?from=2003-07-05&limit=5%00", 400, nullptr},
        {"/api/history?from=2003-07-05%00&to=2003-07-06", 400, nullptr},
        {"/api/summary?day=2003-07-05%00", 400, nullptr},
        // Escapes with a zero digit that are not "%00" still decode.
        {"/%61pi/current", 200, ""},
        {"/api/curren%74", 200, ""},
        {"/api/history?from=2003-07-05&limit=%31%30", 200, ""},
        {"/api/history?from=2003-07-05&limit=1%30", 200, ""},
        {"/api/summary?day=2003-07-0%35", 200, ""},
    };
    for (const Case& c : cases) {
        test::HttpReply r = httpGet(port, c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        if (c.status == 200) continue;
        const std::string error = text(parse(r.body).value("error"));
        if (c.error)
            EXPECT_EQ(error, c.error) << c.path;
        else
            EXPECT_NE(error.find("%00"), std::string::npos) << c.path << " " << error;
    }
    // The decoded limit is the number asked for.
    EXPECT_EQ(parse(httpGet(port, "/api/history?from=2003-07-05&limit=%31%30").body)
                  .value("rows")
                  .toArray()
                  .size(),
              10);
    // Also on a request written byte for byte, past any client's own mending.
    std::string answer;
    EXPECT_EQ(rawRequest(port, "GET /api/current%00 HTTP/1.1\r\nHost: localhost\r\n\r\n", &answer),
              404)
        << answer;
}

// The pacing runs on the steady clock, not on the program's, so the states are counted against
// the real time the stream was open: the newest state it opens with, then at most one for each
// half second and the one that may start it. The polls come far faster than that.
TEST_F(WebGuards, EventsComeAtMostTwiceASecond) {
    poll();
    int polls = 0;
    const auto opened = std::chrono::steady_clock::now();
    const auto events = test::readEvents(
        port, [](size_t n) { return n >= 10; },
        [&] {
            clock.advance(0.002);
            poll();
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a fast unit's pace
        });
    const double open =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    ASSERT_EQ(events.size(), 10u) << polls << " polls";
    EXPECT_GT(polls, 100);
    EXPECT_LE(static_cast<double>(events.size()), 1 + (2 * open + 1))
        << events.size() << " events in " << open << " s of " << polls << " polls";
}

}  // namespace
}  // namespace nimbrel
