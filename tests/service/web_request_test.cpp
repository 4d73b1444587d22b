// The requests the web server refuses before reading them (a body on a GET, too many arguments,
// too long a target) and the page's headers on every refusal; gzip and entity tags; the year's
// summary. On free ports of loopback.
#include "service/history_source.h"
#include "service/web_guard.h"
#include "service/web_server.h"
#include "web_network.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <vector>

namespace nimbrel {
namespace {

using namespace test;

TEST(WebRequest, AGetWithAHugeBodyIsRefusedBeforeTheBodyIsRead) {
    Server s(WebOptions{});
    ASSERT_TRUE(s.ok) << s.error;
    const std::string some(16 * 1024, 'x');  // all the client sends of its gigabyte
    const std::string heads[] = {
        "GET /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n"
        "Expect: 100-continue\r\n\r\n",
        "GET /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n",
        "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
        "4000\r\n",
    };
    for (const std::string& head : heads) {
        const int fd = connectTo("127.0.0.1", s.port);
        ASSERT_GE(fd, 0);
        // The answer comes while the client still owes almost all of the body.
        const Answer a = talk(fd, head + some);
        ::close(fd);
        EXPECT_EQ(a.status, 400) << head << a.raw.substr(0, 300);
        EXPECT_EQ(a.raw.find("100 Continue"), std::string::npos) << head;
        EXPECT_EQ(a.header("connection"), "close") << head;
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
    }
    EXPECT_EQ(ask("127.0.0.1", s.port, get("/api/current")).status, 200);
    // An empty body is no body.
    EXPECT_EQ(
        ask("127.0.0.1", s.port, get("/api/current", "127.0.0.1", "Content-Length: 0\r\n")).status,
        200);
}

TEST(WebRequest, ManyQueryArgumentsAndLongTargetsAreAnsweredNeverHeld) {
    Server s(WebOptions{});
    ASSERT_TRUE(s.ok) << s.error;
    auto arguments = [](int n) {
        std::string q = "/api/summary?day=2027-01-03";
        for (int i = 1; i < n; ++i)
            q += "&a" + std::to_string(i) + "=" + std::to_string(i);
        return q;
    };
    struct Case {
        std::string target;
        long status;
    } cases[] = {
        {arguments(100), 200},
        {arguments(101), 431},
        {arguments(300), 431},
        {"/api/current?" + std::string(2000, '&'), 431},
        {"/api/current?x=" + std::string(8 * 1024 - 15, 'a'), 200},
        {"/api/current?x=" + std::string(8 * 1024 - 14, 'a'), 414},
        {"/api/current?x=" + std::string(16000, 'a'), 414},
        {"/" + std::string(16000, 'a'), 414},
    };
    for (const Case& c : cases) {
        const Answer a = ask("127.0.0.1", s.port, get(c.target));
        EXPECT_EQ(a.status, c.status) << c.target.size() << " " << a.raw.substr(0, 200);
        EXPECT_EQ(a.header("content-security-policy"), WebContentSecurityPolicy);
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
        EXPECT_FALSE(a.header("content-type").empty());
    }
}

TEST(WebRequest, EveryRefusalOfTheProgramCarriesThePagesHeaders) {
    WebOptions o;
    o.eventLimit = 1;
    Server s(o);
    ASSERT_TRUE(s.ok) << s.error;
    const int stream = connectTo("127.0.0.1", s.port);
    (void)::send(stream, get("/events").data(), get("/events").size(), MSG_NOSIGNAL);
    std::string many = "GET /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 70; ++i)
        many += "X-" + std::to_string(i) + ": y\r\n";
    struct Case {
        std::string request;
        long status;
    } cases[] = {
        {get("/api/summary?day=2027-02-30"), 400},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", 400},
        {get("/nothing"), 404},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\n\r\nx", 405},
        {get("/" + std::string(9000, 'a')), 414},
        {get("/", "elsewhere.example"), 421},
        {many + "\r\n", 431},
        {get(std::string("/api/current?") + std::string(400, '&')), 431},
        {get("/events"), 503},
    };
    for (const Case& c : cases) {
        const Answer a = ask("127.0.0.1", s.port, c.request);
        EXPECT_EQ(a.status, c.status) << c.request.substr(0, 80);
        EXPECT_EQ(a.header("content-security-policy"), WebContentSecurityPolicy) << c.status;
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff") << c.status;
        EXPECT_FALSE(a.header("content-type").empty()) << c.status;
    }
    ::close(stream);
}

std::string gunzip(const std::string& in) {
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "(not a whole gzip stream)";
}

TEST(WebRequest, GzipBodiesDecodeToThePlainOnes) {
    Server s(WebOptions{});
    ASSERT_TRUE(s.ok) << s.error;
    MemoryHistory& h = *s.server->memoryHistory();
    for (int i = 0; i < 300; ++i) {
        HistoryRow r;
        r.time = 1800000000 + 60 * i;
        r.interval = 60;
        r.polls = 100;
        r.readings.temperature_c = 10 + i % 7;
        h.addRow(r);
    }
    std::vector<std::string> paths = {"/", "/style.css", "/app.js",
                                      "/api/history?from=2027-01-15&to=2027-01-16"};
    if (::access("/usr/share/javascript/chart.js/chart.min.js", R_OK) == 0)
        paths.push_back("/lib/chart.min.js");
    for (const std::string& path : paths) {
        const Answer plain = ask("127.0.0.1", s.port, get(path));
        const Answer packed =
            ask("127.0.0.1", s.port, get(path, "127.0.0.1", "Accept-Encoding: br, gzip;q=0.8\r\n"));
        ASSERT_EQ(plain.status, 200) << path;
        ASSERT_EQ(packed.status, 200) << path;
        EXPECT_EQ(plain.header("content-encoding"), "") << path;
        EXPECT_EQ(packed.header("content-encoding"), "gzip") << path;
        EXPECT_EQ(packed.header("vary"), "Accept-Encoding") << path;
        EXPECT_LT(packed.body.size(), plain.body.size()) << path;
        EXPECT_EQ(gunzip(packed.body), plain.body) << path;
        // Refused by q=0: plain.
        EXPECT_EQ(
            ask("127.0.0.1", s.port, get(path, "127.0.0.1", "Accept-Encoding: gzip;q=0\r\n")).body,
            plain.body)
            << path;
    }
}

TEST(WebRequest, ThePagesFilesCarryATagAndALongCacheLifeAndTheIconIsThere) {
    Server s(WebOptions{});
    ASSERT_TRUE(s.ok) << s.error;
    const Answer page = ask("127.0.0.1", s.port, get("/"));
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("cache-control"), "no-cache");
    for (const char* path : {"/app.js", "/style.css", "/favicon.svg"}) {
        const Answer a = ask("127.0.0.1", s.port, get(path));
        ASSERT_EQ(a.status, 200) << path;
        const std::string tag = a.header("etag");
        ASSERT_EQ(tag.size(), 18u) << path;
        EXPECT_EQ(a.header("cache-control"), "public, max-age=31536000, immutable") << path;
        // The page names the file by its tag: a new version has a new address.
        EXPECT_NE(page.body.find(std::string(path) + "?v=" + tag.substr(1, 8)), std::string::npos)
            << path;
        const Answer again =
            ask("127.0.0.1", s.port, get(path, "127.0.0.1", "If-None-Match: " + tag + "\r\n"));
        EXPECT_EQ(again.status, 304) << path;
        EXPECT_EQ(again.body, "");
    }
    const Answer icon = ask("127.0.0.1", s.port, get("/favicon.ico"));
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("content-type"), "image/svg+xml");
}

