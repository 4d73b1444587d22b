// nimbrel-tools hub's options and [hub] section: what it refuses before it starts, in one line
// with status 2; and a station file with a [hub] section still serves `record`.
#include "logdata/logdata_fixtures.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using test::Child;
using test::Ran;
using test::writeFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;

Ran tools(const test::ScratchFolder& folder, std::vector<std::string> args) {
    args.insert(args.begin(), BuildDir + "/nimbrel-tools");
    args.insert(args.end(), {"--folder", folder.path().string()});
    return test::runToEnd(args);
}

TEST(HubCommand, OptionsThatCannotWorkAreRefusedInOneLine) {
    if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0)
        GTEST_SKIP() << "nimbrel-tools not built";
    test::ScratchFolder folder;
    const std::string db = "postgresql://nimbrel@127.0.0.1/weather";
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"hub", "--archive", db}, "--mqtt HOST[:PORT] is needed"},
        {{"hub", "--mqtt", "127.0.0.1"}, "--archive URL is needed"},
        {{"hub", "--mqtt", "127.0.0.1", "--archive", "NimbrelArchive.sqlite"},
         "--archive needs a PostgreSQL connection string"},
        {{"hub", "--mqtt", "127.0.0.1", "--archive", db, "--stations", "roof,../etc"},
         "\"../etc\" is no station name"},
        {{"hub", "--mqtt", "127.0.0.1:99999", "--archive", db}, "--mqtt"},
        {{"hub", "--mqtt", "127.0.0.1", "--archive", db, "--bogus", "1"}, "unknown option --bogus"},
        {{"hub", "--mqtt"}, "--mqtt needs a value"},
    };
    for (const auto& c : cases) {
        const Ran r = tools(folder, c.args);
        EXPECT_EQ(r.status, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(tools(folder, {"hub", "--help"}).status, 0);

    // The [hub] section: its keys checked, and the station's own commands leave it alone.
    writeFile("NimbrelStation.conf", "[hub]\nmqtt = 127.0.0.1\nfavourite = 7\n");
    Ran r = tools(folder, {"hub", "--archive", db});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("[hub] favourite: unknown key"), std::string::npos) << r.err;
    writeFile("NimbrelStation.conf", "[hub]\nmqtt = 127.0.0.1\narchive = " + db + "\n");
    r = tools(folder, {"record", "--simulate", "--seconds", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace nimbrel
