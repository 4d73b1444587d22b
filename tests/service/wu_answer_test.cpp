// What a Weather Underground answer counts as: "success" only as the whole first line, and an
// answer past 64 KB cut off where it passes that size, whether or not the server announced its
// length.
#include "service/station_service.h"
#include "service/wu_upload.h"
#include "station/live_display.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/upload_standins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::HttpStandIn;

// Waits (on the real clock) for what the uploader's thread does.
template <class F> bool eventually(F done) {
    return test::eventually(done, 60, std::chrono::milliseconds(5));
}

LiveDisplay display() {
    LiveDisplay d;
    d.HumidQty = "68%";
    d.TempQtyF0 = "27.5F";
    d.BaromQty = "992mB";
    d.WindQtyM0 = "3.8";
    d.Degrees = "256";
    return d;
}

struct WuAnswer : ::testing::Test {
    WuAnswer() : err(std::tmpfile()) {}
    ~WuAnswer() override { std::fclose(err); }

    // One report to the stand-in; the uploader stays for a look at what it read.
    std::unique_ptr<WuUploader> report() {
        WuOptions o;
        o.station = "KXXNIMB1";
        o.key = "key";
        o.url = server.url();
        o.interval = 60;
        auto u = std::make_unique<WuUploader>(o, clock, err, metrics);
        std::string error;
        EXPECT_TRUE(u->start(error)) << error;
        u->polled(display(), clock.now());
        EXPECT_TRUE(eventually([&] { return u->idle(); }));
        return u;
    }
    std::string errText() {
        std::fflush(err);
        std::string all;
        char buf[4096];
        off_t at = 0;
        for (ssize_t n; (n = ::pread(fileno(err), buf, sizeof buf, at)) > 0; at += n)
            all.append(buf, static_cast<size_t>(n));
        return all;
    }

    HttpStandIn server;
    FakeClock clock;
    std::FILE* err;
    StationMetrics metrics;
};

TEST_F(WuAnswer, OnlyTheLineSuccessIsASuccess) {
    struct Case {
        std::string body;
        bool sent;
    } cases[] = {
        {"success\n", true},
        {"success\r\n", true},
        {"success", true},
        {"success\nanything after it\n", true},
        {"unsuccessful\n", false},
        {"not a success\n", false},
        {"successful\n", false},
        {"success: no, rate limited\n", false},
        {"error\nsuccess\n", false},
        // Nothing around it, and no other spelling: the line is the word itself.
        {" success\n", false},
        {"success \n", false},
        {"success\a\n", false},
        {"SUCCESS\n", false},
        {"\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.setAnswer(200, c.body);
        auto u = report();
        EXPECT_EQ(u->successes(), c.sent ? 1 : 0);
        EXPECT_EQ(u->failures(), c.sent ? 0 : 1);
    }
}

TEST_F(WuAnswer, AnEndlessAnswerIsCutOffPast64KBAndFails) {
    constexpr std::uint64_t Huge = 200ull << 20;  // 200 MB after its "success"
    constexpr std::uint64_t Most = 64 * 1024;
    constexpr std::uint64_t OneRead = 16 * 1024;  // what libcurl hands on at a time, at most
    for (bool lengthKnown : {true, false}) {
        SCOPED_TRACE(lengthKnown ? "with its length" : "without its length");
        HttpStandIn s;
        s.setLongAnswer(Huge, lengthKnown);
        WuOptions o;
        o.station = "KXXNIMB1";
        o.key = "key";
        o.url = s.url();
        o.interval = 60;
        WuUploader u(o, clock, err, metrics);
        std::string error;
        ASSERT_TRUE(u.start(error)) << error;
        u.polled(display(), clock.now());
        ASSERT_TRUE(eventually([&] { return u.idle(); }));
        EXPECT_EQ(u.successes(), 0);
        EXPECT_EQ(u.failures(), 1);
        EXPECT_GT(u.answerBytesRead(), Most);
        EXPECT_LE(u.answerBytesRead(), Most + OneRead);
        // The server got to send no more than the connection holds on its way.
        EXPECT_LT(s.bodyBytesSent(), Huge / 10);
        EXPECT_NE(errText().find("an answer longer than 64 KB"), std::string::npos) << errText();
    }
}

}  // namespace
}  // namespace nimbrel
