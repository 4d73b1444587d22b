// The archive's recorder on its own writer thread, fed polls on the fake clock: a database that
// another connection holds locked is waited for (one line when the rows start to wait, one when
// they are written again) and never ends the archive; past the bound the oldest rows go and a
// line says how many; an archive that cannot be opened at the start is off and tried again
// every minute of the program's clock; one recorder at a time holds an archive; paths that can
// never be an archive are refused with nothing made beside them.
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "service/archive_recorder.h"
#include "support/captured_stream.h"
#include "support/fake_clock.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace nimbrel {
namespace {

using test::Captured;

namespace fs = std::filesystem;

// Another program's connection holding the write lock.
class OtherWriter {
  public:
    explicit OtherWriter(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherWriter() { release(); }
    bool holds() const { return ok_; }
    void release() {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

  private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

constexpr std::int64_t Noon = 1057406400;  // 2003-07-05T12:00:00Z

class ArchiveWriter : public ::testing::Test {
  protected:
    ArchiveWriter() {
        setenv("TZ", "UTC", 1);
        tzset();
        clock.setLocal({2003, 7, 5, 12, 0, 0});
        display.TempQtyC0 = "10.0C";
        display.HumidQty = "50%";
    }
    ~ArchiveWriter() override {
        unsetenv("TZ");
        tzset();
    }
    ArchiveRecorderOptions quick() {
        ArchiveRecorderOptions o;
        o.busyMilliseconds = 0;  // an attempt on a locked database fails at once
        o.stopMilliseconds = 0;
        return o;
    }
    // One poll, then a second of the fake clock.
    void pollOnce(ArchiveRecorder& r) {
        r.polled(display, clock.now());
        clock.advance(1);
    }
    void polls(ArchiveRecorder& r, int n) {
        for (int i = 0; i < n; ++i)
            pollOnce(r);
        r.waitUntilIdle();
    }
    std::vector<std::int64_t> times(const std::string& path) {
        Archive a(path, Archive::Mode::Read);
        std::vector<std::int64_t> out;
        for (const ArchiveRow& row : a.rows(INT64_MIN, INT64_MAX, 1000000).rows)
            out.push_back(row.time);
        return out;
    }
    static std::vector<std::int64_t> span(std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> out;
        for (std::int64_t t = from; t <= to; ++t)
            out.push_back(t);
        return out;
    }

    test::ScratchFolder folder;
    FakeClock clock;
    LiveDisplay display;
    Captured err;
    std::string path = (folder.path() / "a.sqlite").string();
};

TEST_F(ArchiveWriter, ALockedDatabaseIsWaitedForAndItsRowsAreWrittenWhenItIsFree) {
    ArchiveRecorder r(path, 1, clock, err.file, nullptr, quick());
    std::string error;
    ASSERT_TRUE(r.start(error)) << error;
    polls(r, 5);  // rows 12:00:01 to :04 written; :05 open
    EXPECT_EQ(r.rowsWritten(), 4);
    {
        OtherWriter other(path);
        ASSERT_TRUE(other.holds());
        polls(r, 40);  // 40 seconds of the lock, tried again and again
        EXPECT_EQ(r.rowsWritten(), 4);
        EXPECT_EQ(r.rowsWaiting(), 40u);
        EXPECT_FALSE(r.running());
        ASSERT_EQ(err.lines().size(), 1u) << err.text();
        EXPECT_EQ(err.lines()[0], "archive: " + path +
                                      " is locked by another program; its rows wait and are "
                                      "written when it is free");
    }
    // Free again: the next attempt (at most the longest pause later) writes them all.
    polls(r, 10);
    EXPECT_TRUE(r.running());
    EXPECT_EQ(r.rowsWaiting(), 0u);
    r.finish();
    const auto lines = err.lines();
    ASSERT_EQ(lines.size(), 2u) << err.text();
    EXPECT_EQ(lines[1].rfind("archive: " + path + " is written again; ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" rows that waited are in"), std::string::npos) << lines[1];
    EXPECT_EQ(times(path), span(Noon + 1, Noon + 55));  // every second, the open one at the end
    EXPECT_FALSE(r.failed());
    Archive a(path, Archive::Mode::Read);
    EXPECT_TRUE(a.check().ok());
}

TEST_F(ArchiveWriter, PastTheBoundTheOldestRowsAreDroppedAndALineSaysHowMany) {
    ArchiveRecorderOptions o = quick();
    o.waitingRows = 5;
    o.longestPauseSeconds = 1;
    ArchiveRecorder r(path, 1, clock, err.file, nullptr, o);
    std::string error;
    ASSERT_TRUE(r.start(error)) << error;
    polls(r, 3);  // rows :01 and :02
    {
        OtherWriter other(path);
        ASSERT_TRUE(other.holds());
        polls(r, 20);  // rows :03 to :22 wait, five at most
        EXPECT_EQ(r.rowsWaiting(), 5u);
    }
    // The next attempt, a second later, writes the newest five: :19 to :23.
    polls(r, 10);
    r.finish();
    const auto lines = err.lines();
    ASSERT_EQ(lines.size(), 3u) << err.text();
    EXPECT_EQ(lines[1], "archive: " + path +
                            ": 5 rows wait, the most that may; the oldest are dropped until it is "
                            "written again");
    EXPECT_NE(lines[2].find("; the oldest 16 rows were dropped (at most 5 wait)"),
              std::string::npos)
        << lines[2];
    std::vector<std::int64_t> want = {Noon + 1, Noon + 2};
    for (std::int64_t t : span(Noon + 19, Noon + 33))
        want.push_back(t);
    EXPECT_EQ(times(path), want);
    EXPECT_TRUE(r.failed());  // rows were lost
}

TEST_F(ArchiveWriter, AnArchiveThatCannotBeOpenedAtTheStartIsOffAndTriedAgainEveryMinute) {
    const std::string later = (folder.path() / "later" / "a.sqlite").string();
    ArchiveRecorder r(later, 1, clock, err.file, nullptr, quick());
    std::string error;
    ASSERT_TRUE(r.start(error)) << error;  // no reason to stop the recording
    ASSERT_EQ(err.lines().size(), 1u) << err.text();
    EXPECT_EQ(err.lines()[0], "archive: " + later + ": the folder " +
                                  (folder.path() / "later").string() +
                                  " does not exist; the archive is off and is tried again every "
                                  "minute, the recording goes on");
    EXPECT_FALSE(r.running());
    polls(r, 10);
    fs::create_directory(folder.path() / "later");
    polls(r, 49);  // 59 seconds after the start: not yet tried again
    EXPECT_FALSE(fs::exists(later));
    polls(r, 2);  // the minute is up
    EXPECT_TRUE(fs::exists(later));
    EXPECT_TRUE(r.running());
    r.finish();
    ASSERT_EQ(err.lines().size(), 2u) << err.text();
    EXPECT_EQ(err.lines()[1].rfind("archive: " + later + " is written again; 60 rows", 0), 0u)
        << err.lines()[1];
    EXPECT_EQ(times(later), span(Noon + 1, Noon + 61));  // the rows of the minute off too
    EXPECT_TRUE(r.failed());                             // it was off
}

TEST_F(ArchiveWriter, RowsThatCannotBeWrittenAtTheEndAreNamedAndCountAsAFailure) {
    ArchiveRecorder r(path, 1, clock, err.file, nullptr, quick());
    std::string error;
    ASSERT_TRUE(r.start(error)) << error;
    OtherWriter other(path);
    ASSERT_TRUE(other.holds());
    polls(r, 5);
    r.finish();
    const auto lines = err.lines();
    ASSERT_EQ(lines.size(), 2u) << err.text();
    EXPECT_EQ(lines[1], "archive: " + path +
                            ": 5 rows could not be written at the end (the database is locked "
                            "by another program)");
    EXPECT_TRUE(r.failed());
}

TEST_F(ArchiveWriter, ASecondRecorderOnOneArchiveIsRefusedNamingTheProcessThatHoldsIt) {
    ArchiveRecorder first(path, 1, clock, err.file, nullptr, quick());
    std::string error;
    ASSERT_TRUE(first.start(error)) << error;
    fs::create_symlink(path, folder.path() / "link.sqlite");
    for (const std::string& spelled : {path, (folder.path() / "link.sqlite").string()}) {
        ArchiveRecorder second(spelled, 1, clock, err.file, nullptr, quick());
        EXPECT_FALSE(second.start(error));
        EXPECT_EQ(error, "archive: " + spelled + " is in use by another program (process " +
                             std::to_string(::getpid()) + ")");
    }
    polls(first, 3);
    first.finish();
    EXPECT_FALSE(fs::exists(path + "-recorder"));  // the hold is given up with the file
    ArchiveRecorder third(path, 1, clock, err.file, nullptr, quick());
    EXPECT_TRUE(third.start(error)) << error;
    third.finish();
    // The file of a recorder that was killed holds no lock: the next one takes it over.
    test::writeFile(path + "-recorder", "     99999\n");
    ArchiveRecorder fourth(path, 1, clock, err.file, nullptr, quick());
    EXPECT_TRUE(fourth.start(error)) << error;
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
    EXPECT_EQ(test::readFile(path + "-recorder"), pid);
    EXPECT_EQ(err.text(), "");
}

TEST_F(ArchiveWriter, PathsThatCanNeverBeAnArchiveAreRefusedWithNothingMadeBesideThem) {
    ASSERT_EQ(::mkfifo("fifo.sqlite", 0644), 0);
    fs::create_directory("folder.sqlite");
    test::writeFile("notes.sqlite", "my notes\n");
    test::writeFile("NimbrelSettings.txt", "");
    fs::create_symlink("NimbrelSettings.txt", "settings-link.sqlite");
    const bool devNullJournal = fs::exists("/dev/null-journal");
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {"/dev/null", "archive: /dev/null is a device, not a plain file"},
        {"fifo.sqlite", "archive: fifo.sqlite is a FIFO, not a plain file"},
        {"folder.sqlite", "archive: folder.sqlite is a folder, not a file"},
        {"notes.sqlite", "archive: notes.sqlite: not an SQLite database"},
        {"settings-link.sqlite",
         "archive: settings-link.sqlite is NimbrelSettings.txt, a file the program reads; "
         "nothing was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ArchiveRecorder r(c.path, 1, clock, err.file, nullptr, quick());
        std::string error;
        EXPECT_FALSE(r.start(error, {"NimbrelSettings.txt"}));
        EXPECT_EQ(error, c.error);
        for (const char* beside : {"-journal", "-wal", "-shm", "-recorder"}) {
            if (c.path != "/dev/null" || !devNullJournal) {
                EXPECT_FALSE(fs::exists(c.path + beside)) << beside;
            }
        }
    }
    EXPECT_EQ(test::readFile("notes.sqlite"), "my notes\n");
    EXPECT_EQ(test::readFile("NimbrelSettings.txt"), "");
    EXPECT_EQ(err.text(), "");
}

TEST_F(ArchiveWriter, ALinkIntoAMissingFolderIsSaidAsTheFolderThatDoesNotExist) {
    fs::create_symlink("/nonexistent-nimbrel/a.sqlite", "link.sqlite");
    ArchiveRecorder r("link.sqlite", 1, clock, err.file, nullptr, quick());
    std::string error;
    ASSERT_TRUE(r.start(error)) << error;
    EXPECT_EQ(err.text(), "archive: link.sqlite: the folder /nonexistent-nimbrel does not exist; "
                          "the archive is off and is tried again every minute, the recording "
                          "goes on\n");
    r.finish();
}

}  // namespace
}  // namespace nimbrel
