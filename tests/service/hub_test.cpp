// The hub: what it takes and refuses, the offline rule, its page and interfaces (on a fake
// clock, no broker); then end to end with Debian's mosquitto and a temporary PostgreSQL
// cluster: records of two stations stored once through a broker restart, a database restart,
// a hub away (its persistent session) and a hub killed (its spool).
#include "service/archive_backend_fixture.h"
#include "service/hub.h"
#include "service/hub_fixture.h"
#include "service/hub_web.h"
#include "service/mqtt_record.h"
#include "support/eventually.h"
#include "support/mqtt_broker.h"

#include <mosquitto.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace nimbrel {
namespace {

using test::ArchiveBackendTest;
using test::Backend;
using test::Publisher;

// Checks the hub at two levels. The first three tests hand messages straight to take() on clocks
// the test controls and read the results from the metrics, the log and the web answers, with no
// broker or database. The last runs a real broker and PostgreSQL, breaks the chain at one link
// after another, and after each break compares the rows stored with the number of minutes sent.
// That test depends on its order, since its time and count carry on from step to step. This
// wrapper gives its waits a default limit of 60 seconds.
template <class F> bool eventually(F done, double seconds = 60) {
    return test::eventually(done, seconds);
}

// Only the time and the temperature vary between records; the other values set here are fixed.
ArchiveRow recordAt(std::int64_t time, double temperature) {
    ArchiveRow r;
    r.time = time;
    r.interval_s = 60;
    r.polls = 30;
    r.temperature_c = temperature;
    r.humidity_pct = 55;
    r.rain_flag = 0;
    r.source = "live";
    return r;
}

// The hub's wall clock stands at this instant throughout the tests with fake clocks, so record
// times can be given as offsets from it.
constexpr std::int64_t Now = 1767000000;

// The steady clock moves only when a test adds to it, and the wall clock does not move at all. The
// function from now() reads this very object, so the object must outlive the hub that was given
// it.
struct FakeClocks {
    double steady = 1000;
    std::function<double()> now() {
        return [this] { return steady; };
    }
    static std::function<double()> wall() {
        return [] { return static_cast<double>(Now); };
    }
};

// Of nine messages two are kept, five are refused with a line each, and two are passed over
// because their topics are not ones the hub looks at.
TEST(HubTakes, RecordsOfKnownStationsAndRefusesTheRestWithOneLineEachCountedInMetrics) {
    FakeClocks clocks;
    HubOptions o;
    // With the stations named here, a well-formed name outside the list, such as east, is refused
    // too.
    o.stations = {"north", "south"};
    char* text = nullptr;
    size_t size = 0;
    // The stream writes to memory it allocates itself; text and size can be relied on only after a
    // flush or close, and the buffer must be freed by the caller.
    std::FILE* err = open_memstream(&text, &size);
    {
        Hub hub(o, err, clocks.now(), FakeClocks::wall());
        hub.take("nimbrel/north/record", recordJson(recordAt(Now - 60, 10)));
        hub.take("nimbrel/east/record", recordJson(recordAt(Now - 60, 10)));
        hub.take("nimbrel/a b/record", recordJson(recordAt(Now - 60, 10)));
        hub.take("nimbrel/../record", recordJson(recordAt(Now - 60, 10)));
        hub.take("nimbrel/south/record", "{\"time\":1}");
        // An hour ahead is beyond the 300 seconds the hub allows, so this one is refused; the
        // next, 60 seconds ahead, is within them and kept.
        hub.take("nimbrel/south/record", recordJson(recordAt(Now + 3600, 10)));
        hub.take("nimbrel/south/record", recordJson(recordAt(Now + 60, 10)));  // clocks differ
        hub.take("other/north/record", "x");    // not the stations' topics: not looked at
        hub.take("nimbrel/north/config", "x");  // nor another kind
        // The two are north's first record and south's record 60 seconds ahead.
        EXPECT_EQ(hub.rowsWaiting(), 2u);
        // The two bad names are "a b" and "..". South's two refusals are its unusable record and
        // the one from the future, while its one accepted record is counted separately.
        const std::string m = hub.metricsText();
        for (const char* line : {"nimbrel_hub_messages_refused_total{reason=\"unknown_node\"} 1",
                                 "nimbrel_hub_messages_refused_total{reason=\"bad_node\"} 2",
                                 "nimbrel_hub_messages_refused_total{reason=\"bad_value\"} 1",
                                 "nimbrel_hub_messages_refused_total{reason=\"future\"} 1",
                                 "nimbrel_hub_records_received_total{station=\"north\"} 1",
                                 "nimbrel_hub_records_received_total{station=\"south\"} 1",
                                 "nimbrel_hub_station_refused_total{station=\"south\"} 2"})
            EXPECT_NE(m.find(line), std::string::npos) << line << "\n" << m;
        // No name that failed the check is kept anywhere.
        EXPECT_EQ(m.find("a b"), std::string::npos);
        EXPECT_EQ(m.find("east"), std::string::npos);
    }
    // Closing the stream completes the buffer, and it comes after the inner block so that the hub,
    // which writes to it, is already gone.
    std::fclose(err);
    const std::string said = text;
    std::free(text);
    // One line each for east, "a b", "..", the bare time and the record an hour ahead; the two
    // ignored topics add none.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 5) << said;
    EXPECT_NE(
        said.find("refused a record of south at 1767003600, more than 300 s after the hub's clock"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("unknown station east"), std::string::npos) << said;
}

// The hub is told no interval: it takes it from the gap between two states, here 10 seconds, so
// the limit is 20 seconds without a state.
TEST(HubTakes, AStationIsOfflineWhenItSaysSoOrSendsNoStateForTwoIntervals) {
    FakeClocks clocks;
    Hub hub(HubOptions{}, nullptr, clocks.now(), FakeClocks::wall());
    // Looks the station up anew at each call, as what the hub knows changes between the checks; a
    // node it does not know gives an empty station.
    auto station = [&](const std::string& node) {
        for (const HubStation& s : hub.stations())
            if (s.node == node) return s;
        return HubStation{};
    };
    const std::string state = "{\"time\":\"2026-01-01T10:00:00+01:00\",\"temperature_c\":4.5}";
    hub.take("nimbrel/north/state", state);
    // This gap between the first two states is what sets the interval used below.
    clocks.steady += 10;
    hub.take("nimbrel/north/state", state);
    hub.take("nimbrel/north/status", "online");
    EXPECT_FALSE(hub.offline(station("north")));
    // 19 seconds since the last state is still under the limit of 20.
    clocks.steady += 19;
    EXPECT_FALSE(hub.offline(station("north")));
    clocks.steady += 2;  // 21 s: more than two intervals of 10 s
    EXPECT_TRUE(hub.offline(station("north")));
    hub.take("nimbrel/north/state", state);
    EXPECT_FALSE(hub.offline(station("north")));
    hub.take("nimbrel/north/status", "offline");
    EXPECT_TRUE(hub.offline(station("north")));
    // Saying "online" is not enough: without any state the station still counts as offline.
    hub.take("nimbrel/south/status", "online");  // no state yet
    EXPECT_TRUE(hub.offline(station("south")));

    // The page: both, the offline one shown so; a station's page; its readings escaped.
    hub.take("nimbrel/west/state", "{\"temperature_c\":\"<script>\"}");
    HubWeb web(hub, "127.0.0.1", 0);
    const HubWeb::Answer page = web.answer("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<tr class=\"offline\"><td><a href=\"/station/north/\">"),
              std::string::npos)
        << page.body;
    // No plain script tag may appear anywhere on the page, so west's reading has to arrive in the
    // escaped form checked next.
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
    EXPECT_NE(page.body.find("&lt;script&gt;"), std::string::npos);
    const HubWeb::Answer api = web.answer("/api/stations");
    // The age is 0.0 because the clock has not moved since north's last state: it is offline by
    // its own word, not through silence.
    EXPECT_NE(api.body.find("{\"node\":\"north\",\"link\":\"offline\",\"availability\":"
                            "\"offline\",\"last_poll_age_s\":0.0"),
              std::string::npos)
        << api.body;
    // The temperature stands before the time although the message has them the other way round.
    EXPECT_NE(api.body.find("\"readings\":{\"temperature_c\":4.5,\"time\":"), std::string::npos)
        << api.body;
    // The path without its closing slash is not found either, even for a station the hub knows.
    for (const char* bad : {"/station/", "/station/../", "/station/nobody/", "/station/north",
                            "/station/a%20b/", "/etc/passwd"})
        EXPECT_EQ(web.answer(bad).status, 404) << bad;
    EXPECT_EQ(web.answer("/station/north/").status, 200);  // its own page, with no archive yet
    EXPECT_NE(web.answer("/metrics").body.find("nimbrel_hub_station_online{station=\"north\"} 0"),
              std::string::npos);
}

// The last valid word on each alarm counts: frost stays on, silent goes on and then off, and the
// malformed messages leave no trace.
TEST(HubTakes, AStationsAlarmsShowOnThePageAndInTheApiAsItLastSaidThem) {
    FakeClocks clocks;
    Hub hub(HubOptions{}, nullptr, clocks.now(), FakeClocks::wall());
    hub.take("nimbrel/north/state", "{\"temperature_c\":-1.5}");
    hub.take("nimbrel/north/alarm/frost", "ON");
    hub.take("nimbrel/north/alarm/silent", "ON");
    hub.take("nimbrel/north/alarm/silent", "OFF");
    hub.take("nimbrel/north/alarm/gale", "maybe");      // neither ON nor OFF: left out
    hub.take("nimbrel/north/alarm/bad name", "ON");     // no rule's name: left out
    hub.take("nimbrel/north/alarm/frost/more", "OFF");  // no such topic
    hub.take("nimbrel/south/state", "{\"temperature_c\":12.5}");
    HubWeb web(hub, "127.0.0.1", 0);
    const std::string page = web.answer("/").body;
    EXPECT_NE(page.find("<td class=\"alarm\">frost</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td>none</td>"), std::string::npos) << page;  // south
    EXPECT_EQ(page.find("silent</td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("gale"), std::string::npos) << page;
    // The station's own page asks for them as at the station: the banner shows those on.
    const std::string alarms = web.answer("/station/north/api/alarms").body;
    // Only alarms that are on are counted as active, so the number is 1 although silent is listed
    // as well.
    EXPECT_NE(alarms.find("{\"active\":1,\"alarms\":[{\"name\":\"frost\""), std::string::npos)
        << alarms;
    EXPECT_NE(alarms.find("\"name\":\"silent\",\"watches\":null,\"rule\":\"published by the "
                          "station\",\"state\":\"off\",\"since\":\""),
              std::string::npos)
        << alarms;
    const std::string api = web.answer("/api/stations").body;
    EXPECT_NE(api.find("\"alarms\":{\"frost\":true,\"silent\":false}"), std::string::npos) << api;
    EXPECT_NE(api.find("\"node\":\"south\""), std::string::npos) << api;
}

// Brings up a broker beside the temporary database and fills in the options that each hub of the
// test is built from.
class HubEndToEnd : public ArchiveBackendTest {
  protected:
    void SetUp() override {
        ArchiveBackendTest::SetUp();
        if (IsSkipped()) return;
        if (!broker.available()) GTEST_SKIP() << "no mosquitto";
        ASSERT_TRUE(broker.start());
        options.port = broker.port();
        options.archive = path;
        options.spoolFolder = folder.path().string();
        // Short pauses between attempts let the hub find a restarted broker or database well
        // within the 60 seconds of each wait.
        options.firstPauseSeconds = 0.05;
        options.longestPauseSeconds = 0.5;
        options.batchSeconds = 0.05;
    }
    // Gives the number of rows and of different times as one text: "50 50" means each minute is
    // stored once, while "51 50" would show a duplicate.
    std::string count(const std::string& node) {
        return test::postgresServer().queryText(
            database, "SELECT count(*) || ' ' || count(DISTINCT time) FROM archive WHERE "
                      "station = '" +
                          node + "'");
    }
    test::Broker broker{folder.path()};
    HubOptions options;
};

// The minutes sent to each station add up to 50, 70, 90, 120 and finally 121, and every stage must
// reach its total exactly, so both a lost and a doubled record fail the test.
TEST_P(HubEndToEnd, EveryRecordIsStoredOnceThroughBrokerDatabaseAndHubRestarts) {
    // Held by pointer, so the hub can be destroyed and built again partway through the test.
    auto hub = std::make_unique<Hub>(options, stderr);
    std::string error;
    ASSERT_TRUE(hub->start(error)) << error;
    ASSERT_TRUE(eventually([&] { return hub->mqttConnected(); }));
    // The time starts 100000 minutes before Now and only moves forward, so no later batch reuses a
    // minute of an earlier one.
    std::int64_t t = Now - 100000 * 60;
    int sent = 0;
    // Each call sends n new minutes for both stations and repeats every tenth for north: with n =
    // 50 that is 55 messages for north but 50 rows. Only the different minutes are added to sent.
    auto publish = [&](int n) {
        Publisher p(broker.port());
        for (int i = 0; i < n; ++i, t += 60, ++sent) {
            p.record("north", recordAt(t, i));
            p.record("south", recordAt(t, -i));
            if (i % 10 == 0) p.record("north", recordAt(t, i));  // twice: stored once
        }
        ASSERT_TRUE(p.allAcknowledged());
    };
    auto allStored = [&] {
        return eventually([&] {
            return count("north") == std::to_string(sent) + " " + std::to_string(sent) &&
                   count("south") == std::to_string(sent) + " " + std::to_string(sent);
        });
    };
    publish(50);
    ASSERT_TRUE(allStored()) << count("north") << " / " << count("south");

    // The database goes away and comes back: the batch waits.
    ASSERT_TRUE(test::postgresServer().stop());
    publish(20);
    // The hub must have noticed the loss before the database returns; otherwise the outage might
    // pass unseen and nothing would be tested.
    ASSERT_TRUE(eventually([&] { return !hub->archiveUp(); }));
    ASSERT_TRUE(test::postgresServer().start());
    ASSERT_TRUE(allStored()) << count("north") << " / " << count("south");

    // The broker goes away and comes back.
    broker.kill();
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(eventually([&] { return hub->mqttConnected(); }));
    publish(20);
    ASSERT_TRUE(allStored()) << count("north") << " / " << count("south");

    // The hub away: the broker keeps its session's records until it is back.
    hub.reset();
    // No hub is running now, so these records can reach the archive only if the broker holds them
    // for the session of the earlier hub.
    publish(30);
    hub = std::make_unique<Hub>(options, stderr);
    ASSERT_TRUE(hub->start(error)) << error;
    ASSERT_TRUE(allStored()) << count("north") << " / " << count("south");
    // The hub goes before the spool file is written, so that the file is found by a new hub when
    // it starts.
    hub.reset();

    // A hub killed before its batch was written left it in its spool: the next one writes it.
    {
        // Each line is the station, a tab and the record. The last one breaks off and must not
        // stop the two whole ones from being stored; they share one minute, so sent grows by one.
        std::ofstream spool(folder.path() / "NimbrelHub-spool-7.jsonl");
        spool << "north\t" << recordJson(recordAt(t, 1)) << "\n"
              << "south\t" << recordJson(recordAt(t, 2)) << "\n"
              << "north\t{\"time\":";  // cut off by the kill
        t += 60;
        ++sent;
    }
    hub = std::make_unique<Hub>(options, stderr);
    ASSERT_TRUE(hub->start(error)) << error;
    ASSERT_TRUE(allStored()) << count("north") << " / " << count("south");
    // The file may go only after its rows are written, so its removal is awaited separately from
    // the counts.
    EXPECT_TRUE(eventually(
        [&] { return !std::filesystem::exists(folder.path() / "NimbrelHub-spool-7.jsonl"); }));
    // The fixture's station is set before open(), so the archive is read as north's for the final
    // check.
    station.node = "north";
    EXPECT_TRUE(open(Archive::Mode::Read)->check().ok());
}

INSTANTIATE_TEST_SUITE_P(Backends, HubEndToEnd, ::testing::Values(Backend::Postgres),
                         test::backendName);

}  // namespace
}  // namespace nimbrel
