// The history's answers on their own worker: a history question held at a gate the test opens
// holds up neither /api/current nor the event stream, and answers as an unheld one once let go;
// past the bound a question gets 503 with a Retry-After, said once in the log; a client that
// goes away while its question waits costs no query; the server stops with questions waiting.
#include "service/history_source.h"
#include "service/station_service.h"
#include "service/web_server.h"
#include "support/http_client.h"
#include "support/simulated_polls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace nimbrel {
namespace {

using test::httpGet;
using test::HttpReply;

constexpr auto Bound = std::chrono::seconds(20);  // for what another thread must bring

// A history whose questions wait at a gate until the test opens it: the rows of `rows`.
class GatedHistory : public HistorySource {
  public:
    std::string kind() const override { return rows_.kind(); }
    HistoryPage rows(std::int64_t from, std::int64_t to, std::size_t limit,
                     std::int64_t step) const override {
        pass();
        return rows_.rows(from, to, limit, step);
    }
    std::vector<HistorySummary> summary(std::int64_t from, std::int64_t to) const override {
        pass();
        return rows_.summary(from, to);
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    // Waits until `n` questions have come to the gate; false when they do not within the bound.
    bool cameTo(int n) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, Bound, [&] { return came_ >= n; });
    }
    int came() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return came_;
    }
    MemoryHistory& source() { return rows_; }

  private:
    void pass() const {
        std::unique_lock<std::mutex> lock(mutex_);
        ++came_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    MemoryHistory rows_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int came_ = 0;
    bool open_ = false;
};

// Rows one minute apart, a day of them, from the simulated clock's day before.
void fillDay(MemoryHistory& h, std::int64_t end) {
    for (int i = 0; i < 1440; ++i) {
        HistoryRow r;
        r.time = end - 60 * (1440 - i);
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

// A server over the gated history, fed the simulated unit's polls.
class WebQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        fillDay(history.source(), polls.clock.zonedNow().utc);
        server = std::make_unique<WebServer>(options(), polls.clock, metrics, &history);
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
        port = server->port();
        polls.poller.addListener(server.get());
        for (int i = 0; i < 20; ++i)
            poll();
    }
    void TearDown() override {
        history.open();
        server->stop();
        if (err) std::fclose(err);
    }
    virtual WebOptions options() {
        WebOptions o;
        o.port = 0;
        return o;
    }
    void poll() { polls.poller.poll(true); }
    std::future<HttpReply> ask(const std::string& path) {
        return std::async(std::launch::async, [this, path] { return httpGet(port, path); });
    }
    // Waits until the server holds `n` questions; false when it does not within the bound.
    bool pendingBecomes(long n) {
        const auto end = std::chrono::steady_clock::now() + Bound;
        while (server->pendingQuestions() != n)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::yield();
        return true;
    }
    std::string errText() {
        std::fflush(err);
        std::rewind(err);
        std::string text;
        char buf[512];
        while (std::fgets(buf, sizeof buf, err))
            text += buf;
        std::fseek(err, 0, SEEK_END);  // the server's next line goes after these
        return text;
    }

    test::SimulatedPolls polls;
    StationMetrics metrics;
    GatedHistory history;
    std::unique_ptr<WebServer> server;
    int port = 0;
    std::FILE* err = nullptr;
};

// A day of rows and the summary of that day, the times given: the clock runs on with the polls.
const std::string DayPath =
    "/api/history?from=2026-07-01T00%3A00%3A00Z&to=2026-07-03T00%3A00%3A00Z&limit=5000";
const std::string DaySummary = "/api/summary?day=2026-07-02";

