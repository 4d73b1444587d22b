// The station's options as the user meets them: every message for a misused option or key, what
// one option needs of another, the spellings taken, and what is left for the command itself.
#include "logdata/logdata_fixtures.h"
#include "service/station.h"
#include "service/station_file.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using test::ScratchFolder;
using test::writeFile;

// The message a command line gets, from the options or from the check after them; empty when
// it is taken.
std::string lineMessage(const std::vector<std::string>& args) {
    Station station;
    try {
        station.takeOptions(args);
        station.check();
    } catch (const UsageError& e) {
        return e.what();
    }
    return {};
}

TEST(StationOptions, EachMisusedOptionIsNamedInItsOwnWords) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--archive-interval"}, "--archive-interval needs a value"},
        {{"--archive-interval", "0"},
         "--archive-interval needs a whole number from 1 to 86400, not \"0\""},
        {{"--archive-interval", "30"}, "--archive-interval needs --archive"},
        {{"--archive-station"}, "--archive-station needs a value"},
        {{"--archive-station", "a b"},
         "--archive-station needs a station name of 1 to 64 letters, digits, '_' and '-', not "
         "\"a b\""},
        {{"--mqtt"}, "--mqtt needs a value"},
        {{"--mqtt", ""}, "--mqtt needs HOST, HOST:PORT or [IPv6]:PORT, not \"\""},
        {{"--mqtt", "broker:0"}, "--mqtt port needs a whole number from 1 to 65535, not \"0\""},
        {{"--mqtt", "::1"}, "--mqtt: an IPv6 address stands in brackets, [::1]"},
        {{"--mqtt-topic", ""}, "--mqtt-topic needs a value"},
        {{"--mqtt-interval", "-1"},
         "--mqtt-interval needs a number of seconds, at least 0, not \"-1\""},
        {{"--mqtt-interval", ""},
         "--mqtt-interval needs a number of seconds, at least 0, not \"\""},
        {{"--mqtt-record-interval", ""}, "--mqtt-record-interval needs a value"},
        {{"--mqtt-record-interval", "0"},
         "--mqtt-record-interval needs a whole number from 1 to 86400, not \"0\""},
        {{"--mqtt-user", "me"}, "--mqtt-user needs --mqtt HOST"},
        {{"--mqtt-imperial"}, "--mqtt-imperial needs --mqtt HOST"},
        {{"--mqtt-node", "n", "--mqtt-topic", "t"}, "--mqtt-node needs --mqtt HOST"},
        {{"--mqtt-cafile"}, "--mqtt-cafile needs a value"},
        {{"--wu-key", "k"},
         "--wu-key: the key never stands on the command line; set NIMBREL_WU_KEY or key_file in "
         "[wunderground]"},
        {{"--wu-password"},
         "--wu-password: the key never stands on the command line; set NIMBREL_WU_KEY or key_file "
         "in [wunderground]"},
        {{"--wu-station", "a b"},
         "--wu-station needs a station ID of letters and digits, not \"a b\""},
        {{"--wu-url", "ftp://x"}, "--wu-url needs an http:// or https:// URL, not \"ftp://x\""},
        {{"--wu-url", "ftp://u:p@x/a?ID=1"},
         "--wu-url needs an http:// or https:// URL, not \"ftp://x/a\""},
        {{"--wu-url", "https://x/?PASSWORD=k"},
         "--wu-url: the key never stands in the URL; set NIMBREL_WU_KEY or key_file in "
         "[wunderground]"},
        {{"--wu-interval", "4"}, "--wu-interval needs a number of seconds, at least 5, not \"4\""},
        {{"--wu-interval", "60"}, "--wu-interval needs --wu-station ID"},
        {{"--wu-url", "https://x/", "--wu-station", "IROOF1"}, ""},
        {{"--cwop", "bad call!"},
         "--cwop needs a callsign such as CW0001 or N0CALL-13, not \"bad call!\""},
        {{"--cwop", "CW0001"}, "--cwop needs --cwop-position LAT,LON (the station's place)"},
        {{"--cwop-position", "91,0"},
         "--cwop-position needs LAT,LON in decimal degrees (-90 to 90, -180 to 180), not "
         "\"91,0\""},
        {{"--cwop-server", "a:b:c"}, "--cwop-server: an IPv6 address stands in brackets, [a:b:c]"},
        {{"--cwop-interval", "299"},
         "--cwop-interval needs a number of seconds, at least 300, not \"299\""},
        {{"--cwop-interval", "600"}, "--cwop-interval needs --cwop CALLSIGN"},
        {{"--cwop-server"}, "--cwop-server needs a value"},
        {{"--http"}, "--http needs [ADDR:]PORT"},
        {{"--http", "70000"}, "--http port needs a whole number from 0 to 65535, not \"70000\""},
        {{"--http", "host"}, "--http needs [ADDR:]PORT, not \"host\""},
        {{"--http-name"}, "--http-name needs a NAME"},
        {{"--http-name", ""}, "--http-name needs a NAME"},
        {{"--http-name", "roof"}, ""},
        {{"--archive", "--mqtt-imperial"}, "--mqtt-imperial needs --mqtt HOST"},
        {{"--archive", "--archive-interval", "30", "--archive-station", "roof"}, ""},
        {{"--mqtt", "[::1]:1884", "--mqtt-imperial", "--mqtt-interval", "0.5"}, ""},
        {{"--cwop", "cw0001", "--cwop-position", "42.34,-71.47", "--cwop-server", "[::1]"}, ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += "'" + a + "' ";
        EXPECT_EQ(lineMessage(c.args), c.message) << shown;
    }
}

