// The hub's page in headless Chromium: three stations, one of them offline, as a browser draws
// them (the DOM Chromium makes of the page, and a screenshot: in NIMBREL_HUB_SHOT when set,
// for the README).
#include "logdata/logdata_fixtures.h"
#include "service/hub.h"
#include "service/hub_web.h"
#include "service/mqtt_record.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace nimbrel {
namespace {

// Hands a hub the state, status and alarm messages of three stations directly, with no broker,
// then serves its main page on the loopback address and has Chromium load it twice: once to dump
// the DOM for the text checks, once to write a screenshot. Both runs come after the last message,
// so they draw the same set of stations. The test is skipped when /usr/bin/chromium cannot be run.
TEST(HubPage, ThreeStationsOneOfflineInHeadlessChromium) {
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "no chromium";
    test::ScratchFolder folder;
    HubOptions options;
    options.archive = "postgresql://nobody@127.0.0.1:1/none";  // the main page does not read it
    Hub hub(options, nullptr);
    const struct {
        const char* node;
        const char* state;
        const char* status;
    } stations[] = {
        {"school-roof",
         "{\"time\":\"2027-01-03T16:20:00+01:00\",\"humidity_pct\":71.5,\"temperature_c\":4.2,"
         "\"pressure_mb\":1012.8,\"wind_kph\":11.3,\"wind_direction_deg\":248,\"chill_c\":1.1,"
         "\"rain_flag\":0}",
         "online"},
        {"farm-field",
         "{\"time\":\"2027-01-03T16:20:02+01:00\",\"humidity_pct\":88,\"temperature_c\":2.9,"
         "\"pressure_mb\":1011.9,\"wind_kph\":19.6,\"wind_direction_deg\":265,\"chill_c\":-1.8,"
         "\"rain_flag\":1}",
         "online"},
        {"club-garden",
         "{\"time\":\"2027-01-03T15:02:11+01:00\",\"humidity_pct\":65,\"temperature_c\":5.1,"
         "\"pressure_mb\":1013.4,\"wind_kph\":3.2,\"wind_direction_deg\":180,\"chill_c\":5.1,"
         "\"rain_flag\":0}",
         "offline"},
    };
    for (const auto& s : stations) {
        hub.take(std::string("nimbrel/") + s.node + "/state", s.state);
        hub.take(std::string("nimbrel/") + s.node + "/status", s.status);
    }
    // An alarm on at one station, off at another.
    hub.take("nimbrel/farm-field/alarm/gale", "ON");
    hub.take("nimbrel/school-roof/alarm/frost", "OFF");
    // Port 0 lets the system pick a free port, so the address can be built only after start() has
    // succeeded, from web.port().
    HubWeb web(hub, "127.0.0.1", 0);
    std::string error;
    ASSERT_TRUE(web.start(error)) << error;
    const std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/";
    const char* shotEnv = std::getenv("NIMBREL_HUB_SHOT");
    const std::string shot = shotEnv ? shotEnv : (folder.path() / "hub.png").string();
    // The profile lies in the scratch folder, so the runs leave the user's own browser profile
    // alone.
    const std::vector<std::string> chromium = {
        "/usr/bin/chromium", "--headless=new",
        "--no-sandbox",      "--disable-gpu",
        "--hide-scrollbars", "--user-data-dir=" + (folder.path() / "profile").string()};
    // Each run starts a new browser with the common arguments, then the extra ones, and the
    // address last; only the standard output is handed back.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = chromium;
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        std::string out, err;
        test::Child c = test::Child::start(args);
        c.finish(out, err);
        return out;
    };
    const std::string dom = run({"--dump-dom"});
    // The row's class and the link are matched as one string, which ties "offline" to club-garden
    // and not merely to some row of the table.
    EXPECT_NE(dom.find("<tr class=\"offline\"><td><a href=\"/station/club-garden/\">"),
              std::string::npos)
        << dom;
    for (const char* node : {"school-roof", "farm-field"})
        EXPECT_NE(dom.find(std::string("<tr class=\"online\"><td><a href=\"/station/") + node),
                  std::string::npos)
            << node;
    EXPECT_NE(dom.find("3 stations, 1 offline"), std::string::npos);
    EXPECT_NE(dom.find("<th>Alarms on</th>"), std::string::npos);
    EXPECT_NE(dom.find("<td class=\"alarm\">gale</td>"), std::string::npos) << dom;
    // The output of this run is of no interest: its result is the file at the shot path.
    run({"--screenshot=" + shot, "--window-size=1440,250"});
    EXPECT_TRUE(std::filesystem::exists(shot)) << shot;
    EXPECT_GT(std::filesystem::file_size(shot), 5000u);
}

}  // namespace
}  // namespace nimbrel
