// The texts of the commands' options as they stand: record's and hub's --help whole, and each
// message hub gives for a misused option or [hub] key, in one line with status 2.
#include "logdata/logdata_fixtures.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace nimbrel {
namespace {

using test::Child;
using test::writeFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;
const std::string DataDir = std::string(NIMBREL_SOURCE_DIR) + "/tests/tools/data/";

struct Ran {
    int status;
    std::string out, err;
};

Ran tools(const test::ScratchFolder& folder, std::vector<std::string> args) {
    args.insert(args.begin(), BuildDir + "/nimbrel-tools");
    args.insert(args.end(), {"--folder", folder.path().string()});
    Child c = Child::start(args);
    Ran r;
    r.status = c.finish(r.out, r.err);
    return r;
}

class OptionTexts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0)
            GTEST_SKIP() << "nimbrel-tools not built";
    }
    test::ScratchFolder folder;
};

TEST_F(OptionTexts, RecordAndHubHelpStandAsTheyAre) {
    for (const char* command : {"record", "hub"}) {
        const Ran r = tools(folder, {command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out, test::readFile(DataDir + command + "_help.txt")) << command;
    }
}

TEST_F(OptionTexts, EachMisusedHubOptionOrKeyIsNamedInItsOwnWords) {
    const std::string db = "postgresql://nimbrel@127.0.0.1/weather";
    const struct {
        const char* file;  // [hub] lines of NimbrelStation.conf, or none
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {nullptr, {}, "--mqtt HOST[:PORT] is needed (or mqtt in [hub])"},
        {nullptr, {"--mqtt", "127.0.0.1"}, "--archive URL is needed (or archive in [hub])"},
        {nullptr, {"--mqtt", ""}, "mqtt needs a value"},
        {nullptr, {"--mqtt"}, "--mqtt needs a value"},
        {nullptr, {"--mqtt", "a:b:c"}, "--mqtt: an IPv6 address stands in brackets, [a:b:c]"},
        {nullptr,
         {"--mqtt", "127.0.0.1", "--archive", "x.sqlite"},
         "--archive needs a PostgreSQL connection string (postgresql://USER@HOST/DB), not "
         "\"x.sqlite\""},
        {nullptr,
         {"--http", "host:0"},
         "--http port needs a whole number from 1 to 65535, not \"0\""},
        {nullptr,
         {"--stations", "roof, ../etc"},
         "--stations: \"../etc\" is no station name (1 to 64 letters, digits, '_' and '-')"},
        {nullptr, {"--passfile", "p"}, "unknown argument --passfile (nimbrel-tools hub --help)"},
        {nullptr, {"stray"}, "unknown argument stray (nimbrel-tools hub --help)"},
        {nullptr, {"--bogus", "1"}, "unknown option --bogus (nimbrel-tools hub --help)"},
        // Each option in either spelling, on the command line and in [hub].
        {nullptr,
         {"--client_id", "a", "--mqtt_user", "u", "--mqtt", "127.0.0.1"},
         "--archive URL is needed (or archive in [hub])"},
        {"[hub]\nclient-id = a\nmqtt-user = u\nspool = s\npassfile = p\nmqtt = 127.0.0.1\n",
         {},
         "--archive URL is needed (or archive in [hub])"},
        {"[hub]\nmqtt = 127.0.0.1\nstations = roof\n",
         {"--spool", "s", "--client-id", "c"},
         "--archive URL is needed (or archive in [hub])"},
        {"[hub]\nmqtt = 127.0.0.1\nfavourite = 7\n",
         {"--archive", db},
         "NimbrelStation.conf: line 3: [hub] favourite: unknown key (the keys of [hub]: mqtt, "
         "archive, http, stations, client_id, mqtt_user, spool, passfile)"},
        {"[hub]\narchive = \n", {}, "archive needs a value"},
        {"[hub]\nhttp = a:b:c\n", {}, "--http: an IPv6 address stands in brackets, [a:b:c]"},
    };
    for (const auto& c : cases) {
        std::remove((folder.path() / "NimbrelStation.conf").c_str());
        if (c.file) writeFile("NimbrelStation.conf", c.file);
        std::vector<std::string> args{"hub"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ran r = tools(folder, args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, std::string("nimbrel-tools hub: ") + c.message + "\n");
    }
}

}  // namespace
}  // namespace nimbrel
