// The web server among the clients of a real network, on loopback: both address families on
// [::] and for a bare port, the Host names it answers to, requests it refuses before reading
// them (a body on a GET, too many arguments, too long a target) and the headers every refusal
// carries, gzip, entity tags, the per-address limit and the head deadline.
#include "logdata/logdata_fixtures.h"
#include "service/station.h"
#include "service/station_service.h"
#include "service/web_guard.h"
#include "service/web_page.h"
#include "service/web_server.h"
#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <thread>

namespace nimbrel {
namespace {

const std::string BuildDir = NIMBREL_BUILD_DIR;

// A connection to `to`:PORT from the address `from` (any family), or -1.
int connectTo(const std::string& to, int port, const std::string& from = "") {
    sockaddr_storage a{}, b{};
    socklen_t n = 0;
    auto fill = [](const std::string& ip, int p, sockaddr_storage& s) -> socklen_t {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
        if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(p));
            return sizeof(sockaddr_in);
        }
        if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(p));
            return sizeof(sockaddr_in6);
        }
        return 0;
    };
    n = fill(to, port, a);
    if (!n) return -1;
    const int fd = ::socket(a.ss_family, SOCK_STREAM, 0);
    if (!from.empty()) {
        const socklen_t m = fill(from, 0, b);
        if (!m || ::bind(fd, reinterpret_cast<sockaddr*>(&b), m) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), n) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Answer {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string raw;
    bool closed = false;  // the server closed the connection
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Sends `request` on `fd` and reads one answer: its head, and its body as long as the head says
// (or until the server closes); waits at most 10 s.
Answer talk(int fd, const std::string& request) {
    Answer a;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t head = std::string::npos, length = std::string::npos;
    while (std::chrono::steady_clock::now() < end) {
        if (head != std::string::npos && length != std::string::npos &&
            a.raw.size() >= head + 4 + length)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[16384];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            a.closed = true;
            break;
        }
        a.raw.append(buf, static_cast<size_t>(n));
        if (head == std::string::npos && (head = a.raw.find("\r\n\r\n")) != std::string::npos) {
            size_t at = a.raw.find("\r\n") + 2;
            while (at < head) {
                const size_t eol = a.raw.find("\r\n", at);
                const std::string line = a.raw.substr(at, eol - at);
                const size_t colon = line.find(':');
                std::string name = line.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                a.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
                at = eol + 2;
            }
            const std::string cl = a.header("content-length");
            if (!cl.empty()) length = std::stoul(cl);
        }
    }
    if (a.raw.rfind("HTTP/1.", 0) == 0 && a.raw.size() >= 12)
        a.status = std::stol(a.raw.substr(9, 3));
    if (head != std::string::npos) a.body = a.raw.substr(head + 4);
    return a;
}

Answer ask(const std::string& to, int port, const std::string& request) {
    const int fd = connectTo(to, port);
    if (fd < 0) return {};
    Answer a = talk(fd, request);
    ::close(fd);
    return a;
}

std::string get(const std::string& path, const std::string& host = "127.0.0.1",
                const std::string& more = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "\r\n";
}

bool hasIpv6() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

struct Server {
    explicit Server(WebOptions o) {
        o.port = 0;
        server = std::make_unique<WebServer>(o, clock, metrics, nullptr);
        ok = server->start(error);
        port = server->port();
    }
    FakeClock clock;
    StationMetrics metrics;
    std::unique_ptr<WebServer> server;
    std::string error;
    bool ok = false;
    int port = 0;
};

TEST(WebNetwork, AnyAddressAndABarePortServeBothFamilies) {
    if (!hasIpv6()) GTEST_SKIP() << "no IPv6 on this machine";
    WebOptions any;
    any.address = "::";
    WebOptions bare;  // no address: this computer only, by either family
    for (const WebOptions& o : {any, bare}) {
        Server s(o);
        ASSERT_TRUE(s.ok) << s.error;
        for (const char* to : {"127.0.0.1", "::1"})
            EXPECT_EQ(ask(to, s.port, get("/api/current")).status, 200)
                << "[" << o.address << "] from " << to;
    }
    WebOptions v4;
    v4.address = "127.0.0.1";
    Server only(v4);
    ASSERT_TRUE(only.ok) << only.error;
    EXPECT_EQ(ask("::1", only.port, get("/api/current")).status, 0);  // IPv4 asked for: only it
}

TEST(WebNetwork, AForeignHostIsRefusedWithOneLineAndTheListedNamesAnswered) {
    WebOptions o;
    o.names = {"station.lan", "Weather.Example.ORG"};
    Server s(o);
    ASSERT_TRUE(s.ok) << s.error;
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string port = std::to_string(s.port);
    struct Case {
        std::string host;
        long status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"127.0.0.1", 200},
        {"localhost:" + port, 200},
        {"LocalHost.", 200},
        {"[::1]:" + port, 200},
        {"192.168.1.10:8080", 200},  // an address: the browser's origin is the station itself
        {"station.lan", 200},
        {"STATION.LAN:" + port, 200},
        {"weather.example.org", 200},
        {host, 200},
        {"evil.example", 421},
        {"evil.example:" + port, 421},
        {"station.lan.evil.example", 421},
        {"localhost.evil.example", 421},
        {"127.0.0.1.nip.io", 421},
        {"[::1", 421},
        {"::1", 421},
        {"station.lan:80x", 421},
        {"", 421},
    };
    for (const Case& c : cases) {
        const Answer a = ask("127.0.0.1", s.port, get("/api/current", c.host));
        EXPECT_EQ(a.status, c.status) << "Host: " << c.host;
        if (c.status != 421) continue;
        EXPECT_EQ(a.body, UnknownHostText) << c.host;
        EXPECT_EQ(a.body.find('\n'), a.body.size() - 1);
        EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(a.header("content-security-policy"), WebContentSecurityPolicy);
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
    }
}

