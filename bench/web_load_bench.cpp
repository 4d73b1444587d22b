// The web page under load while it records: `nimbrel-tools record --http` at free run on the
// streaming nimbrel-unit-sim over a pseudo-terminal, with 200 clients on /events and 500
// requests a second to /api/current (10 keep-alive connections, 50 a second each) for 30 s, all
// on 127.0.0.1. Prints what each client got, the answers and their delays, the recorder's CPU
// seconds per wall second (and with no client, before the load), and the D file's lines in each
// whole second of the recording. The /events clients come from eight loopback addresses, as
// many browsers would: one address may hold only so many connections.
// Then a year of history being answered: the recorder again, on an archive of a year of
// one-minute rows (525,600), with /api/current asked 250 times a second (5 keep-alive
// connections) for 10 s with no other client, then for 10 s while one client reads the year as
// its chart, then its every row, page after page of 5,000, over and over; prints the delays of
// both.
//   web_load_bench [BUILD]   the programs of another build folder (a figure from before)
#include "support/child_process.h"
#include "web_bench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int EventClients = 200;
constexpr int RequestConnections = 10;
// This gives a period of 1,000,000 / 50 = 20,000 microseconds, so an Asker sends every 20 ms while
// answers keep up. It has one request outstanding at a time.
constexpr int RequestsPerConnectionPerSecond = 50;
constexpr double LoadSeconds = 30;

using nimbrel::bench::cpuSeconds;

// The connect and the socket are blocking: the readers below wait in recv() for their data and
// take 0 or less as the connection's end. -1 means no connection.
int connectTo(int port, const char* from = nullptr) {
    return nimbrel::bench::connectFrom(port, from);
}

// One keep-alive connection asking for /api/current at its pace; the answers' delays in ms.
struct Asker {
    // Each Asker is run by one thread, and its counts and delays are read only after run() has
    // returned, so nothing here is locked.
    int port;
    Steady::time_point end;
    long ok = 0, failed = 0, reconnects = 0;
    std::vector<double> delays{};

    void run() {
        int fd = connectTo(port);
        const std::string request = "GET /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const auto every = std::chrono::microseconds(1000000 / RequestsPerConnectionPerSecond);
        std::string in;
        // The schedule is absolute. After an answer that took 50 ms, the requests due at 20 and 40
        // ms go out at once, one after the other, and the pace is then regained. The loop tests
        // the due time, not the clock, so a request due before `end` is still sent when it is
        // late.
        for (auto next = Steady::now(); next < end; next += every) {
            std::this_thread::sleep_until(next);
            if (fd < 0) {
                fd = connectTo(port);
                // This counts attempts, so one that fails adds to both `reconnects` and `failed`,
                // and uses up this turn of the schedule.
                ++reconnects;
                if (fd < 0) {
                    ++failed;
                    continue;
                }
            }
            const auto sent = Steady::now();
            // MSG_NOSIGNAL turns a connection closed by the recorder into an error return; without
            // it SIGPIPE would end the whole benchmark. A partly sent request also counts as
            // failed, since the connection could not carry another request after it.
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size())) {
                ::close(fd);
                fd = -1;
                ++failed;
                continue;
            }
            in.clear();
            bool whole = false;
            while (!whole) {
                char buf[4096];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                in.append(buf, static_cast<size_t>(n));
                const nimbrel::bench::Answer got = nimbrel::bench::answerIn(in);
                // Without a Content-Length the end of the answer cannot be told on a connection
                // that stays open, and another recv() could block for good.
                if (got == nimbrel::bench::Answer::Unsized) break;
                whole = got == nimbrel::bench::Answer::Whole;
            }
            // A complete 200 answer is not enough: it must also report the link as up. That is
            // what lets the warm-up probes use `ok` to tell that the recorder is hearing the unit.
            if (whole && in.rfind("HTTP/1.1 200", 0) == 0 &&
                in.find("\"link\":\"up\"") != std::string::npos) {
                ++ok;
                // The delay runs from just before send() to the checked answer. Time spent
                // reconnecting or catching up with the schedule is not in it.
                delays.push_back(
                    std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
            } else {
                // The connection is dropped after any bad answer, as unread bytes of it could
                // otherwise be taken for the start of the next one.
                ++failed;
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) ::close(fd);
    }
};

// The /events clients on one epoll thread: the state events each one got.
struct Listeners {
    int port;
    Steady::time_point end;
    // Both vectors are indexed by client number, are written by the listening thread alone, and
    // are read by main() after the join.
    std::vector<long> events = std::vector<long>(EventClients, 0);
    std::vector<bool> closed = std::vector<bool>(EventClients, false);
    int connected = 0;