TEST(StationOptions, WhatIsNoStationOptionIsLeftInItsOrder) {
    Station station;
    const std::vector<std::string> rest =
        station.takeOptions({"--seconds", "5", "--archive", "a.sqlite", "--mqtt-colour", "red",
                             "--archive", "--daily", "--http", "8080", "--wu", "x"});
    EXPECT_EQ(rest, (std::vector<std::string>{"--seconds", "5", "--mqtt-colour", "red", "--daily",
                                              "--wu", "x"}));
}

// The message the station file at s.conf gets (read, then checked), empty when it is taken.
std::string fileMessage(const std::string& text, const std::vector<std::string>& args = {}) {
    writeFile("s.conf", text);
    Station station;
    try {
        station.readFile("s.conf");
        station.takeOptions(args);
        station.check();
    } catch (const StationFileError& e) {
        return e.what();
    } catch (const UsageError& e) {
        return std::string("check: ") + e.what();
    }
    return {};
}

TEST(StationOptions, EachMisusedKeyIsNamedWithItsSectionAndItsOwnWords) {
    ScratchFolder folder;
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[archive]\nenabled = maybe\n",
         "s.conf: line 2: [archive] enabled: enabled needs yes or no, not \"maybe\""},
        {"[archive]\ncolour = 1\n",
         "s.conf: line 2: [archive] colour: unknown key (the keys of [archive]: enabled, path, "
         "interval, station, passfile)"},
        {"[archive]\npath =\n", "s.conf: line 2: [archive] path: path needs a value"},
        {"[archive]\npassfile =\n", "s.conf: line 2: [archive] passfile: passfile needs a value"},
        {"[archive]\ninterval = 0\n",
         "s.conf: line 2: [archive] interval: interval needs a whole number from 1 to 86400, not "
         "\"0\""},
        {"[archive]\nstation = a/b\n",
         "s.conf: line 2: [archive] station: station needs a station name of 1 to 64 letters, "
         "digits, '_' and '-', not \"a/b\""},
        {"[mqtt]\ncolour = 1\n",
         "s.conf: line 2: [mqtt] colour: unknown key (the keys of [mqtt]: host, topic, user, "
         "password_file, cafile, interval, node, imperial, record_interval)"},
        {"[mqtt]\nimperial = perhaps\n",
         "s.conf: line 2: [mqtt] imperial: imperial takes yes or no, not \"perhaps\""},
        {"[mqtt]\nhost =\n",
         "s.conf: line 2: [mqtt] host: host needs HOST, HOST:PORT or [IPv6]:PORT, not \"\""},
        {"[mqtt]\ntopic =\n", "s.conf: line 2: [mqtt] topic: topic needs a value"},
        {"[mqtt]\nrecord_interval = 0\n",
         "s.conf: line 2: [mqtt] record_interval: record_interval needs a whole number from 1 to "
         "86400, not \"0\""},
        {"[mqtt]\ninterval = soon\n",
         "s.conf: line 2: [mqtt] interval: interval needs a number of seconds, at least 0, not "
         "\"soon\""},
        {"[wunderground]\ncolour = 1\n",
         "s.conf: line 2: [wunderground] colour: unknown key (the keys of [wunderground]: "
         "station, key_file, url, interval)"},
        {"[wunderground]\nkey_file =\n",
         "s.conf: line 2: [wunderground] key_file: needs a file name"},
        {"[wunderground]\ninterval = 1\n",
         "s.conf: line 2: [wunderground] interval: interval needs a number of seconds, at least "
         "5, not \"1\""},
        {"[cwop]\ncolour = 1\n",
         "s.conf: line 2: [cwop] colour: unknown key (the keys of [cwop]: callsign, position, "
         "server, interval)"},
        {"[cwop]\nposition = here\n",
         "s.conf: line 2: [cwop] position: position needs LAT,LON in decimal degrees (-90 to 90, "
         "-180 to 180), not \"here\""},
        {"[http]\ncolour = 1\n",
         "s.conf: line 2: [http] colour: unknown key (the keys of [http]: listen, names)"},
        {"[http]\nlisten = x\n", "s.conf: line 2: [http] listen: listen needs [ADDR:]PORT, not "
                                 "\"x\""},
        {"[station]\ncolour = 1\n",
         "s.conf: line 2: [station] colour: unknown key (the keys of [station]: name, location)"},
        // What one key needs of another, checked after the file and the command line.
        {"[mqtt]\ninterval = 5\n", "check: interval needs --mqtt HOST"},
        {"[mqtt]\nimperial = yes\n", "check: imperial needs --mqtt HOST"},
        {"[mqtt]\nimperial = no\n", ""},
        {"[mqtt]\npassword_file = p\n", ""},
        {"[mqtt]\nhost = broker\nimperial = 1\nrecord_interval = 60\n", ""},
        {"[archive]\ninterval = 30\n", ""},
        {"[archive]\nenabled = no\npath = a.sqlite\n", ""},
        {"[wunderground]\nurl = https://x/\n", "check: url needs --wu-station ID"},
        {"[wunderground]\nkey_file = k\n", ""},
        {"[cwop]\ncallsign = CW0001\n",
         "check: --cwop needs --cwop-position LAT,LON (the station's place)"},
        {"[cwop]\nserver = aprs.local\n", "check: server needs --cwop CALLSIGN"},
        {"[http]\nnames = a, b\n", ""},
        {"[station]\nname = Roof\nlocation = Garden\n", ""},
        {"[hub]\nanything = at all\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileMessage(c.text), c.message) << c.text;
}

