// The archive where users slip, as nimbrel-tools meets it: an export's --out onto the archive
// however spelled (and onto the log beside it), an import whose archive is one of its inputs,
// record's --archive naming a device, a FIFO, a file the program reads or an archive another
// recorder holds. Each is refused before anything is written, in one line, and the archive and
// every input stay byte for byte as they were.
#include "logdata/logdata_fixtures.h"
#include "support/child_process.h"
#include "support/settings_test_fixture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::Ran;
using test::readFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;
const std::string Tools = BuildDir + "/nimbrel-tools";

const char* const LiveD =
    "Recording started at 03Jul05 14-30-59\r\nRate = 0 secs (free run)\r\n"
    "Live recording\r\nCount\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\t"
    "Time\r\n0\t5000\t100\t2000\t300\t520\t500\t500\t500\t4552\t514\t"
    "14:30:59\r\n1\t4800\t900\t3000\t200\t0\t0\t0\t0\t500\t520\t14:31:00\r\n";

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class ArchiveGuards : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(Tools.c_str(), X_OK) != 0) GTEST_SKIP() << "nimbrel-tools not built";
    }
    std::vector<std::string> argv(std::vector<std::string> args) const {
        std::vector<std::string> all = {"/usr/bin/timeout", "60", Tools};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--folder", here()});
        return all;
    }
    // The tool with `args`, working in the scratch folder, stopped after 60 s if it hangs.
    Ran tool(std::vector<std::string> args) { return test::runToEnd(argv(std::move(args))); }
    std::string here() const { return folder.path().string(); }
    std::string at(const std::string& name) const { return here() + "/" + name; }
    // The names in the folder beginning with `prefix`.
    std::vector<std::string> named(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& n : test::filesIn(folder.path()))
            if (n.rfind(prefix, 0) == 0) out.push_back(n);
        return out;
    }
    test::InEmptyFolder folder;
};