TEST(WebRequest, SummaryOfAYear) {
    Server s(WebOptions{});
    ASSERT_TRUE(s.ok) << s.error;
    const Answer year = ask("127.0.0.1", s.port, get("/api/summary?year=2027"));
    EXPECT_EQ(year.status, 200);
    EXPECT_NE(year.body.find("\"period\":\"2027\""), std::string::npos) << year.body;
    for (const char* bad : {"?year=27", "?year=2027-01", "?year=20x7", "?year=2027&day=2027-01-01",
                            "?month=2027-01&year=2027"})
        EXPECT_EQ(ask("127.0.0.1", s.port, get(std::string("/api/summary") + bad)).status, 400)
            << bad;
}

TEST(WebGuard, AcceptEncodingAndEntityTags) {
    struct Case {
        const char* header;
        bool gzip;
    } cases[] = {
        {"gzip", true},          {"GZIP", true},
        {"deflate, gzip", true}, {"gzip;q=0.5", true},
        {"gzip; q=0", false},    {"gzip;q=0.000", false},
        {"br", false},           {"", false},
        {"x-gzip", true},        {"gzipped", false},
        {"identity, *", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptsGzip(c.header), c.gzip) << c.header;
    EXPECT_FALSE(acceptsGzip(nullptr));
    const std::string tag = entityTag("body");
    EXPECT_NE(tag, entityTag("bodY"));
    EXPECT_TRUE(tagMatches(tag.c_str(), tag));
    EXPECT_TRUE(tagMatches(("\"x\", W/" + tag).c_str(), tag));
    EXPECT_TRUE(tagMatches("*", tag));
    EXPECT_FALSE(tagMatches("\"other\"", tag));
    EXPECT_FALSE(tagMatches(nullptr, tag));
}

}  // namespace
}  // namespace nimbrel
