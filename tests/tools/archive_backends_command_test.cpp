// nimbrel-tools archive on either backend: import, export, summary, check and rebuild on an
// SQLite file and on a PostgreSQL database (a temporary cluster), the same rows exporting
// byte for byte the same from both, a recording into a database of many stations, and a
// connection string with a password refused without showing it.
#include "service/archive_backend_fixture.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

using test::ArchiveBackendTest;
using test::Backend;
using test::Child;
using test::Ran;
using test::readFile;
using test::writeFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;

const char* const DownloadHeader = "\r\nCount\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\t"
                                   "Wind3\tTemp\tBarom\r\n";

// A download of `records` five-minute records with values that change from one to the next.
std::string downloadFile(int records) {
    std::string text = "EEPROM chips installed = 1\r\nPIC Sample Rate = 5 minutes\r\n";
    text += DownloadHeader;
    for (int i = 1; i <= records; ++i) {
        const int v[10] = {4000 + i * 7 % 900,   i * 13 % 1000, 2000 + i % 300, 300 + i % 50,
                           i % 9 * 60,           500,           500 - i % 20,   500,
                           456 + (i % 16) * 256, 500 + i % 30};
        text += std::to_string(i);
        for (int x : v)
            text += "\t" + std::to_string(x);
        text += "\t\r\n";
    }
    return text;
}

class ArchiveCommandBackends : public ArchiveBackendTest {
  protected:
    void SetUp() override {
        if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0)
            GTEST_SKIP() << "nimbrel-tools not built";
        ArchiveBackendTest::SetUp();
    }
    Ran tool(std::vector<std::string> args) {
        args.insert(args.begin(), BuildDir + "/nimbrel-tools");
        args.insert(args.end(), {"--folder", folder.path().string()});
        return test::runToEnd(args);
    }
    // An archive command on this test's archive (and station, on PostgreSQL).
    Ran archive(const std::string& command, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"archive", command, "--archive", path});
        if (!station.node.empty()) args.insert(args.end(), {"--station", station.node});
        return tool(args);
    }
};

TEST_P(ArchiveCommandBackends, ImportExportSummaryCheckAndRebuildWorkOnEither) {
    writeFile("NimbrelED 03Jul05 12-02-00.txt", downloadFile(300));
    Ran r = archive("import", {"NimbrelED 03Jul05 12-02-00.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("300 rows added, 0 already in it"), std::string::npos) << r.err;
    r = archive("import", {"NimbrelED 03Jul05 12-02-00.txt"});
    EXPECT_NE(r.err.find("0 rows added, 300 already in it"), std::string::npos) << r.err;
    r = archive("export");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::crlfLines(r.out).size(), 301u);
    r = archive("summary", {"--csv", "--month"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2003-07,temperature_c,"), std::string::npos) << r.out;
    r = archive("check");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("300 rows, the summaries agree with a recount"), std::string::npos)
        << r.out;
    tamper("UPDATE day_summary SET max = max + 1 WHERE reading = 'temperature_c'");
    EXPECT_EQ(archive("check").status, 1);
    r = archive("rebuild");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the summaries of 300 rows rebuilt"), std::string::npos) << r.out;
    EXPECT_EQ(archive("check").status, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveCommandBackends,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), test::backendName);

class PostgresArchiveCommand : public ArchiveCommandBackends {};

TEST_P(PostgresArchiveCommand, TheSameRowsExportByteIdenticalFromSqliteAndFromPostgres) {
    writeFile("NimbrelED 03Jul05 12-02-00.txt", downloadFile(2000));
    const std::string file = (folder.path() / "copy.sqlite").string();
    Ran r = tool({"archive", "import", "NimbrelED 03Jul05 12-02-00.txt", "--archive", file});
    ASSERT_EQ(r.status, 0) << r.err;
    r = archive("import", {"NimbrelED 03Jul05 12-02-00.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(tool({"archive", "export", "--archive", file, "--out", "from-sqlite.csv"}).status, 0);
    ASSERT_EQ(archive("export", {"--out", "from-postgres.csv"}).status, 0);
    const std::string a = readFile("from-sqlite.csv"), b = readFile("from-postgres.csv");
    EXPECT_GT(a.size(), 100000u);
    EXPECT_TRUE(a == b) << "the exports differ";
    // And the summaries.
    const Ran sa = tool({"archive", "summary", "--csv", "--archive", file});
    const Ran sb = archive("summary", {"--csv"});
    EXPECT_EQ(sa.out, sb.out);
}

TEST_P(PostgresArchiveCommand, ARecordingWritesItsStationsRowsAndAPasswordIsNeverTaken) {
    Ran r = tool({"record", "--simulate", "--seconds", "3", "--archive", path, "--archive-interval",
                  "1", "--archive-station", "roof"});
    EXPECT_EQ(r.status, 0) << r.err;
    station.node = "roof";
    r = archive("check");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(": 0 rows"), std::string::npos) << r.out;
    EXPECT_NE(test::postgresServer().queryText(database,
                                               "SELECT count(*) FROM archive WHERE station = "
                                               "'roof'"),
              "0");

    const std::string withPassword =
        "postgresql://postgres:hunter2@127.0.0.1:" + std::to_string(test::postgresServer().port()) +
        "/" + database;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"archive", "export", "--archive", withPassword},
          std::vector<std::string>{"record", "--simulate", "--seconds", "1", "--archive",
                                   withPassword}}) {
        r = tool(args);
        EXPECT_NE(r.status, 0) << args[0];
        EXPECT_NE(r.err.find("holds a password"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    }
    r = tool(
        {"record", "--simulate", "--seconds", "1", "--archive", path, "--archive-station", "../x"});
    EXPECT_EQ(r.status, 2) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, PostgresArchiveCommand, ::testing::Values(Backend::Postgres),
                         test::backendName);

}  // namespace
}  // namespace nimbrel