TEST_F(ArchiveGuards, AnExportOntoItsArchiveHoweverSpelledIsRefusedAndTheDatabaseStaysAsItWas) {
    const std::string d = at("NimbrelLD 03Jul05 14-30-59.txt");
    test::writeBytes(d, LiveD);
    const std::string archive = at("NimbrelArchive.sqlite");
    const Ran imported = tool({"archive", "import", d});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string before = readFile(archive);
    ASSERT_FALSE(before.empty());
    fs::create_symlink(archive, at("link.sqlite"));
    fs::create_hard_link(archive, at("hard.sqlite"));
    fs::create_directory(at("sub"));
    const std::vector<std::string> spellings = {"NimbrelArchive.sqlite", archive,
                                                here() + "/sub/../NimbrelArchive.sqlite",
                                                at("link.sqlite"), at("hard.sqlite")};
    for (const std::string& out : spellings) {
        SCOPED_TRACE(out);
        const Ran r = tool({"archive", "export", "--out", out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("nimbrel-tools archive: --out "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" is the archive " + archive + " itself; nothing was written"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
        EXPECT_EQ(readFile(archive), before);
        EXPECT_EQ(r.out, "");
    }
    // Named as the archive the other way round: --archive through the link, --out the file.
    Ran r = tool({"archive", "export", "--archive", at("link.sqlite"), "--out", archive});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(readFile(archive), before);

    // The log beside an archive that another connection has open is the archive too.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(archive.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM archive", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(fs::exists(archive + "-wal"));
    const std::string wal = readFile(archive + "-wal");
    r = tool({"archive", "export", "--out", archive + "-wal"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(" is the archive file " + archive + "-wal itself"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(archive + "-wal"), wal);
    sqlite3_close(db);

    r = tool({"archive", "check"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(": 2 rows, the summaries agree"), std::string::npos) << r.out;
}

TEST_F(ArchiveGuards, AnImportIntoOneOfItsInputsIsRefusedBeforeAnythingIsWritten) {
    const std::string d = at("NimbrelLD 03Jul05 14-30-59.txt");
    test::writeBytes(d, LiveD);
    test::writeBytes(at("NimbrelSettings.txt"), "");
    fs::create_symlink(d, at("d-link.sqlite"));
    struct Case {
        std::string archive;
        std::string says;
    } cases[] = {
        {d, " is the D file " + d + " itself; nothing was written"},
        {at("d-link.sqlite"), " is the D file " + d + " itself; nothing was written"},
        {at("NimbrelSettings.txt"),
         " is the settings file " + at("NimbrelSettings.txt") + " itself; nothing was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const Ran r = tool({"archive", "import", d, "--archive", c.archive});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
    }
    EXPECT_EQ(readFile(d), LiveD);
    EXPECT_EQ(readFile(at("NimbrelSettings.txt")), "");
    EXPECT_EQ(test::filesIn(folder.path()),
              (std::vector<std::string>{"NimbrelLD 03Jul05 14-30-59.txt", "NimbrelSettings.txt",
                                        "d-link.sqlite"}));
}

TEST_F(ArchiveGuards, RecordRefusesAnArchiveThatCanNeverBeOneWithNothingMadeAndNoDFile) {
    ASSERT_EQ(::mkfifo(at("fifo.sqlite").c_str(), 0644), 0);
    test::writeBytes(at("NimbrelStation.conf"), "[mqtt]\n");
    const bool devNullJournal = fs::exists("/dev/null-journal");
    struct Case {
        std::string archive;
        std::string says;
    } cases[] = {
        {"/dev/null", "record: archive: /dev/null is a device, not a plain file\n"},
        {at("fifo.sqlite"),
         "record: archive: " + at("fifo.sqlite") + " is a FIFO, not a plain file\n"},
        {at("NimbrelStation.conf"), "record: archive: " + at("NimbrelStation.conf") +
                                        " is a file the program reads; nothing was written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const Ran r = tool({"record", "--simulate", "--seconds", "2", "--archive", c.archive});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(r.out, "");
    }
    if (!devNullJournal) {
        EXPECT_FALSE(fs::exists("/dev/null-journal"));
    }
    EXPECT_FALSE(fs::exists("/dev/null-recorder"));
    EXPECT_EQ(test::filesIn(folder.path()),
              (std::vector<std::string>{"NimbrelStation.conf", "fifo.sqlite"}));
    EXPECT_EQ(readFile(at("NimbrelStation.conf")), "[mqtt]\n");
}

TEST_F(ArchiveGuards, AnArchiveThatCannotBeOpenedAtTheStartLeavesTheRecordingToRunAndExitsOne) {
    const std::string later = at("later/A.sqlite");
    const Ran r = tool({"record", "--simulate", "--seconds", "2", "--archive", later});
    EXPECT_EQ(r.status, 1) << r.err;
    // Two seconds of polls make one interval row, or two when they span the start of a minute.
    const std::string off = "archive: " + later + ": the folder " + at("later") +
                            " does not exist; the archive is off and is tried again every "
                            "minute, the recording goes on\n";
    const std::string ending = " could not be written at the end (the archive is off)\n";
    EXPECT_TRUE(r.err == off + "archive: " + later + ": 1 row" + ending ||
                r.err == off + "archive: " + later + ": 2 rows" + ending)
        << r.err;
    // The recording is whole: its D file with the trailer, and its P file.
    ASSERT_EQ(named("NimbrelLD ").size(), 1u);
    EXPECT_EQ(named("NimbrelLP ").size(), 1u);
    EXPECT_NE(readFile(at(named("NimbrelLD ")[0])).find("Recording ended at "), std::string::npos);
}

TEST_F(ArchiveGuards, ASecondRecorderOnOneArchiveIsRefusedNamingTheProcessThatHoldsIt) {
    Child first = Child::start({Tools, "record", "--simulate", "--seconds", "60", "--archive",
                                "--archive-interval", "1", "--folder", here()});
    ASSERT_GT(first.pid, 0);
    // The first holds the archive once its hold's file is there (bounded wait).
    const std::string hold = at("NimbrelArchive.sqlite-recorder");
    for (const double end = now() + 30; now() < end && !fs::exists(hold);)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(hold));
    const std::string ld = first.readLine();  // its D file, once it is recording
    ASSERT_EQ(ld.rfind(here() + "/NimbrelLD ", 0), 0u) << ld;

    const Ran second = tool({"record", "--simulate", "--seconds", "2", "--archive"});
    EXPECT_EQ(second.status, 2) << second.err;
    EXPECT_EQ(second.err, "record: archive: " + at("NimbrelArchive.sqlite") +
                              " is in use by another program (process " +
                              std::to_string(first.pid) + ")\n");
    EXPECT_EQ(second.errLines(), 1) << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(named("NimbrelLD ").size(), 1u);  // the second made none

    ::kill(first.pid, SIGTERM);
    std::string out, err;
    EXPECT_EQ(first.finish(out, err), 0) << err;
    EXPECT_FALSE(fs::exists(hold));
    // Free again: another recorder takes it.
    const Ran third = tool({"record", "--simulate", "--seconds", "1", "--archive"});
    EXPECT_EQ(third.status, 0) << third.err;
}

}  // namespace
}  // namespace nimbrel
