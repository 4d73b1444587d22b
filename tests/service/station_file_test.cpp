// NimbrelStation.conf: its lines, its mistakes named by file, line and key, the command line
// winning over it, and secrets kept in files only their owner reads.
#include "logdata/logdata_fixtures.h"
#include "service/station.h"
#include "service/station_file.h"
#include "service/station_setup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace nimbrel {
namespace {

using test::ScratchFolder;
using test::writeFile;

TEST(StationFile, SectionsKeysCommentsAndBlanksAsAPersonWritesThem) {
    ScratchFolder folder;
    writeFile("s.conf", "# the station\r\n\r\n[mqtt]\r\n  host =  broker.local:1884 # at home\n"
                        "topic=garden\n\n[ http ]\nport = 8080\n");
    const auto entries = readStationFile("s.conf");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].section, "mqtt");
    EXPECT_EQ(entries[0].key, "host");
    EXPECT_EQ(entries[0].value, "broker.local:1884");
    EXPECT_EQ(entries[0].line, 4);
    EXPECT_EQ(entries[1].value, "garden");
    EXPECT_EQ(entries[2].section, "http");
    EXPECT_EQ(entries[2].line, 8);
    EXPECT_TRUE(readStationFile("none.conf").empty()) << "no file, no services";
    writeFile("two.conf", "[mqtt]\ninterval = 5\n[archive]\ninterval = 60\n");
    EXPECT_EQ(readStationFile("two.conf").size(), 2u) << "one key name in two sections";
}

TEST(StationFile, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
    ScratchFolder folder;
    writeFile("s.conf", "\xEF\xBB\xBF[mqtt]\r\nhost = broker.local\r\n");
    const auto entries = readStationFile("s.conf");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].section, "mqtt");
    EXPECT_EQ(entries[0].line, 2);
    // Only at the very start: the same bytes inside a line stay a mistake of that line.
    writeFile("mid.conf", "[mqtt]\n\xEF\xBB\xBFhost\n");
    EXPECT_THROW(readStationFile("mid.conf"), StationFileError);
}

TEST(StationFile, EachMistakeIsNamedWithTheFileTheLineAndTheKey) {
    ScratchFolder folder;
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"[mqtt]\nhost = a\ncolour = blue\n", "s.conf: line 3: [mqtt] colour: unknown key"},
        {"[mqtt]\ninterval = soon\n", "s.conf: line 2: [mqtt] interval: interval needs a number"},
        {"host = a\n", "s.conf: line 1: key host stands before any [section]"},
        {"[mqtt\n", "s.conf: line 1: a section header is [NAME]"},
        {"[mqtt]\njust words\n", "s.conf: line 2: \"just words\" is no key = value line"},
        {"[weather]\nkey = 1\n", "s.conf: line 2: unknown section [weather]"},
        {"[mqtt]\nhost = a\nnode = n\nhost = b\n",
         "s.conf: lines 2 and 4: [mqtt] host is given twice"},
        {"[mqtt]\nhost = a\n[http]\nlisten = 8080\n[mqtt]\nhost = b\n",
         "s.conf: lines 2 and 6: [mqtt] host is given twice"},
    };
    for (const Case& c : cases) {
        writeFile("s.conf", c.text);
        Station station;
        try {
            station.readFile("s.conf");
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const StationFileError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    std::filesystem::create_directory("folder.conf");
    EXPECT_THROW(readStationFile("folder.conf"), StationFileError);
    ASSERT_EQ(::mkfifo("fifo.conf", 0600), 0);
    try {
        readStationFile("fifo.conf");  // never waits for a writer
        ADD_FAILURE() << "a FIFO taken";
    } catch (const StationFileError& e) {
        EXPECT_NE(std::string(e.what()).find("fifo.conf: is no plain file"), std::string::npos);
    }
}

TEST(StationFile, TheCommandLineWinsAndABadFileLeavesOnlyTheCommandLine) {
    ScratchFolder folder;
    writeFile("s.conf", "[mqtt]\nhost = filehost\ntopic = fromfile\n");
    Station station;
    EXPECT_EQ(configureStation(station, "s.conf", {"--mqtt-topic", "fromargs"}), "");
    EXPECT_TRUE(station.anyEnabled());

    writeFile("bad.conf", "[mqtt]\nhost = filehost\nport = 1\n");
    Station off;
    const std::string problem = configureStation(off, "bad.conf", {});
    EXPECT_EQ(problem.rfind("bad.conf: line 3: [mqtt] port: unknown key", 0), 0u) << problem;
    EXPECT_FALSE(off.anyEnabled()) << "the file's services stay off";
    Station argsOnly;
    EXPECT_NE(configureStation(argsOnly, "bad.conf", {"--mqtt", "argshost"}), "");
    EXPECT_TRUE(argsOnly.anyEnabled());
    // A command line that is wrong on its own is the user's to mend.
    Station wrong;
    EXPECT_THROW(configureStation(wrong, "none.conf", {"--mqtt-user", "me"}), UsageError);
}

TEST(StationFile, TheCommandLinesFilesAreTakenFromTheFolderItIsStartedIn) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args, expected;
    } cases[] = {
        {{"--archive", "st/A.sqlite"}, {"--archive", "/start/st/A.sqlite"}},
        {{"--archive", "./A.sqlite", "--daily"}, {"--archive", "/start/A.sqlite", "--daily"}},
        {{"--archive", "--archive-interval", "5"}, {"--archive", "--archive-interval", "5"}},
        {{"--archive"}, {"--archive"}},
        {{"--archive", "/var/lib/a.sqlite"}, {"--archive", "/var/lib/a.sqlite"}},
        {{"--mqtt-cafile", "ca.pem", "--mqtt", "h"},
         {"--mqtt-cafile", "/start/ca.pem", "--mqtt", "h"}},
        {{"--mqtt-topic", "a/b", "--mqtt-node", "n"}, {"--mqtt-topic", "a/b", "--mqtt-node", "n"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stationPathsFrom(c.args, "/start"), c.expected)
            << c.args[0] << " " << c.args.size();
}

TEST(StationFile, ASecretFileMustBeItsOwnersAlone) {
    ScratchFolder folder;
    writeFile("key", "s3cret\nsecond line\n");
    ::chmod("key", 0600);
    EXPECT_EQ(readSecretFile("key"), "s3cret");
    ::chmod("key", 0640);
    try {
        readSecretFile("key");
        ADD_FAILURE() << "a secret others may read was taken";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << "never shown";
    }
    EXPECT_THROW(readSecretFile("missing"), UsageError);
}

}  // namespace
}  // namespace nimbrel