TEST(StationOptions, TheFileAndTheCommandLineMeetInOneCheck) {
    ScratchFolder folder;
    EXPECT_EQ(fileMessage("[mqtt]\nnode = n\n", {"--mqtt-user", "u"}),
              "check: node needs --mqtt HOST");
    EXPECT_EQ(fileMessage("[mqtt]\nnode = n\n", {"--mqtt", "broker"}), "");
    EXPECT_EQ(fileMessage("[archive]\nenabled = yes\n", {"--archive-interval", "5"}), "");
    EXPECT_EQ(fileMessage("[archive]\nenabled = no\n", {"--archive-interval", "5"}),
              "check: --archive-interval needs --archive");
    EXPECT_EQ(fileMessage("[archive]\nenabled = no\n", {"--archive", "--archive-interval", "5"}),
              "");
    EXPECT_EQ(fileMessage("[cwop]\nposition = 42.3,-71.4\n", {"--cwop", "CW0001"}), "");
    EXPECT_EQ(fileMessage("[wunderground]\nstation = IROOF1\n", {"--wu-interval", "60"}), "");
}

TEST(StationOptions, EveryYesAndNoSpellingIsTaken) {
    ScratchFolder folder;
    for (const char* yes : {"yes", "true", "1"}) {
        writeFile("s.conf", std::string("[archive]\nenabled = ") + yes + "\n");
        Station station;
        station.readFile("s.conf");
        EXPECT_TRUE(station.anyEnabled()) << yes;
        EXPECT_EQ(fileMessage(std::string("[mqtt]\nimperial = ") + yes + "\n"),
                  "check: imperial needs --mqtt HOST");
    }
    for (const char* no : {"no", "false", "0"}) {
        writeFile("s.conf", std::string("[archive]\nenabled = ") + no + "\n");
        Station station;
        station.readFile("s.conf");
        EXPECT_FALSE(station.anyEnabled()) << no;
        EXPECT_EQ(fileMessage(std::string("[mqtt]\nimperial = ") + no + "\n"), "");
    }
    EXPECT_EQ(fileMessage("[archive]\nenabled = Yes\n"),
              "s.conf: line 2: [archive] enabled: enabled needs yes or no, not \"Yes\"");
}

}  // namespace
}  // namespace nimbrel
