#pragma once
// What the web benchmarks share: the build folder, the recorder serving the page, connections
// from a chosen loopback address, a recorder's CPU seconds, and the D file's lines in each whole
// second of its clock.
#include "bench/build_folder.h"
#include "support/child_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace nimbrel::bench {

using ::bench::buildDir;

// The two programs a web benchmark runs, from the build folder (this one unless given): false, said
// as "NAME: not measured: the programs are not built", when either is not built.
inline bool programsBuilt(const char* name, std::string& tools, std::string& sim,
                          const std::filesystem::path& build = buildDir()) {
    tools = (build / "nimbrel-tools").string();
    sim = (build / "nimbrel-unit-sim").string();
    if (::access(tools.c_str(), X_OK) != 0 || ::access(sim.c_str(), X_OK) != 0) {
        std::printf("%s: not measured: the programs are not built\n", name);
        return false;
    }
    return true;
}

// `nimbrel-tools record --http 0` at free run on the streaming nimbrel-unit-sim over a
// pseudo-terminal, recording into a new folder made from `folderTemplate` (its port, on
// 127.0.0.1, from what it says on standard error).
struct ServingRecorder {
    std::filesystem::path folder;
    nimbrel::test::Child unit, record;
    int port = 0;
};

// Starts `r`; false when no folder can be made or the recorder does not serve (said as "NAME:
// not measured: the recorder did not serve: ...").
inline bool startServingRecorder(ServingRecorder& r, const char* name, const std::string& tools,
                                 const std::string& sim, std::string folderTemplate) {
    if (!mkdtemp(folderTemplate.data())) return false;
    r.folder = folderTemplate;
    r.unit = nimbrel::test::Child::start({sim, "--seed", "3"});
    const std::string pty = r.unit.readLine();
    r.record = nimbrel::test::Child::start(
        {tools, "record", "--com2", pty, "--folder", r.folder.string(), "--http", "0"});
    if (!r.record.errorShows("no archive)\n", 30)) {
        std::printf("%s: not measured: the recorder did not serve: %s\n", name,
                    r.record.errSoFar.c_str());
        return false;
    }
    const size_t at = r.record.errSoFar.find("127.0.0.1:") + 10;
    r.port = std::stoi(r.record.errSoFar.substr(at));
    return true;
}

// A socket connected (or, with `wait` false, connecting) to 127.0.0.1:PORT from the loopback
// address `from` (127.0.0.1 when empty); -1 when it cannot be had.
inline int connectFrom(int port, const char* from = nullptr, bool wait = true) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    if (from) {
        sockaddr_in b{};
        b.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &b.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
        (wait || errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// How much of an HTTP answer `in` holds: a part so far, the whole (its head and the body its
// Content-Length gives), or a head with no Content-Length.
enum class Answer { Partial, Whole, Unsized };

inline Answer answerIn(const std::string& in) {
    const size_t head = in.find("\r\n\r\n");
    if (head == std::string::npos) return Answer::Partial;
    const size_t cl = in.find("Content-Length: ");
    if (cl == std::string::npos || cl > head) return Answer::Unsized;
    return in.size() >= head + 4 + std::stoul(in.substr(cl + 16)) ? Answer::Whole : Answer::Partial;
}

inline double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Lines of the D file per whole second of the recording's clock, hh:mm:ss as the key.
inline std::map<std::string, int> linesPerSecond(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::map<std::string, int> per;
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        if (n < 4 || line.rfind("Recording", 0) == 0) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 8) ++per[line.substr(line.size() - 8)];
    }
    return per;
}

// The local clock's hh:mm:ss now, as the D file stamps its lines.
inline std::string clockNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

struct DFileFigures {
    std::size_t seconds = 0;
    int least = 0, most = 0, outside = 0, gaps = 0;
};

// The whole seconds of the recording (its first and last cut): the fewest and most lines, the
// seconds outside 41-42 and the seconds without a line.
// With `from`..`to` given (hh:mm:ss of the recording's clock, to excluded), those seconds only.
inline DFileFigures dFileFigures(const std::filesystem::path& folder, const std::string& from = "",
                                 const std::string& to = "") {
    std::string ld;
    for (auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("NimbrelLD ", 0) == 0) ld = e.path().string();
    auto per = linesPerSecond(ld);
    if (per.size() > 2) {
        per.erase(per.begin());
        per.erase(std::prev(per.end()));
    }
    if (!from.empty())
        for (auto it = per.begin(); it != per.end();)
            it = it->first < from || it->first >= to ? per.erase(it) : std::next(it);
    DFileFigures f;
    f.seconds = per.size();
    f.least = INT_MAX;
    for (const auto& [second, n] : per) {
        f.least = std::min(f.least, n);
        f.most = std::max(f.most, n);
        if (n < 41 || n > 42) ++f.outside;
    }
    if (f.least == INT_MAX) f.least = 0;
    auto secondsOf = [](const std::string& t) {
        return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
               std::stoi(t.substr(6, 2));
    };
    for (auto it = per.begin(); it != per.end() && std::next(it) != per.end(); ++it)
        if (secondsOf(std::next(it)->first) - secondsOf(it->first) != 1) ++f.gaps;
    return f;
}

}  // namespace nimbrel::bench
