// The uploads to the weather networks against stand-ins on free ports of 127.0.0.1: the Weather
// Underground request in its documented form, the APRS report's fields against the examples of
// the format's documentation, the schedule and the back-off on the fake clock, refused keys and
// logins, and a recording on the simulated unit that goes on without a gap while the services
// are slow, failing or away.
#include "logdata/logdata_fixtures.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "service/cwop_upload.h"
#include "service/station.h"
#include "service/station_file.h"
#include "service/station_service.h"
#include "service/wu_upload.h"
#include "support/child_process.h"
#include "support/clock_waiter.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/headless_program.h"
#include "support/settings_test_fixture.h"
#include "support/simulated_polls.h"
#include "support/upload_standins.h"
#include "tools/record_session.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

namespace nimbrel {
namespace {

using test::AprsStandIn;
using test::ClockWaiter;
using test::HttpStandIn;
using test::StandInMode;

// The folder the programs are built in, taken from a macro of the build. Only the end-to-end test
// at the end runs programs from it, and it skips itself when they are not there.
const std::string BuildDir = NIMBREL_BUILD_DIR;

// Waits (on the real clock) for what another thread does.
template <class F> bool eventually(F done, double seconds = 30) {
    // The uploaders work on threads of their own while the fake clock stands still between two
    // advances, so a wait for them has to run on real time.
    return test::eventually(done, seconds, std::chrono::milliseconds(5));
}

// What an uploader writes on its error stream, safe to read while its thread writes.
struct ErrStream {
    // The uploaders get this FILE pointer and write to it until they are gone, so the stream has
    // to outlive them. In the fixtures it is a member, and the uploader is a local of the test,
    // destroyed first.
    ErrStream() : file(std::tmpfile()) {}
    ~ErrStream() { std::fclose(file); }
    // Rereads the whole file from its start with each call, so a test can compare the text before
    // and after a step.
    std::string text() const {
        // Text still in the stream's buffer is not yet in the file, and the read below goes past
        // that buffer to the descriptor.
        std::fflush(file);
        std::string all;
        char buf[4096];
        off_t at = 0;
        // pread takes its offset as an argument and leaves the file position alone. An ordinary
        // read or seek would move the position that the writing thread shares, and its next line
        // could land in the wrong place.
        for (ssize_t n; (n = ::pread(fileno(file), buf, sizeof buf, at)) > 0; at += n)
            all.append(buf, static_cast<size_t>(n));
        return all;
    }
    // Counts newlines, so a last line without its newline is not counted. The tests use it to show
    // that a state is reported once and not with every try.
    int lines() const {
        const std::string t = text();
        return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
    }
    std::FILE* file;
};

// The local time zone for the life of a test.
class Zone {
  public:
    // tzset must follow the change of TZ, or the C library may go on converting with the zone it
    // read before.
    explicit Zone(const char* tz) {
        // The old value is copied into a string, because the setenv that follows may invalidate
        // the pointer from getenv.
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts the zone back even when an assertion leaves the test early, so no later test runs in
    // this one's zone.
    ~Zone() {
        had_ ? ::setenv("TZ", old_.c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::string old_;
    // Tells a TZ that was not set from one that was set but empty; the first has to be unset
    // again, not set to an empty string.
    bool had_ = false;
};
// A POSIX zone rule, whose sign is the reverse of the usual one: CET-1 is one hour ahead of UTC.
// Summer time runs from the last Sunday in March to the last Sunday in October, ending at 3
// o'clock. Written out this way, it needs no zone database on the machine.
const char* const CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// A full set of the display's texts, units and signs included, as an uploader receives them with a
// poll. Only the wind in mph varies between calls, for the gust tests; the wind in km/h stays at
// 6.1.
LiveDisplay display(const std::string& mph = "3.8") {
    LiveDisplay d;
    d.HumidQty = "68%";
    d.SoilQty = "56%";
    d.LightQty = "40%";
    d.WaterQty = "Full";
    d.TempQtyC0 = "-2.5C";
    d.TempQtyF0 = "27.5F";
    d.BaromQty = "992mB";
    d.WindQtyK0 = "6.1";
    d.WindQtyM0 = mph;
    d.Degrees = "256";
    d.ForceW = "2";
    d.TempQtyC1 = "-4.0C";
    d.TempQtyF1 = "24.8F";
    d.Picture1Visible = true;  // rain seen: no amount for the networks
    return d;
}

// Undoes the escaping of a query: %2B becomes a plus sign, and a bare plus sign becomes a space. A
// percent sign with fewer than two characters after it is kept as it stands.
std::string decoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// One request taken apart. The raw query is kept beside the decoded parameters, because only the
// raw form shows whether a value was escaped.
struct Request {
    std::string path;
    std::string rawQuery;
    std::map<std::string, std::string> params;
};

// Expects a request line such as "GET /up?a=1 HTTP/1.1".
Request parseRequest(const std::string& line) {
    Request r;
    // Skips the four characters of "GET " and stops before the last space, which leaves the
    // target: "/up?a=1" in a line "GET /up?a=1 HTTP/1.1".
    const std::string target = line.substr(4, line.rfind(' ') - 4);
    r.path = target.substr(0, target.find('?'));
    r.rawQuery = target.substr(target.find('?') + 1);
    std::stringstream in(r.rawQuery);
    // Splits at the ampersands first and decodes afterwards, so an escaped ampersand inside the
    // key stays part of its value.
    for (std::string pair; std::getline(in, pair, '&');) {
        const size_t eq = pair.find('=');
        EXPECT_NE(eq, std::string::npos) << pair;
        // The map would silently keep just the last of two equal names, so a parameter sent twice
        // fails the test here.
        EXPECT_EQ(r.params.count(decoded(pair.substr(0, eq))), 0u) << pair;
        r.params[decoded(pair.substr(0, eq))] = decoded(pair.substr(eq + 1));
    }
    return r;
}

// A sample with pressure and temperature alone. Pass NaN for either to leave it out as well.
UploadSample sample(double mb, double f) {
    // The loop sets each column in the table to NaN, the mark of a reading the unit does not have.
    // Zeros left from the initialisation would count as real readings and be sent.
    Readings r{};
    for (const ReadingColumn& c : ReadingColumns)
        r.*c.value = std::nan("");
    r.pressure_mb = mb;
    r.temperature_f = f;
    return {r, std::nan(""), 0};
}

// Gives -1 for a name that is not there. A counter never gets that low, so an expected 0 also
// proves that the counter exists.
double metricOf(const StationMetrics& metrics, const std::string& name) {
    for (const auto& e : metrics.entries())
        if (e.name == name) return e.value;
    return -1;
}

// --- Weather Underground ------------------------------------------------------------------------

const std::string Key = "k3y-S3cr3t+&=/";

// An uploader made here holds on to the clock, the error stream and the metrics of the fixture.
// Tests keep it in a local variable, so it is destroyed before them.
struct WuFixture : ::testing::Test {
    std::unique_ptr<WuUploader> uploader(double interval = 60, const std::string& url = "") {
        WuOptions o;
        o.station = "KXXNIMB1";
        o.key = Key;
        o.url = url.empty() ? server.url() : url;
        o.interval = interval;
        auto u = std::make_unique<WuUploader>(o, clock, err.file, metrics);
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns the uploader.
        EXPECT_TRUE(u->start(error)) << error;
        return u;
    }
    // One poll, then until its report (if one went) is done.
    void poll(Uploader& u, const LiveDisplay& d = display()) {
        // The poll only hands the display over; the report goes out on the uploader's thread.
        // Without the wait for idle, a test would look at the requests and counters too early.
        u.polled(d, clock.now());
        ASSERT_TRUE(eventually([&] { return u.idle(); }));
    }
    double metric(const std::string& name) { return metricOf(metrics, name); }
    HttpStandIn server;
    FakeClock clock;
    ErrStream err;
    StationMetrics metrics;
};

TEST_F(WuFixture, TheRequestCarriesTheReadingsInTheProtocolsNamesAndUnits) {
    Zone zone(CentralEurope);
    clock.setLocal({2003, 7, 5, 14, 30, 59});  // summer time: 12:30:59 UTC
    auto u = uploader();
    poll(*u);
    ASSERT_EQ(server.requests().size(), 1u);
    // From here on the names and values are compared decoded, and the escaping is checked
    // separately on the raw query.
    const Request r = parseRequest(server.requests()[0]);
    EXPECT_EQ(r.path, "/weatherstation/updateweatherstation.php");
    const std::map<std::string, std::string> expected{
        {"action", "updateraw"}, {"ID", "KXXNIMB1"},
        {"PASSWORD", Key},       {"dateutc", "2003-07-05 12:30:59"},
        {"tempf", "27.5"},  // the display's °F, not converted again from °C
        {"humidity", "68"},      {"baromin", "29.29"},  // 992 mbar
        {"windspeedmph", "3.8"}, {"winddir", "256"},
        {"windgustmph", "3.8"},  {"soilmoisture", "56"},
        {"dewptf", "18.3"},  // -2.5 °C at 68 %: a dew point of -7.6 °C
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(r.params.count(name) ? r.params.at(name) : "(none)", value) << name;
    // Nothing the unit does not measure: no rain amount from the rain flag, no solar radiation
    // from the light; only the software's name besides.
    EXPECT_EQ(r.params.size(), expected.size() + 1) << r.rawQuery;
    // rfind with position 0 can match at the very start only, so this tests the prefix and leaves
    // the version after it free.
    EXPECT_EQ(r.params.at("softwaretype").rfind("Nimbrel ", 0), 0u);
    // The time and the key escaped: no space, colon, '+', '&' or '=' of theirs in the query.
    EXPECT_NE(r.rawQuery.find("dateutc=2003-07-05%2012%3A30%3A59"), std::string::npos);
    // The key holds a plus sign, an ampersand, an equals sign and a slash on purpose. Unescaped,
    // the ampersand would end the parameter in the middle of the key.
    EXPECT_NE(r.rawQuery.find("PASSWORD=k3y-S3cr3t%2B%26%3D%2F"), std::string::npos);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(metric("nimbrel_upload_successes_total{service=\"wu\"}"), 1);
    EXPECT_EQ(metric("nimbrel_upload_failures_total{service=\"wu\"}"), 0);

    // In winter the offset is one hour; a display without numbers sends none of them.
    clock.setLocal({2003, 1, 5, 0, 30, 0});
    // Makes the next report due, though the time just set lies half a year before the first
    // report. 00:30 local time is 23:30 UTC on the day before, and the minute makes it 23:31:00 on
    // 4 January.
    clock.advance(60);
    // A display with just a Fahrenheit temperature. Absent readings must leave their parameters
    // out altogether, not send them empty or as 0.
    LiveDisplay bare;
    bare.TempQtyF0 = "-4.5F";
    poll(*u, bare);
    ASSERT_EQ(server.requests().size(), 2u);
    const Request w = parseRequest(server.requests()[1]);
    EXPECT_EQ(w.params.at("dateutc"), "2003-01-04 23:31:00");
    EXPECT_EQ(w.params.at("tempf"), "-4.5");
    for (const char* none :
         {"humidity", "baromin", "windspeedmph", "winddir", "windgustmph", "soilmoisture"})
        EXPECT_EQ(w.params.count(none), 0u) << none;
}

// One inch of mercury is about 33.86 mbar. 950.4 mbar gives 28.065 and so 28.07; 1016 mbar gives
// 30.003, which is sent as 30 because trailing zeros are dropped.
TEST(WuQuery, PressureInInchesOfMercuryToTwoDecimals) {
    struct Case {
        double mb;
        const char* inches;
    } cases[] = {{992, "29.29"},   {1013.25, "29.92"}, {1000, "29.53"},
                 {950.4, "28.07"}, {1050, "31.01"},    {1016, "30"}};
    for (const Case& c : cases) {
        WuOptions o;
        const std::string q = wuQuery(o, sample(c.mb, std::nan("")));
        // The ampersands on both sides pin the whole value; without the last one, 29.29 would also
        // match 29.295.
        EXPECT_NE(q.find(std::string("&baromin=") + c.inches + "&"), std::string::npos)
            << c.mb << ": " << q;
    }
}

// The form of the address that goes into messages. The query can hold the key and the part before
// the @ a password, so both go, while the port and the path stay.
TEST(WuUrl, ShownWithoutItsQueryOrCredentials) {
    EXPECT_EQ(urlWithoutQuery("https://h.example/up.php?ID=A&PASSWORD=B"),
              "https://h.example/up.php");
    EXPECT_EQ(urlWithoutQuery("https://user:pw@h.example:8443/a?x#y"), "https://h.example:8443/a");
    EXPECT_EQ(urlWithoutQuery("http://h.example"), "http://h.example");
}

TEST_F(WuFixture, OneReportWithTheFirstPollThenOnePerIntervalWithTheGustOfTheInterval) {
    auto u = uploader(60);
    poll(*u, display("2.0"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(parseRequest(server.requests()[0]).params.at("windgustmph"), "2");
    // A poll every 10 seconds: the next report goes with the poll 60 seconds on. The strongest
    // wind of that minute is its gust.
    const char* speeds[] = {"3.1", "9.4", "4.0", "1.0", "2.2", "5.5"};
    // Six polls at 10 to 60 seconds, the last of which sends the report. Its wind speed is that of
    // the last poll, 5.5, and its gust the highest of all six, 9.4.
    for (const char* mph : speeds) {
        clock.advance(10);
        poll(*u, display(mph));
    }
    ASSERT_EQ(server.requests().size(), 2u);
    Request r = parseRequest(server.requests()[1]);
    EXPECT_EQ(r.params.at("windspeedmph"), "5.5");
    EXPECT_EQ(r.params.at("windgustmph"), "9.4");
    // The next minute's gust is its own: the 9.4 and 5.5 of the minute before are out.
    for (const char* mph : {"1.5", "1.5", "1.5", "4.0", "1.5", "1.5"}) {
        clock.advance(10);
        poll(*u, display(mph));
    }
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(parseRequest(server.requests()[2]).params.at("windgustmph"), "4");
    // Just short of the interval nothing goes, and the poll at the full 60 seconds sends. The four
    // reports are those at 0, 60, 120 and 180 seconds.
    clock.advance(59.9);
    poll(*u);
    EXPECT_EQ(server.requests().size(), 3u);
    clock.advance(0.1);
    poll(*u);
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(u->successes(), 4);
    EXPECT_EQ(err.text(), "");
}

TEST_F(WuFixture, FailuresBackOffFromOneSecondToTheIntervalAndAreReportedOncePerChange) {
    struct Case {
        const char* name;
        StandInMode mode;
        int status;
        const char* body;
        const char* shown;
    } cases[] = {
        {"server error", StandInMode::Answer, 500, "oops\n", "HTTP 500"},
        {"another answer", StandInMode::Answer, 200, "ERROR: too fast\n", "ERROR: too fast"},
        {"closed", StandInMode::Close, 200, "", "Empty reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpStandIn s;
        ErrStream e;
        StationMetrics m;
        WuOptions o;
        o.station = "KXXNIMB1";
        o.key = Key;
        o.url = s.url();
        // An interval of 5 seconds brings the cap within reach: the waits double from 1 to 2 to 4,
        // and the next would be 8 but is held to 5.
        o.interval = 5;
        WuUploader u(o, clock, e.file, m);
        std::string error;
        ASSERT_TRUE(u.start(error));
        s.setMode(c.mode);
        s.setAnswer(c.status, c.body);
        // Polls every half second; the tries go 1, 2, 4 seconds apart, then every 5.
        std::vector<double> tries;
        // The clock runs on from case to case, so the times of the tries are taken relative to the
        // start of each.
        const double start = clock.elapsedSeconds();
        // Forty polls cover 0 to 19.5 seconds and leave the clock at 20.
        for (int i = 0; i < 40; ++i) {
            const long before = u.attempts();
            u.polled(display(), clock.now());
            ASSERT_TRUE(eventually([&] { return u.idle(); }));
            // Most polls send nothing because no try is due; a rise in the attempts marks those
            // that did.
            if (u.attempts() > before) tries.push_back(clock.elapsedSeconds() - start);
            clock.advance(0.5);
        }
        EXPECT_EQ(tries, (std::vector<double>{0, 1, 3, 7, 12, 17}));
        // Six tries failed, yet the stream holds one line: the failure is written when it begins,
        // not with each try.
        EXPECT_EQ(u.failures(), 6);
        ASSERT_EQ(e.lines(), 1) << e.text();
        EXPECT_NE(e.text().find("wu: cannot upload to " + s.url() + ": "), std::string::npos)
            << e.text();
        EXPECT_NE(e.text().find(c.shown), std::string::npos) << e.text();
        // Neither the key nor any part of the query may show, so the line names the address up to
        // the question mark.
        EXPECT_EQ(e.text().find(Key), std::string::npos);
        EXPECT_EQ(e.text().find('?'), std::string::npos) << e.text();
        // Back: one line, and the next report an interval later.
        s.setMode(StandInMode::Answer);
        s.setAnswer(200, "success\n");
        // The poll comes at 22.5 seconds, after the try due at 22. Its success ends the back-off,
        // and the next report is counted from it.
        clock.advance(2.5);  // 22 s: the try after 17
        u.polled(display(), clock.now());
        ASSERT_TRUE(eventually([&] { return u.idle(); }));
        EXPECT_EQ(u.successes(), 1);
        EXPECT_EQ(e.lines(), 2) << e.text();
        EXPECT_NE(e.text().find("wu: uploading to " + s.url() + " again"), std::string::npos);
        clock.advance(4.9);
        u.polled(display(), clock.now());
        // No wait is needed: at 4.9 seconds no report is due, so the poll starts none and the
        // uploader is still idle.
        EXPECT_TRUE(u.idle());
        clock.advance(0.1);
        u.polled(display(), clock.now());
        ASSERT_TRUE(eventually([&] { return u.idle(); }));
        EXPECT_EQ(u.successes(), 2);
        EXPECT_EQ(metricOf(m, "nimbrel_upload_failures_total{service=\"wu\"}"), 6);
        EXPECT_EQ(metricOf(m, "nimbrel_upload_successes_total{service=\"wu\"}"), 2);
        // A service has two series, successes and failures, and the change between failing and
        // working adds no others.
        EXPECT_EQ(m.entries().size(), 2u);
    }
}

// A refused key will not become right by trying again, so a refusal is final, unlike the failures
// that back off. It is recognised by status 401 or 403, and also by a body that says so under
// status 200.
TEST_F(WuFixture, ARefusedKeyEndsTheUploadsWithOneLineThatShowsNoKey) {
    struct Case {
        StandInMode mode;
        int status;
        // Two of the bodies repeat the key, one plain and one escaped, because a service's answer
        // can end up in the error line.
        std::string body;
    } cases[] = {
        {StandInMode::Refuse, 0, ""},  // 401 "unauthorized"
        {StandInMode::Answer, 200, "INVALIDPASSWORDID|Password or key and/or id are incorrect\n"},
        {StandInMode::Answer, 403, "forbidden: PASSWORD=" + Key + "\n"},
        {StandInMode::Answer, 401, "no such key: k3y-S3cr3t%2B%26%3D%2F\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        HttpStandIn s;
        s.setMode(c.mode);
        s.setAnswer(c.status, c.body);
        ErrStream e;
        WuOptions o;
        o.station = "KXXNIMB1";
        o.key = Key;
        // The address already has a query of its own, which must be kept out of the error line as
        // well.
        o.url = s.url() + "?extra=1";
        o.interval = 5;
        WuUploader u(o, clock, e.file, metrics);
        std::string error;
        ASSERT_TRUE(u.start(error));
        // A hundred seconds at an interval of 5 would be time for some twenty reports; a single
        // request shows that the uploads ended.
        for (int i = 0; i < 100; ++i) {
            u.polled(display(), clock.now());
            ASSERT_TRUE(eventually([&] { return u.idle(); }));
            clock.advance(1);
        }
        EXPECT_EQ(s.requests().size(), 1u);
        EXPECT_TRUE(u.rejected());
        ASSERT_EQ(e.lines(), 1) << e.text();
        EXPECT_NE(e.text().find("refused"), std::string::npos) << e.text();
        EXPECT_NE(e.text().find("key"), std::string::npos) << e.text();
        // Looks for the middle of the key, which has no character that needs escaping. It is
        // therefore found in both the plain and the escaped form.
        EXPECT_EQ(e.text().find("S3cr3t"), std::string::npos) << e.text();  // nor escaped
        EXPECT_EQ(e.text().find("extra"), std::string::npos) << e.text();
    }
}

// The polls come from the recording's own loop, so an uploader may never make them wait for the
// network.
TEST_F(WuFixture, ASlowServiceHoldsNoPollAndAStopEndsTheRequestAtOnce) {
    server.setMode(StandInMode::Hold);
    auto u = uploader(5);
    for (int i = 0; i < 600; ++i) {  // ten minutes of polls while the first report hangs
        // Called directly, without the fixture's wait for idle, since the held report does not
        // end. Reports that fall due meanwhile are not queued up, so the attempts stay at 1.
        u->polled(display(), clock.now());
        clock.advance(1);
    }
    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
    EXPECT_FALSE(u->idle());
    EXPECT_EQ(u->attempts(), 1);
    // The stop comes before the release. The other way round, the answer would end the request and
    // the test would prove nothing about the stop. An ended request is no failure either: nothing
    // is written.
    u->stop();  // returns while the stand-in still holds the answer
    EXPECT_EQ(err.text(), "");
    server.release();
}

TEST_F(WuFixture, CertificatesAreVerified) {
    // An HTTPS server (openssl's own) whose certificate no authority signed: no report.
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl";
    test::ScratchFolder folder;
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        return test::Child::start(args).wait() == 0;
    };
    ASSERT_TRUE(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                     "self.key", "-out", "self.crt"}));
    // Port 0 lets the system pick a free one, which is then read from the server's own output.
    test::Child tls = test::Child::start({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0",
                                          "-cert", "self.crt", "-key", "self.key", "-www"});
    std::string line = tls.readLine();  // "ACCEPT 127.0.0.1:PORT" once it listens
    // Other lines may come before the one wanted; after ten more the search ends and the assertion
    // below shows the last line read.
    for (int i = 0; i < 10 && line.rfind("ACCEPT ", 0) != 0; ++i)
        line = tls.readLine();
    ASSERT_EQ(line.rfind("ACCEPT ", 0), 0u) << line;
    const std::string port = line.substr(line.rfind(':') + 1);
    auto u = uploader(5, "https://127.0.0.1:" + port + "/up");
    poll(*u);
    EXPECT_EQ(u->failures(), 1);
    EXPECT_EQ(u->successes(), 0);
    // The message has to name the certificate as the cause. A mere failure could also mean that
    // nobody was listening.
    EXPECT_NE(err.text().find("wu: cannot upload to https://127.0.0.1:" + port + "/up: SSL"),
              std::string::npos)
        << err.text();
    EXPECT_NE(err.text().find("certificate"), std::string::npos) << err.text();
    tls.stop();
}

// --- CWOP ---------------------------------------------------------------------------------------

TEST(AprsFormat, PositionInDegreesMinutesAndHundredths) {
    // The sign becomes a letter, and the fraction of a degree is multiplied by 60: 33.8688 south
    // is 33 degrees and 52.128 minutes, so 3352.13S. Latitude has two digits of degrees and
    // longitude three. The minutes of 9.999999 round to 60.00, which must become a whole degree
    // and not stand as 0960.00.
    struct Case {
        double lat, lon;
        const char* text;
    } cases[] = {
        {49.058333, -72.029167, "4903.50N/07201.75W"},  // the format's own example
        {42.340833, -71.4765, "4220.45N/07128.59W"},    // CWOP's example
        {-33.8688, 151.2093, "3352.13S/15112.56E"},
        {0, 0, "0000.00N/00000.00E"},
        {9.999999, -9.999999, "1000.00N/01000.00W"},  // rounding carries into the degrees
        {-90, 180, "9000.00S/18000.00E"},
        {5.5, -0.5, "0530.00N/00030.00W"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aprsPosition(c.lat, c.lon), c.text) << c.lat << "," << c.lon;
}

// Adds wind and humidity to the base sample; NaN for an argument means that the unit has no such
// reading.
UploadSample weather(double dir, double mph, double gust, double f, double humidity, double mb) {
    UploadSample s = sample(mb, f);
    s.readings.wind_direction_deg = dir;
    s.readings.wind_mph = mph;
    s.readings.humidity_pct = humidity;
    s.gustMph = gust;
    return s;
}

// The receiver finds the fields by position, so a value is rounded, padded to its width or
// replaced by dots, never widened.
TEST(AprsFormat, WeatherFieldsInTheirFixedWidths) {
    const double none = std::nan("");
    struct Case {
        // Pressure is in tenths of a millibar: 950.05 becomes 09501. Rounding comes before the
        // test of the range: 99.6 % becomes 100 and is written h00, 0.4 % becomes 0 and gives
        // dots, and -0.4 °F becomes 000 without a minus.
        UploadSample s;
        const char* text;
    } cases[] = {
        // The format's example report, without its rain fields (the unit measures no amount).
        {weather(220, 4, 5, 77, 50, 990), "_220/004g005t077h50b09900"},
        // CWOP's example.
        {weather(32, 5, 8, 54, 50, 1024.5), "_032/005g008t054h50b10245"},
        // Below zero the minus takes a digit's place; 100% is h00; north is 360.
        {weather(0, 0, 0, -7, 100, 1001.04), "_360/000g000t-07h00b10010"},
        {weather(359.6, 12.4, 12.5, -0.4, 99.6, 950.05), "_360/012g013t000h00b09501"},
        {weather(1, 999, 999.4, -99, 1, 9999.94), "_001/999g999t-99h01b99999"},
        // What the unit lacks or cannot fit: dots, the field keeps its width.
        {weather(none, none, none, none, none, none), "_.../...g...t...h..b....."},
        {weather(90, 1000, 1000, -100, 0, 10000), "_090/...g...t...h..b....."},
        {weather(180.4, 3.5, 3.49, 1000, 0.4, -1), "_180/004g003t...h..b....."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aprsWeather(c.s), c.text);
}

// The time in the packet is day, hour and minute in UTC with a z, so 24 November 15:05 gives
// 241505z. The login's pass -1 is the passcode of an unverified login, and the line has to end in
// CR and LF.
TEST(AprsFormat, ThePacketAndTheLoginLine) {
    CwopOptions o;
    o.callsign = "CW0003";
    o.latitude = 42.340833;
    o.longitude = -71.4765;
    UploadSample s = weather(32, 5, 8, 54, 50, 1024.5);
    s.utc = 1069686300;  // 2003-11-24 15:05:00 UTC
    EXPECT_EQ(cwopPacket(o, s),
              "CW0003>APRS,TCPIP*:@241505z4220.45N/07128.59W_032/005g008t054h50b10245");
    EXPECT_TRUE(std::regex_match(aprsLogin("CW0003"),
                                 std::regex(R"(user CW0003 pass -1 vers Nimbrel [0-9][^ ]*\r\n)")))
        << aprsLogin("CW0003");
}

// A good callsign comes back in capitals and a bad one as an empty string. A line break is refused
// because the callsign goes into the login line, where it would start a second line.
TEST(AprsFormat, CallsignsAndPositionsOfTheOptions) {
    EXPECT_EQ(aprsCallsign("cw0001"), "CW0001");
    EXPECT_EQ(aprsCallsign("N0CALL-13"), "N0CALL-13");
    for (const char* bad :
         {"", "CW", "CW 001", "CW0001-", "CW0001-123", "ABCDEFGHIJ", "CW>01", "CW0001\r\nuser"})
        EXPECT_EQ(aprsCallsign(bad), "") << bad;
    double lat = 0, lon = 0;
    EXPECT_TRUE(parseAprsPosition("42.3408,-71.4765", lat, lon));
    EXPECT_DOUBLE_EQ(lat, 42.3408);
    EXPECT_DOUBLE_EQ(lon, -71.4765);
    EXPECT_TRUE(parseAprsPosition("-90,180", lat, lon));
    // Among these are nan, inf, an exponent and a hexadecimal number. The C library's number
    // parsing would accept them, so the parser has to be stricter. The limits themselves, such as
    // -90 and 180 above, are valid.
    for (const char* bad : {"", "42.3", "42.3,", ",1", "91,0", "0,-180.5", "nan,0", "1e1,0",
                            "42.3 ,1", "42.3,1,2", "inf,0", "0x10,0"})
        EXPECT_FALSE(parseAprsPosition(bad, lat, lon)) << bad;
}

// The counterpart of the fixture for Weather Underground, with the same lifetimes: the uploader is
// a local of the test and goes before the clock, stream and metrics it uses.
struct CwopFixture : ::testing::Test {
    std::unique_ptr<CwopUploader> uploader(double interval = 300) {
        CwopOptions o;
        o.callsign = "CW0001";
        o.latitude = 42.340833;
        o.longitude = -71.4765;
        o.positionGiven = true;
        o.host = "127.0.0.1";
        o.port = server.port();
        o.interval = interval;
        auto u = std::make_unique<CwopUploader>(o, clock, err.file, metrics);
        std::string error;
        EXPECT_TRUE(u->start(error)) << error;
        return u;
    }
    void poll(Uploader& u) {
        u.polled(display(), clock.now());
        ASSERT_TRUE(eventually([&] { return u.idle(); }));
    }
    AprsStandIn server;
    FakeClock clock;
    ErrStream err;
    StationMetrics metrics;
};

TEST_F(CwopFixture, LogsInAndSendsOneReportWithTheFirstPollThenEveryFiveMinutes) {
    Zone zone(CentralEurope);
    clock.setLocal({2003, 7, 5, 14, 30, 59});
    auto u = uploader();
    poll(*u);
    ASSERT_EQ(server.exchanges().size(), 1u);
    const auto e = server.exchanges()[0];
    EXPECT_TRUE(std::regex_match(e.login, std::regex(R"(user CW0001 pass -1 vers Nimbrel \S+)")))
        << e.login;
    // The display's values in the packet: 3.8 mph rounds to 004 for both wind and gust, 27.5 °F to
    // 028, and 992 mbar is 09920. The time 14:30 in summer is 12:30 UTC, so 051230z.
    EXPECT_EQ(e.packet, "CW0001>APRS,TCPIP*:@051230z4220.45N/07128.59W_256/004g004t028h68b09920");
    EXPECT_TRUE(e.crlf);
    // Polls at 1 to 299 seconds send nothing; the one at 300 sends the second report.
    for (int i = 0; i < 299; ++i) {
        clock.advance(1);
        poll(*u);
    }
    EXPECT_EQ(server.exchanges().size(), 1u);
    clock.advance(1);
    poll(*u);
    EXPECT_EQ(server.exchanges().size(), 2u);
    EXPECT_EQ(u->successes(), 2);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(metricOf(metrics, "nimbrel_upload_successes_total{service=\"cwop\"}"), 2);
}

// The back-off and the schedule go by the interval given, not by a fixed 300 seconds: nothing goes
// at 599 and the second report goes at 600.
TEST_F(CwopFixture, ALongerIntervalIsKept) {
    auto u = uploader(600);
    poll(*u);
    clock.advance(599);
    poll(*u);
    EXPECT_EQ(server.exchanges().size(), 1u);
    clock.advance(1);
    poll(*u);
    EXPECT_EQ(server.exchanges().size(), 2u);
}

TEST_F(CwopFixture, AClosedConnectionBacksOffAndARefusedLoginStopsWithOneLine) {
    server.setMode(StandInMode::Close);
    auto u = uploader();
    std::vector<double> tries;
    const double start = clock.elapsedSeconds();
    // The polls run from 0 to 1399 seconds. The doubled waits add up to 511 seconds, the next
    // would be 512 and is held to 300, which gives 811 and 1111; the try after those is due at
    // 1411.
    for (int i = 0; i < 1400; ++i) {
        const long before = u->attempts();
        poll(*u);
        if (u->attempts() > before) tries.push_back(clock.elapsedSeconds() - start);
        clock.advance(1);
    }
    // 1, 2, 4 ... 256 seconds apart, then every 300.
    EXPECT_EQ(tries, (std::vector<double>{0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 811, 1111}));
    ASSERT_EQ(err.lines(), 1) << err.text();
    EXPECT_NE(err.text().find("cwop: cannot upload to 127.0.0.1:" + std::to_string(server.port()) +
                              ": the server closed"),
              std::string::npos)
        << err.text();

    // The same uploader goes on with the server now refusing. The change from failing to refused
    // is a new state, so it gets a second line.
    server.setMode(StandInMode::Refuse);
    for (int i = 0; i < 1000; ++i) {
        poll(*u);
        clock.advance(1);
    }
    EXPECT_TRUE(u->rejected());
    EXPECT_EQ(err.lines(), 2) << err.text();
    EXPECT_NE(err.text().find("refused: the login of CW0001"), std::string::npos) << err.text();
    const size_t exchanges = server.exchanges().size();
    // Twelve connections the server closed and the one at 1411 seconds whose login it refused. The
    // rest of the thousand polls opened none.
    EXPECT_EQ(exchanges, 13u);
    EXPECT_EQ(server.exchanges().back().packet, "");  // no report after a refusal
}

// Here the wait is for the server's first line, before anything is sent. In these 1000 seconds
// reports fall due at 300, 600 and 900, and none of them opens a second connection.
TEST_F(CwopFixture, AServerThatNeverGreetsHoldsNoPollAndAStopEndsTheWait) {
    server.setMode(StandInMode::Hold);
    auto u = uploader();
    for (int i = 0; i < 1000; ++i) {
        u->polled(display(), clock.now());
        clock.advance(1);
    }
    // The connection is made on the uploader's thread, so it may show up after the polls are over.
    ASSERT_TRUE(eventually([&] { return server.connections() == 1; }));
    EXPECT_EQ(u->attempts(), 1);
    u->stop();
    EXPECT_EQ(err.text(), "");
    server.release();
}

// Two uploaders share one stream and one set of metrics; each has its own line in the first and
// its own service label in the second.
TEST(Uploads, AServiceThatIsNotThereIsOneLineEach) {
    int port;
    {
        AprsStandIn gone;  // a free port, closed again
        port = gone.port();
    }
    FakeClock clock;
    ErrStream err;
    StationMetrics metrics;
    WuOptions w;
    w.station = "KXXNIMB1";
    w.key = Key;
    w.url = "http://127.0.0.1:" + std::to_string(port) + "/up";
    CwopOptions c;
    c.callsign = "CW0001";
    c.host = "127.0.0.1";
    c.port = port;
    WuUploader wu(w, clock, err.file, metrics);
    CwopUploader cwop(c, clock, err.file, metrics);
    std::string error;
    ASSERT_TRUE(wu.start(error) && cwop.start(error)) << error;
    // Polls at 0, 1 and 2 seconds. The one at 2 finds no try due, since the second failure set a
    // wait of 2 seconds.
    for (int i = 0; i < 3; ++i) {
        for (Uploader* u : std::initializer_list<Uploader*>{&wu, &cwop}) {
            u->polled(display(), clock.now());
            ASSERT_TRUE(eventually([&] { return u->idle(); }));
        }
        clock.advance(1);
    }
    EXPECT_EQ(wu.failures(), 2);  // at 0 and 1 s; the next try is due at 3
    EXPECT_EQ(cwop.failures(), 2);
    // One line for each service, though each failed twice.
    EXPECT_EQ(err.lines(), 2) << err.text();
    EXPECT_NE(err.text().find("cwop: cannot upload to 127.0.0.1:" + std::to_string(port) +
                              ": cannot connect: Connection refused"),
              std::string::npos)
        << err.text();
    EXPECT_NE(err.text().find("wu: cannot upload to http://127.0.0.1:"), std::string::npos)
        << err.text();
    EXPECT_EQ(metricOf(metrics, "nimbrel_upload_failures_total{service=\"cwop\"}"), 2);
}

// --- A recording on the simulated unit ----------------------------------------------------------

struct RecordingFixture : ::testing::Test, test::HeadlessProgram<> {
    RecordingFixture() {
        p.recorder.setDiskRate(0);  // free run: a line every poll
    }
    ErrStream out, err;
};

// Reads the time of day from the last tab-separated column of a line, in the form HH:MM:SS:
// 14:30:59 gives 52259.
int secondOfDay(const std::string& line) {
    const std::string t = line.substr(line.rfind('\t') + 1);
    return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
           std::stoi(t.substr(6, 2));
}

TEST_F(RecordingFixture, TheRecordingHasNoGapWhileTheServicesAreSlowFailingOrRefusing) {
    struct Case {
        const char* name;
        StandInMode mode;
    } cases[] = {{"slow", StandInMode::Hold},
                 {"closing", StandInMode::Close},
                 {"refusing", StandInMode::Refuse},
                 {"answering", StandInMode::Answer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four cases share one folder, so the files of the case before are removed; otherwise
        // the search below could pick an old recording.
        for (const std::string& n : test::filesIn(folder.path()))
            std::filesystem::remove(n);
        HttpStandIn wu;
        AprsStandIn aprs;
        wu.setMode(c.mode);
        aprs.setMode(c.mode);
        // The station as the record tool builds it: the options, the key from the environment.
        Station station;
        station.takeOptions({"--wu-station", "KXXNIMB1", "--wu-url", wu.url(), "--wu-interval", "5",
                             "--cwop", "cw0001", "--cwop-position", "42.3408,-71.4765",
                             "--cwop-server", aprs.address()});
        station.check();
        ::setenv(WuKeyVariable, Key.c_str(), 1);
        std::string error;
        // The key's variable is set just around this call, so the start has to take the key then;
        // nothing can read it from the environment later in the recording.
        ASSERT_TRUE(station.start(clock, err.file, folder.path().string(), error)) << error;
        ::unsetenv(WuKeyVariable);
        RecordSession session(p, {.seconds = 900}, stop, waiter, out.file, err.file);
        // The listeners are added before the run, so the first poll already reaches both
        // uploaders.
        for (PollListener* l : station.listeners())
            session.addListener(l);
        ASSERT_EQ(session.run(), 0) << err.text();
        std::string ld;
        for (const std::string& n : test::filesIn(folder.path()))
            if (n.rfind("NimbrelLD ", 0) == 0) ld = n;
        const auto lines = test::crlfLines(test::readFile(ld));
        int previous = -1, polls = 0;
        // The first four lines are not readings and carry no time to compare; the closing line is
        // skipped for the same reason.
        for (size_t i = 4; i < lines.size(); ++i) {
            if (lines[i].rfind("Recording ended at ", 0) == 0) continue;
            const int s = secondOfDay(lines[i]);
            if (previous >= 0) {
                // Two readings may fall in the same second, so a difference of 0 is fine; 2 or
                // more would mean that a poll was held up.
                EXPECT_LE(s - previous, 1) << lines[i];
            }
            previous = s;
            ++polls;
        }
        // Guards against a recording that has no gap only because it has hardly any lines: 900
        // seconds must give at least 850.
        EXPECT_GE(polls, 850);
        if (c.mode == StandInMode::Answer) {
            // The run can be over before the uploaders' threads have delivered anything, so the
            // requests are waited for and not read at once.
            ASSERT_TRUE(eventually([&] { return !wu.requests().empty(); }));
            ASSERT_TRUE(eventually([&] { return !aprs.exchanges().empty(); }));
            EXPECT_EQ(wu.requests()[0].find(Key), std::string::npos);  // escaped
            EXPECT_NE(wu.requests()[0].find("ID=KXXNIMB1"), std::string::npos);
        }
        station.stop();  // at once, also while a stand-in holds a report
        wu.release();
        aprs.release();
    }
}

// --- The services' options ----------------------------------------------------------------------

std::string usageError(const std::vector<std::string>& args) {
    // Both calls stand inside the try, because either may refuse: a value can be wrong by itself
    // or only together with the other options. An empty result means that everything was accepted.
    try {
        Station s;
        s.takeOptions(args);
        s.check();
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

TEST(UploadOptions, BadOrMissingValuesAreRefusedNamingTheOption) {
    // The texts are beginnings of messages. Each names the option it is about, so the user can
    // tell which one to change.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--wu-station", "KX1", "--wu-interval", "4.9"},
         "--wu-interval needs a number of "
         "seconds, at least 5"},
        {{"--wu-interval", "10"}, "--wu-interval needs --wu-station ID"},
        {{"--wu-station", "KX 1"}, "--wu-station needs a station ID"},
        {{"--wu-station", "KX1", "--wu-url", "ftp://x/"}, "--wu-url needs an http:// or https://"},
        {{"--wu-station", "KX1", "--wu-key", "secret"},
         "--wu-key: the key never stands on the "
         "command line"},
        {{"--wu-station"}, "--wu-station needs a value"},
        {{"--wu-station", "KX1", "--wu-url", "https://h/u.php?ID=KX1&PASSWORD=secret"},
         "--wu-url: the key never stands in the URL"},
        {{"--cwop", "CW0001"}, "--cwop needs --cwop-position LAT,LON"},
        {{"--cwop", "C W"}, "--cwop needs a callsign"},
        {{"--cwop", "CW0001", "--cwop-position", "91,0"}, "--cwop-position needs LAT,LON"},
        {{"--cwop", "CW0001", "--cwop-position", "1,1", "--cwop-interval", "299"},
         "--cwop-interval needs a number of seconds, at least 300"},
        {{"--cwop-server", "h:1"}, "--cwop-server needs --cwop CALLSIGN"},
        {{"--cwop", "CW0001", "--cwop-position", "1,1", "--cwop-server", "h:0"},
         "--cwop-server port needs a whole number"},
    };
    for (const Case& c : cases) {
        const std::string e = usageError(c.args);
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.args[0] << ": " << e;
        // A key given by mistake on the command line or in the URL is refused, and the message
        // must not repeat it.
        EXPECT_EQ(e.find("secret"), std::string::npos) << e;
    }
    // The smallest intervals allowed, 5 and 300 seconds, are themselves accepted; 4.9 and 299
    // above are not.
    EXPECT_EQ(usageError({"--wu-station", "KX1", "--wu-interval", "5", "--cwop", "CW0001",
                          "--cwop-position", "1,1", "--cwop-interval", "300"}),
              "");
}

TEST(UploadOptions, TheStationFileAndTheKeyFile) {
    test::ScratchFolder folder;
    HttpStandIn wu;
    // The file has both services, with the key not in it but in a file it names. The first block
    // below tries that key file with mode 0644, and the rest of the test with 0600.
    test::writeFile(StationFileName, "[wunderground]\nstation = KXXNIMB1\nkey_file = wu.key\n"
                                     "url = " +
                                         wu.url() +
                                         "\ninterval = 30\n"
                                         "[cwop]\ncallsign = CW0001\nposition = 1.5,-2.25\n"
                                         "server = 127.0.0.1:1\ninterval = 600\n");
    const std::string folderPath = folder.path().string();
    FakeClock clock;
    ErrStream err;
    ::unsetenv(WuKeyVariable);
    {
        // A key file others may read is refused, naming it; the key is not shown.
        test::writeFile("wu.key", Key + "\n");
        ::chmod("wu.key", 0644);
        Station s;
        s.readFile(StationFileName);
        s.check();
        std::string error;
        // Reading and checking the station file succeed; the key file is looked at only at the
        // start, which is where the refusal comes from.
        EXPECT_FALSE(s.start(clock, err.file, folderPath, error));
        EXPECT_NE(error.find("wu.key: others may read it"), std::string::npos) << error;
        EXPECT_EQ(error.find(Key), std::string::npos);
    }
    ::chmod("wu.key", 0600);
    Station s;
    s.readFile(StationFileName);
    s.check();
    std::string error;
    ASSERT_TRUE(s.start(clock, err.file, folderPath, error)) << error;
    ASSERT_EQ(s.listeners().size(), 2u);
    // The first listener is the Weather Underground one. The other is never polled, so nothing
    // tries to reach the CWOP address in the file.
    s.listeners()[0]->polled(display(), clock.now());
    ASSERT_TRUE(eventually([&] { return wu.requests().size() == 1; }));
    const Request r = parseRequest(wu.requests()[0]);
    // The key file ends in a newline, which must not become part of the key.
    EXPECT_EQ(r.params.at("PASSWORD"), Key);
    EXPECT_EQ(r.params.at("ID"), "KXXNIMB1");
    s.stop();

    // Without a key at all: one line that says where it comes from.
    std::filesystem::remove("wu.key");
    test::writeFile(StationFileName, "[wunderground]\nstation = KXXNIMB1\n");
    Station bare;
    bare.readFile(StationFileName);
    // There is neither a key file nor the variable now, so the start fails instead of sending
    // reports that would be refused. The message names the variable to set.
    EXPECT_FALSE(bare.start(clock, err.file, folderPath, error));
    EXPECT_NE(error.find("NIMBREL_WU_KEY"), std::string::npos) << error;

    test::writeFile(StationFileName, "[wunderground]\npassword = x\n");
    Station wrong;
    try {
        wrong.readFile(StationFileName);
        // Reached only if no exception came; without it the test would pass when the unknown key
        // was accepted.
        ADD_FAILURE() << "an unknown key was taken";
    } catch (const StationFileError& e) {
        // The message points to the line in the file, here the second, and names key_file as the
        // setting to use for a key.
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("key_file"), std::string::npos) << e.what();
    }
}

// --- nimbrel-tools record -----------------------------------------------------------------------

TEST(UploadEndToEnd, RecordUploadsToBothNetworksWithTheKeyOutOfItsArguments) {
    if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0 ||
        ::access((BuildDir + "/nimbrel-unit-sim").c_str(), X_OK) != 0)
        GTEST_SKIP() << "programs not built";
    test::ScratchFolder folder;
    HttpStandIn wu;
    AprsStandIn aprs;
    test::Child sim = test::Child::start({BuildDir + "/nimbrel-unit-sim", "--seed", "5"});
    // The simulator's first line is the path of the pseudo-terminal that stands for the serial
    // port; the tool gets it as its port.
    const std::string pty = sim.readLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    ::setenv(WuKeyVariable, Key.c_str(), 1);
    // The key is put into the environment just before this and taken out right after, since a
    // child gets a copy of the environment when it starts.
    test::Child tool = test::Child::start(
        {BuildDir + "/nimbrel-tools", "record", "--com2", pty, "--folder", folder.path().string(),
         "--no-record", "--wu-station", "KXXNIMB1", "--wu-url", wu.url(), "--cwop", "CW0001",
         "--cwop-position", "42.3408,-71.4765", "--cwop-server", aprs.address()});
    ::unsetenv(WuKeyVariable);
    // An exchange can be in the list while its packet is still empty, so the packet itself is
    // waited for as well.
    ASSERT_TRUE(eventually([&] {
        return !wu.requests().empty() && !aprs.exchanges().empty() &&
               !aprs.exchanges()[0].packet.empty();
    }));
    // On Linux this file holds the arguments of the running process, which other users of the
    // machine can usually read too. The tool must still be running, so this comes before the
    // signal.
    const std::string cmdline = test::readFile("/proc/" + std::to_string(tool.pid) + "/cmdline");
    EXPECT_EQ(cmdline.find(Key), std::string::npos);
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    // SIGTERM has to lead to an orderly end with status 0, not to death by the signal, and with
    // nothing on the error stream.
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    EXPECT_EQ(err, "");
    const Request r = parseRequest(wu.requests()[0]);
    EXPECT_EQ(r.params.at("PASSWORD"), Key);
    EXPECT_EQ(r.params.at("action"), "updateraw");
    // The readings come from the simulator and are not known beforehand, so only the widths of the
    // fields are fixed. The dots in the character sets allow for a reading the unit does not have.
    EXPECT_TRUE(std::regex_match(
        aprs.exchanges()[0].packet,
        std::regex(R"(CW0001>APRS,TCPIP\*:@\d{6}z4220\.45N/07128\.59W_[0-9.]{3}/[0-9.]{3})"
                   R"(g[0-9.]{3}t[-0-9.]{3}h[0-9.]{2}b[0-9.]{5})")))
        << aprs.exchanges()[0].packet;
}

}  // namespace
}  // namespace nimbrel