TEST_F(WebQueries, AHeldHistoryQuestionHoldsUpNeitherCurrentNorEventsAndAnswersOnceLetGo) {
    auto held = ask(DayPath);
    auto summary = ask(DaySummary);
    ASSERT_TRUE(history.cameTo(1));

    // Other clients are answered meanwhile, and see the polls that come meanwhile.
    const std::string before = httpGet(port, "/api/current").body;
    EXPECT_NE(before.find("\"link\":\"up\""), std::string::npos) << before;
    poll();
    const HttpReply current = httpGet(port, "/api/current");
    EXPECT_EQ(current.status, 200);
    EXPECT_NE(current.body, before);
    const auto events = test::readEvents(
        port, [](size_t n) { return n >= 2; }, [&] { poll(); });
    EXPECT_GE(events.size(), 2u);
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(summary.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(history.came(), 1);  // one question at a time: the summary waits its turn

    // Let go, both answer as a server over the same rows answers them.
    history.open();
    const HttpReply rows = held.get(), day = summary.get();
    StationMetrics otherMetrics;
    WebOptions o;
    o.port = 0;
    WebServer plain(o, polls.clock, otherMetrics, &history.source());
    std::string error;
    ASSERT_TRUE(plain.start(error)) << error;
    for (auto [got, path] : {std::pair{&rows, DayPath}, {&day, DaySummary}}) {
        const HttpReply want = httpGet(plain.port(), path);
        EXPECT_EQ(got->status, 200) << path;
        EXPECT_EQ(got->body, want.body) << path;
        auto headers = got->headers, wanted = want.headers;
        headers.erase("date");
        wanted.erase("date");
        EXPECT_EQ(headers, wanted) << path;
    }
    EXPECT_GT(rows.body.size(), 100000u);  // the whole day came
    EXPECT_EQ(server->pendingQuestions(), 0);
}

class WebQueriesBounded : public WebQueries {
  protected:
    WebOptions options() override {
        err = std::tmpfile();
        WebOptions o;
        o.port = 0;
        o.queryLimit = 2;
        o.err = err;
        return o;
    }
};

TEST_F(WebQueriesBounded, PastTheBoundAQuestionGets503WithRetryAfterSaidOnceInTheLog) {
    auto first = ask(DayPath);
    ASSERT_TRUE(history.cameTo(1));
    auto second = ask(DaySummary);
    ASSERT_TRUE(pendingBecomes(2));
    // Every kind of question is refused alike while the two wait; the page goes on.
    for (const char* path : {"/api/history", "/api/summary", "/api/records", "/reports/2026.txt"}) {
        const HttpReply r = httpGet(port, path);
        EXPECT_EQ(r.status, 503) << path;
        EXPECT_EQ(r.header("retry-after"), "10") << path;
        EXPECT_NE(r.body.find("\"error\":"), std::string::npos) << r.body;
    }
    EXPECT_EQ(httpGet(port, "/api/current").status, 200);
    EXPECT_EQ(errText(), "");  // said by the worker when it next runs

    history.open();
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    ASSERT_TRUE(pendingBecomes(0));
    EXPECT_EQ(errText(), "http: fell behind with the history; 4 questions were refused (503)\n");
    // Caught up: questions are taken again, and the next stretch of refusals is named again.
    EXPECT_EQ(httpGet(port, DayPath).status, 200);
    EXPECT_EQ(httpGet(port, DaySummary).status, 200);
    history.close();
    auto third = ask(DayPath);
    ASSERT_TRUE(history.cameTo(5));
    auto fourth = ask(DaySummary);
    ASSERT_TRUE(pendingBecomes(2));
    EXPECT_EQ(httpGet(port, DayPath).status, 503);
    history.open();
    EXPECT_EQ(third.get().status, 200);
    EXPECT_EQ(fourth.get().status, 200);
    ASSERT_TRUE(pendingBecomes(0));
    EXPECT_EQ(errText(), "http: fell behind with the history; 4 questions were refused (503)\n"
                         "http: fell behind with the history; 1 question was refused (503)\n");
}

TEST_F(WebQueriesBounded, AClientThatGoesAwayWhileItsQuestionWaitsCostsNoQuery) {
    auto first = ask(DayPath);
    ASSERT_TRUE(history.cameTo(1));
    const int gone = test::connectLoopback(port);
    ASSERT_GE(gone, 0);
    const std::string request = "GET /api/history HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(gone, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(pendingBecomes(2));
    ::close(gone);

    history.open();
    EXPECT_EQ(first.get().status, 200);
    ASSERT_TRUE(pendingBecomes(0));
    EXPECT_EQ(history.came(), 1);  // the question of the client that went is never asked
    EXPECT_EQ(httpGet(port, "/api/current").status, 200);
    EXPECT_EQ(httpGet(port, DayPath).status, 200);
    EXPECT_EQ(history.came(), 2);
}

TEST_F(WebQueriesBounded, StoppingWithQuestionsWaitingEndsTheirConnections) {
    auto first = ask(DayPath);
    ASSERT_TRUE(history.cameTo(1));
    auto second = ask(DaySummary);
    ASSERT_TRUE(pendingBecomes(2));
    // The stop waits for the question being answered; then every connection ends, the
    // suspended ones included, and no client is left waiting.
    auto stopped = std::async(std::launch::async, [this] { server->stop(); });
    history.open();
    ASSERT_EQ(stopped.wait_for(Bound), std::future_status::ready);
    ASSERT_EQ(first.wait_for(Bound), std::future_status::ready);
    ASSERT_EQ(second.wait_for(Bound), std::future_status::ready);
    EXPECT_EQ(server->pendingQuestions(), 0);
    EXPECT_EQ(test::httpGet(port, "/api/current").status, 0);  // no server any more
}

}  // namespace
}  // namespace nimbrel