TEST(WebNetwork, AGetWithAHugeBodyIsRefusedBeforeTheBodyIsRead) {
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

TEST(WebNetwork, ManyQueryArgumentsAndLongTargetsAreAnsweredNeverHeld) {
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

TEST(WebNetwork, EveryRefusalOfTheProgramCarriesThePagesHeaders) {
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

TEST(WebNetwork, GzipBodiesDecodeToThePlainOnes) {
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

TEST(WebNetwork, ThePagesFilesCarryATagAndALongCacheLifeAndTheIconIsThere) {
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

TEST(WebNetwork, OneAddressCannotTakeEveryConnectionAndSlowHeadsAreCut) {
    WebOptions o;
    o.connectionLimit = 40;
    o.perAddressLimit = 8;
    o.headSeconds = 0.5;
    Server s(o);
    ASSERT_TRUE(s.ok) << s.error;
    // 30 connections from 127.0.0.2 that never finish a head.
    std::vector<int> slow;
    for (int i = 0; i < 30; ++i) {
        const int fd = connectTo("127.0.0.1", s.port, "127.0.0.2");
        ASSERT_GE(fd, 0);
        (void)::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // Another address is answered meanwhile.
    EXPECT_EQ(ask("127.0.0.1", s.port, get("/api/current")).status, 200);
    // Every one of them ends: those beyond the limit at once, the others at their deadline,
    // however they drip.
    std::vector<bool> ended(slow.size(), false);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t left = slow.size();
    while (left && std::chrono::steady_clock::now() < bound) {
        for (size_t i = 0; i < slow.size(); ++i) {
            if (ended[i]) continue;
            (void)::send(slow[i], "X", 1, MSG_NOSIGNAL);
            pollfd p{slow[i], POLLIN, 0};
            char buf[256];
            if (::poll(&p, 1, 0) > 0 && ::recv(slow[i], buf, sizeof buf, 0) <= 0) {
                ended[i] = true;
                --left;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(left, 0u);
    for (int fd : slow)
        ::close(fd);
    EXPECT_EQ(ask("127.0.0.2", s.port, get("/api/current")).status, 0);  // (not connected)
    const int back = connectTo("127.0.0.1", s.port, "127.0.0.2");
    ASSERT_GE(back, 0);
    EXPECT_EQ(talk(back, get("/api/current")).status, 200);  // the address is served again
    ::close(back);
}

TEST(WebNetwork, TheStationsNameAndPlaceAndTheNamesFromTheStationFile) {
    test::ScratchFolder folder;
    std::ofstream("NimbrelStation.conf")
        << "[station]\nname = Garden <North> & Co\nlocation = Hill \"Top\"\n"
        << "[http]\nlisten = 0\nnames = station.lan, weather.lan\n";
    Station station;
    station.readFile("NimbrelStation.conf");
    station.takeOptions({"--http-name", "other.lan"});
    FakeClock clock;
    std::string error;
    ASSERT_TRUE(station.start(clock, stderr, folder.path().string(), error)) << error;
    // The page's port, from the server among the listeners.
    int port = 0;
    for (PollListener* l : station.listeners())
        if (auto* w = dynamic_cast<WebServer*>(l)) port = w->port();
    ASSERT_GT(port, 0);
    const Answer page = ask("127.0.0.1", port, get("/"));
    EXPECT_NE(page.body.find("<h1 id=\"station\">Garden &lt;North&gt; &amp; Co</h1>"),
              std::string::npos);
    EXPECT_NE(page.body.find("<title>Garden &lt;North&gt; &amp; Co</title>"), std::string::npos);
    EXPECT_NE(page.body.find("<p id=\"place\">Hill &quot;Top&quot;</p>"), std::string::npos);
    for (const char* name : {"station.lan", "weather.lan", "other.lan"})
        EXPECT_EQ(ask("127.0.0.1", port, get("/api/current", name)).status, 200) << name;
    EXPECT_EQ(ask("127.0.0.1", port, get("/api/current", "third.lan")).status, 421);
    station.stop();

    std::ofstream("bad.conf") << "[station]\nheight = 20\n";
    Station bad;
    EXPECT_THROW(bad.readFile("bad.conf"), std::runtime_error);
    Station none;
    EXPECT_THROW(none.takeOptions({"--http-name"}), UsageError);
}

TEST(WebNetwork, SummaryOfAYear) {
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

TEST(WebNetwork, APortThatCannotBeHadIsExitStatusOneWithTheReason) {
    if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0 ||
        ::access((BuildDir + "/nimbrel-unit-sim").c_str(), X_OK) != 0)
        GTEST_SKIP() << "programs not built";
    Server taken(WebOptions{});
    ASSERT_TRUE(taken.ok) << taken.error;
    test::ScratchFolder folder;
    test::Child sim = test::Child::start({BuildDir + "/nimbrel-unit-sim", "--seed", "5"});
    const std::string pty = sim.readLine();
    test::Child tool =
        test::Child::start({BuildDir + "/nimbrel-tools", "record", "--com2", pty, "--folder",
                            folder.path().string(), "--http", std::to_string(taken.port)});
    std::string out, err;
    EXPECT_EQ(tool.finish(out, err), 1) << err;
    EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + std::to_string(taken.port) +
                       ": Address already in use"),
              std::string::npos)
        << err;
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