    void run() {
        const int ep = ::epoll_create1(0);
        std::vector<int> fds(EventClients, -1);
        std::vector<std::string> tails(EventClients);
        const std::string request =
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        for (int i = 0; i < EventClients; ++i) {
            const std::string from = "127.0.1." + std::to_string(1 + i % 8);
            fds[i] = connectTo(port, from.c_str());
            if (fds[i] < 0) {
                // A client that never connected is marked closed too, so main()'s count of closed
                // clients includes it, and its event count stays 0.
                closed[i] = true;
                continue;
            }
            ++connected;
            (void)::send(fds[i], request.data(), request.size(), MSG_NOSIGNAL);
            epoll_event e{};
            e.events = EPOLLIN;
            // The event carries the client's number instead of its descriptor, because that number
            // finds the descriptor, the tail and the counts. Registering after the send loses
            // nothing: epoll is level-triggered here and reports data that has already arrived.
            e.data.u32 = static_cast<uint32_t>(i);
            ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
        }
        const std::string mark = "event: state\n";
        epoll_event ready[64];
        while (Steady::now() < end) {
            // The 100 ms timeout lets the loop notice `end` when no client has data. Clients
            // beyond the 64 reported at once stay ready and come up in a later wait.
            const int n = ::epoll_wait(ep, ready, 64, 100);
            for (int k = 0; k < n; ++k) {
                const int i = static_cast<int>(ready[k].data.u32);
                char buf[16384];
                // One read per report is enough, since whatever does not fit the buffer makes the
                // socket ready again at the next wait.
                const ssize_t got = ::recv(fds[i], buf, sizeof buf, 0);
                if (got <= 0) {
                    // The descriptor leaves the epoll set here because a socket at its end stays
                    // readable and would be reported at every wait. It is closed with the others
                    // after the loop.
                    closed[i] = true;
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, fds[i], nullptr);
                    continue;
                }
                std::string text = tails[i] + std::string(buf, static_cast<size_t>(got));
                for (size_t at = text.find(mark); at != std::string::npos;
                     at = text.find(mark, at + 1))
                    ++events[i];
                // A mark may be split between two reads. From text longer than the 13-character
                // mark the last 12 characters are kept: if one read ends in "event: st" and the
                // next begins with "ate\n", the joined text holds the mark and it is counted then.
                tails[i] =
                    text.size() > mark.size() ? text.substr(text.size() - mark.size() + 1) : text;
            }
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
        ::close(ep);
    }
};

// One client reading a year as the page's year chart asks for it (6-hour steps), then its every
// row, page after page by the answers' `next` links, over and over until `end`.
struct YearReader {
    int port;
    Steady::time_point end;
    long charts = 0, years = 0, pages = 0, failed = 0;
    double yearSeconds = 0;  // the last whole year's rows

    void run() {
        const std::string first =
            "/api/history?from=2004-12-31T00%3A00%3A00Z&to=2006-01-01T00%3A00%3A00Z&limit=5000";
        // `path` doubles as the reader's state: equal to `chart` it is the chart's turn, otherwise
        // a page of rows. The cycle is the chart, `first`, each `next` link in turn, then the
        // chart again.
        const std::string chart = first + "&step=21600";
        std::string path = chart, in;
        auto yearStart = Steady::now();
        while (Steady::now() < end) {
            const int fd = connectTo(port);
            if (fd < 0) {
                ++failed;
                continue;
            }
            const std::string request =
                "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            in.clear();
            char buf[65536];
            // The request asks for Connection: close, so the answer ends where the recorder closes
            // and no length need be parsed. `end` is tested only between requests, so one already
            // begun is read to its finish.
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                in.append(buf, static_cast<size_t>(n));
            ::close(fd);
            const size_t body = in.find("\r\n\r\n");
            if (in.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos) {
                ++failed;
                // After a failed answer the reader starts over from the chart, and the year it was
                // in is not counted in `years`.
                path = chart;
                continue;
            }
            if (path == chart) {
                ++charts;
                path = first;
                // The clock restarts after the chart is answered, so `yearSeconds` covers the
                // pages of rows only.
                yearStart = Steady::now();
                continue;
            }
            ++pages;
            const size_t next = in.rfind("\"next\":\"");
            // The link must lie in the body, not the head. It starts 8 characters on, past the key
            // and its opening quote, and is used as the next request's path just as it stands.
            if (next != std::string::npos && next > body) {
                const size_t start = next + 8;
                path = in.substr(start, in.find('"', start) - start);
                continue;
            }
            // A page without a `next` link is the year's last. At 5,000 rows a page, 525,600 rows
            // need 106 pages, the last one partly filled.
            ++years;
            yearSeconds = std::chrono::duration<double>(Steady::now() - yearStart).count();
            path = chart;
        }
    }
};

