// D-file lines per second of `nimbrel-tools record --simulate --archive A --archive-interval 1`
// at the unit's full rate (free run) while another connection holds the archive with BEGIN
// EXCLUSIVE for 25 seconds, and the archive's rows of those seconds afterwards. The seconds are
// counted by the D file's own time stamps (its last column), the first and the last second of
// the run left out as partial. Prints figures only.
#include "bench/build_folder.h"

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int RunSeconds = 50;
constexpr int LockFrom = 12;  // seconds into the run
constexpr int LockSeconds = 25;

using bench::buildDir;

pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// hh:mm:ss of a Unix second in local time.
std::string clockText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

long archiveRows(const std::string& path) {
    sqlite3* db = nullptr;
    long n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            db, "SELECT count(*) FROM archive",
            [](void* out, int, char** v, char**) {
                *static_cast<long*>(out) = v[0] ? std::atol(v[0]) : 0;
                return 0;
            },
            &n, nullptr);
    sqlite3_close(db);
    return n;
}

std::set<std::string> archiveSeconds(const std::string& path) {
    std::set<std::string> seconds;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return seconds;
    sqlite3_exec(
        db, "SELECT time FROM archive",
        [](void* out, int, char** v, char**) {
            // A row stands at the end of its second: the second it holds began one before.
            const std::time_t end = static_cast<std::time_t>(std::atoll(v[0]));
            static_cast<std::set<std::string>*>(out)->insert(clockText(end - 1));
            return 0;
        },
        &seconds, nullptr);
    sqlite3_close(db);
    return seconds;
}

}  // namespace

int main() {
    const auto dir = buildDir();
    char folderTemplate[] = "/tmp/nimbrel-archive-lock-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::string folder = folderTemplate;
    const std::string archive = folder + "/A.sqlite";
    const char* what =
        "archive lock (record --simulate --archive-interval 1, BEGIN EXCLUSIVE 25 s)";

    const pid_t pid = spawn({(dir / "nimbrel-tools").string(), "record", "--simulate", "--folder",
                             folder, "--seconds", std::to_string(RunSeconds), "--archive", archive,
                             "--archive-interval", "1"},
                            folder + "/out.txt", folder + "/err.txt");
    if (pid < 0) {
        std::printf("%s: not measured: the tool did not start\n", what);
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    // The archive is made with the recording's first rows.
    while (archiveRows(archive) <= 0 &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(LockFrom))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_until(started + std::chrono::seconds(LockFrom));

    sqlite3* other = nullptr;
    sqlite3_open(archive.c_str(), &other);
    const int rc = sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    const std::time_t lockStart = std::time(nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(LockSeconds));
    const std::time_t lockEnd = std::time(nullptr);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    if (rc != SQLITE_OK) std::printf("%s: BEGIN EXCLUSIVE failed (%d)\n", what, rc);

    int status = 0;
    waitpid(pid, &status, 0);
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    // The D file's lines by the second of their own stamps.
    std::string dFile;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("NimbrelLD ", 0) == 0) dFile = e.path().string();
    std::map<std::string, int> perSecond;
    std::vector<std::string> order;
    {
        std::ifstream in(dFile, std::ios::binary);
        std::string line;
        for (int n = 0; std::getline(in, line); ++n) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (n < 4 || line.rfind("Recording ended at ", 0) == 0) continue;
            const std::string stamp = line.substr(line.rfind('\t') + 1);
            if (!perSecond.count(stamp)) order.push_back(stamp);
            ++perSecond[stamp];
        }
    }
    if (order.size() < 3) {
        std::printf("%s: not measured: the D file has %zu seconds (exit status %d)\n%s", what,
                    order.size(), exitStatus, readAll(folder + "/err.txt").c_str());
        std::filesystem::remove_all(folder);
        return 0;
    }
    // The whole seconds of the lock (the first and last partly outside are left out).
    std::set<std::string> locked;
    for (std::time_t t = lockStart + 1; t < lockEnd; ++t)
        locked.insert(clockText(t));
    int minAll = INT_MAX, maxAll = 0, minLocked = INT_MAX, maxLocked = 0, lockedSeen = 0;
    std::string lockedCounts;
    for (size_t i = 1; i + 1 < order.size(); ++i) {
        const int n = perSecond[order[i]];
        minAll = std::min(minAll, n);
        maxAll = std::max(maxAll, n);
        if (locked.count(order[i])) {
            minLocked = std::min(minLocked, n);
            maxLocked = std::max(maxLocked, n);
            ++lockedSeen;
            lockedCounts += (lockedCounts.empty() ? "" : " ") + std::to_string(n);
        }
    }
    const std::set<std::string> rows = archiveSeconds(archive);
    int lockedRows = 0;
    for (const std::string& s : locked)
        if (rows.count(s)) ++lockedRows;
    int dSecondsMissing = 0;
    for (size_t i = 1; i + 1 < order.size(); ++i)
        if (!rows.count(order[i])) ++dSecondsMissing;

    std::printf("%s: D-file lines per second while locked: min %d, max %d over %d whole seconds "
                "(target 41-42)\n",
                what, minLocked, maxLocked, lockedSeen);
    std::printf("%s: per second while locked: %s\n", what, lockedCounts.c_str());
    std::printf("%s: D-file lines per second over the run: min %d, max %d over %zu whole seconds\n",
                what, minAll, maxAll, order.size() - 2);
    std::printf("%s: rows of the locked seconds in the archive afterwards: %d of %zu\n", what,
                lockedRows, locked.size());
    std::printf("%s: whole seconds of the D file without an archive row: %d; %ld rows in all; "
                "exit status %d\n",
                what, dSecondsMissing, archiveRows(archive), exitStatus);
    const std::string err = readAll(folder + "/err.txt");
    std::printf("%s: what record said:\n%s", what, err.c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
