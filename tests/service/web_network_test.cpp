// The web server among the clients of a real network, on loopback: both address families on
// [::] and for a bare port, the Host names it answers to, the per-address limit and the head
// deadline, the names from the station file, and a port another program holds.
#include "logdata/logdata_fixtures.h"
#include "service/station.h"
#include "service/station_service.h"
#include "service/web_guard.h"
#include "service/web_page.h"
#include "service/web_server.h"
#include "support/child_process.h"
#include "support/fake_clock.h"
#include "web_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <thread>

namespace nimbrel {
namespace {

using namespace test;

const std::string BuildDir = NIMBREL_BUILD_DIR;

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

}  // namespace
}  // namespace nimbrel