// The delays are taken by value because they are sorted here. Of 2,500 delays the median is the
// one at index 1,250 and the 99th percentile the one at index 2,475; with none, zeros are printed.
void printDelays(const char* what, std::vector<double> d, long ok, long failed) {
    std::sort(d.begin(), d.end());
    std::printf("web load, a year of history, /api/current %s: %ld answered, %ld failed; delay "
                "median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
                what, ok, failed, d.empty() ? 0 : d[d.size() / 2],
                d.empty() ? 0 : d[d.size() * 99 / 100], d.empty() ? 0 : d.back());
}

// The recorder on a copy of a year's archive (made by bench_files); /api/current's delays with
// no other client and while the year is read.
void yearOfHistory(const std::filesystem::path& build, const std::filesystem::path& folder) {
    const std::string tools = (build / "nimbrel-tools").string();
    const std::string sim = (build / "nimbrel-unit-sim").string();
    // bench_files comes from this benchmark's own build folder even when `build` names another, so
    // the programs being compared are given an archive made by the same generator.
    const std::string files = (nimbrel::bench::buildDir() / "bench" / "bench_files").string();
    const std::filesystem::path year = folder / "year";
    std::string out, err;
    auto make = nimbrel::test::Child::start({files, "year", year.string()});
    if (make.finish(out, err) != 0 || !std::filesystem::exists(year / "year.sqlite")) {
        std::printf("web load, a year of history: not measured: no archive: %s\n", err.c_str());
        return;
    }
    const std::filesystem::path recorded = folder / "recorded";
    std::filesystem::create_directories(recorded);
    auto unit = nimbrel::test::Child::start({sim, "--seed", "3"});
    // The unit's first line names its pseudo-terminal, which the recorder needs as its port, so
    // the unit has to be started and read first.
    const std::string pty = unit.readLine();
    auto record =
        nimbrel::test::Child::start({tools, "record", "--com2", pty, "--folder", recorded.string(),
                                     "--archive", (year / "year.sqlite").string(), "--http", "0"});
    if (!record.errorShows("page is at http://127.0.0.1:", 30)) {
        std::printf("web load, a year of history: not measured: the recorder did not serve: %s\n",
                    record.errSoFar.c_str());
        return;
    }
    // The searched text is 28 characters long and the port follows it directly; stoi() stops at
    // the first character that is not a digit.
    const size_t at = record.errSoFar.find("page is at http://127.0.0.1:") + 28;
    const int port = std::stoi(record.errSoFar.substr(at));
    for (int i = 0; i < 100; ++i) {
        // With `end` one 20 ms period away, a probe sends at most one request. Up to 100 probes
        // are made, 100 ms apart, and the measurement goes ahead after the last whether or not one
        // succeeded.
        Asker probe{.port = port, .end = Steady::now() + std::chrono::milliseconds(20)};
        probe.run();
        if (probe.ok) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto askFor = [port](double seconds, YearReader* reader) {
        const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                             std::chrono::duration<double>(seconds));
        // The vector is filled before any thread starts and never resized, as each thread holds a
        // reference to its element. The reader shares the same `end`, and all threads are joined
        // before the results are returned.
        std::vector<Asker> askers(5, Asker{.port = port, .end = end});
        std::vector<std::thread> asking;
        for (Asker& a : askers)
            asking.emplace_back([&a] { a.run(); });
        std::thread reading;
        if (reader) {
            reader->port = port;
            reader->end = end;
            reading = std::thread([reader] { reader->run(); });
        }
        for (auto& t : asking)
            t.join();
        if (reading.joinable()) reading.join();
        return askers;
    };
    auto figures = [](const std::vector<Asker>& askers, const char* what) {
        std::vector<double> delays;
        long ok = 0, failed = 0;
        for (const Asker& a : askers) {
            delays.insert(delays.end(), a.delays.begin(), a.delays.end());
            ok += a.ok;
            failed += a.failed;
        }
        printDelays(what, delays, ok, failed);
    };
    // Both runs use the same recorder and archive, the quiet one first, so the difference between
    // their delays comes from the year being read.
    const auto quiet = askFor(10, nullptr);
    YearReader reader{};
    const auto loaded = askFor(10, &reader);
    ::kill(record.pid, SIGTERM);
    record.finish(out, err);
    figures(quiet, "with no other client");
    figures(loaded, "while the year is read (its chart, then every row)");
    std::printf("web load, a year of history answered meanwhile: %ld year charts, %ld pages of "
                "5,000 rows (%ld whole years, the last in %.2f s), %ld failed\n",
                reader.charts, reader.pages, reader.years, reader.yearSeconds, reader.failed);
}

}  // namespace

int main(int argc, char** argv) {
    const auto build = argc > 1 ? std::filesystem::path(argv[1]) : nimbrel::bench::buildDir();
    std::string tools, sim;
    // Programs that are not built end the benchmark with 0 once that has been printed; a recorder
    // that cannot be started ends it with 1.
    if (!nimbrel::bench::programsBuilt("web load", tools, sim, build)) return 0;
    nimbrel::bench::ServingRecorder served;
    if (!nimbrel::bench::startServingRecorder(served, "web load", tools, sim,
                                              "/tmp/nimbrel-web-bench-XXXXXX"))
        return 1;
    const std::filesystem::path& folder = served.folder;
    nimbrel::test::Child& record = served.record;
    const int port = served.port;
    // Warm: the first polls are in.
    for (int i = 0; i < 100; ++i) {
        Asker probe{.port = port, .end = Steady::now() + std::chrono::milliseconds(20)};
        probe.run();
        if (probe.ok) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // The recorder with the page served to no one, for comparison.
    const double idle0 = cpuSeconds(record.pid);
    // The idle CPU share is the CPU seconds used divided by the time measured, not by the nominal
    // 10 s, as the sleep may run over.
    const auto idleStart = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double idleCpu = cpuSeconds(record.pid) - idle0;
    const double idleWall = std::chrono::duration<double>(Steady::now() - idleStart).count();

    const auto start = Steady::now();
    const auto end = start + std::chrono::duration_cast<Steady::duration>(
                                 std::chrono::duration<double>(LoadSeconds));
    const double cpu0 = cpuSeconds(record.pid);
    Listeners listeners{port, end};
    std::vector<Asker> askers(RequestConnections, Asker{.port = port, .end = end});
    std::thread listening([&] { listeners.run(); });
    std::vector<std::thread> asking;
    for (Asker& a : askers)
        asking.emplace_back([&a] { a.run(); });
    for (auto& t : asking)
        t.join();
    listening.join();
    // The CPU time is read before the SIGTERM below because it comes from the process's entry in
    // /proc. The wall time likewise includes the wait for every client to finish, matching the CPU
    // time it divides.
    const double cpu1 = cpuSeconds(record.pid);
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    ::kill(record.pid, SIGTERM);
    std::string out, err;
    record.finish(out, err);

    long ok = 0, failed = 0, reconnects = 0;
    std::vector<double> delays;
    for (const Asker& a : askers) {
        ok += a.ok;
        failed += a.failed;
        reconnects += a.reconnects;
        delays.insert(delays.end(), a.delays.begin(), a.delays.end());
    }
    std::sort(delays.begin(), delays.end());
    const long least = *std::min_element(listeners.events.begin(), listeners.events.end());
    const long most = *std::max_element(listeners.events.begin(), listeners.events.end());
    const long dropped = std::count(listeners.closed.begin(), listeners.closed.end(), true);
    // The bound printed last allows two state events a second and one more: 30.0 s gives 61.
    std::printf("web load, %d /events clients: %d connected, %ld closed early, %ld to %ld state "
                "events each in %.1f s (at most %.0f)\n",
                EventClients, listeners.connected, dropped, least, most, wall, 2 * wall + 1);
    std::printf("web load, /api/current: %ld answered, %ld failed, %ld reconnections (%.1f a "
                "second); delay median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
                ok, failed, reconnects, static_cast<double>(ok) / wall,
                delays.empty() ? 0 : delays[delays.size() / 2],
                delays.empty() ? 0 : delays[delays.size() * 99 / 100],
                delays.empty() ? 0 : delays.back());
    std::printf("web load, recorder at free run serving the page: %.4f cpu-s/s over %.1f s "
                "under the load, %.4f cpu-s/s over %.1f s with no client\n",
                (cpu1 - cpu0) / wall, wall, idleCpu / idleWall, idleWall);

    // The recorder has been waited for by now, so the file no longer grows. No time range is
    // given, so the figures cover the warm-up and the idle stretch as well as the load.
    const nimbrel::bench::DFileFigures d = nimbrel::bench::dFileFigures(folder);
    std::printf("web load, D file: %zu whole seconds, %d to %d lines a second, %d seconds outside "
                "41-42, %d gaps (target: 41-42 every second, no gap)\n",
                d.seconds, d.least, d.most, d.outside, d.gaps);
    // This runs after the first recorder has ended, so the two do not compete for the processor.
    // It works inside the same folder, which is why the folder is removed only afterwards.
    yearOfHistory(build, folder);
    std::filesystem::remove_all(folder);
    return 0;
}
