// Slow clients against the page while it records: `nimbrel-tools record --http` at free run on
// the streaming nimbrel-unit-sim over a pseudo-terminal; 2,000 connections from 127.0.0.2 that
// send a request head one line every 4 s (and connect again whenever they are dropped) for 30 s,
// while a client on 127.0.0.1 asks for /api/current every 100 ms on a new connection each time.
// Prints the client's answers and their delays before, during and after the slow connections,
// how long after their end 64 clients at once from 127.0.0.2 itself are all answered, and the D
// file's lines in each whole second of the recording. Loopback only.
#include "support/child_process.h"
#include "web_bench.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
using nimbrel::bench::connectFrom;
constexpr int SlowConnections = 2000;
constexpr double SlowSeconds = 30;
constexpr double LineEverySeconds = 4;
constexpr auto PollEvery = std::chrono::milliseconds(100);

double since(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

// One request on a new connection from `from`: the delay in seconds until the whole answer, or
// a negative number when none came within `limit` seconds.
double askOnce(int port, const char* from, double limit = 5) {
    const auto start = Steady::now();
    const int fd = connectFrom(port, from);
    if (fd < 0) return -1;
    const std::string request = "GET /api/current HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    std::string in;
    while (since(start) < limit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        if (nimbrel::bench::answerIn(in) == nimbrel::bench::Answer::Whole) {
            ::close(fd);
            return in.rfind("HTTP/1.1 200", 0) == 0 ? since(start) : -1;
        }
    }
    ::close(fd);
    return -1;
}

// The polling client: its answers by phase (0 before, 1 during, 2 after the slow connections).
struct Poller {
    Poller(int p, std::atomic<int>* ph, std::atomic<bool>* st) : port(p), phase(ph), stop(st) {}
    int port;
    std::atomic<int>* phase;
    std::atomic<bool>* stop;
    std::vector<double> delays[3];
    long failed[3] = {0, 0, 0};
    double lastFailureAfterEnd = -1;  // seconds after the slow connections ended
    Steady::time_point endOfSlow;
    std::mutex m;

    void run() {
        for (auto next = Steady::now(); !*stop; next += PollEvery) {
            std::this_thread::sleep_until(next);
            const int p = *phase;
            const double d = askOnce(port, "127.0.0.1", 5);
            std::lock_guard<std::mutex> lock(m);
            if (d < 0 || d > 1) {
                ++failed[p];
                if (p == 2) lastFailureAfterEnd = since(endOfSlow);
            }
            if (d >= 0) delays[p].push_back(d);
        }
    }
};

// The slow connections on one epoll thread: a line of a head every few seconds each, connected
// again a second after the server drops one. Counts the drops.
struct Slow {
    int port;
    Steady::time_point end;
    long opened = 0, dropped = 0;

    void run() {
        const int ep = ::epoll_create1(0);
        std::vector<int> fds(SlowConnections, -1);
        std::vector<Steady::time_point> nextLine(SlowConnections), reopen(SlowConnections);
        std::vector<bool> started(SlowConnections, false);
        auto open = [&](int i) {
            fds[i] = connectFrom(port, "127.0.0.2", false);
            if (fds[i] < 0) return;
            ++opened;
            epoll_event e{};
            e.events = EPOLLIN | EPOLLRDHUP;
            e.data.u32 = static_cast<uint32_t>(i);
            ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
            started[i] = false;
            nextLine[i] = Steady::now() + std::chrono::milliseconds(50);
        };
        for (int i = 0; i < SlowConnections; ++i)
            open(i);
        epoll_event ready[256];
        while (Steady::now() < end) {
            const int n = ::epoll_wait(ep, ready, 256, 20);
            for (int k = 0; k < n; ++k) {
                const int i = static_cast<int>(ready[k].data.u32);
                char buf[4096];
                if (fds[i] >= 0 && ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT) <= 0) {
                    ::close(fds[i]);
                    fds[i] = -1;
                    ++dropped;
                    reopen[i] = Steady::now() + std::chrono::seconds(1);
                }
            }
            const auto now = Steady::now();
            for (int i = 0; i < SlowConnections; ++i) {
                if (fds[i] < 0) {
                    if (now >= reopen[i]) open(i);
                    continue;
                }
                if (now < nextLine[i]) continue;
                const std::string text = started[i] ? "X-Slow-" + std::to_string(i) + ": a\r\n"
                                                    : "GET /api/current HTTP/1.1\r\n";
                started[i] = true;
                (void)::send(fds[i], text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                nextLine[i] = now + std::chrono::duration_cast<Steady::duration>(
                                        std::chrono::duration<double>(LineEverySeconds));
            }
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
        ::close(ep);
    }
};

void printDelays(const char* phase, std::vector<double> d, long failed) {
    std::sort(d.begin(), d.end());
    std::printf("web slow clients, /api/current every 100 ms from 127.0.0.1 %s: %zu answered, %ld "
                "late or unanswered (over 1 s); delay median %.1f ms, 99th percentile %.1f ms, "
                "worst %.1f ms\n",
                phase, d.size(), failed, d.empty() ? 0 : 1000 * d[d.size() / 2],
                d.empty() ? 0 : 1000 * d[d.size() * 99 / 100], d.empty() ? 0 : 1000 * d.back());
}

}  // namespace

int main() {
    std::string tools, sim;
    if (!nimbrel::bench::programsBuilt("web slow clients", tools, sim)) return 0;
    // Room for 2,000 sockets and more.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 16384);
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < SlowConnections + 200) {
        std::printf("web slow clients: not measured: only %lu open files allowed\n",
                    static_cast<unsigned long>(files.rlim_cur));
        return 0;
    }
    nimbrel::bench::ServingRecorder served;
    if (!nimbrel::bench::startServingRecorder(served, "web slow clients", tools, sim,
                                              "/tmp/nimbrel-web-slow-XXXXXX"))
        return 1;
    const std::filesystem::path& folder = served.folder;
    nimbrel::test::Child& record = served.record;
    const int port = served.port;
    for (int i = 0; i < 100 && askOnce(port, nullptr) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::atomic<int> phase{0};
    std::atomic<bool> stop{false};
    Poller poller(port, &phase, &stop);
    const std::string clockBefore = nimbrel::bench::clockNow();
    std::thread polling([&] { poller.run(); });
    std::this_thread::sleep_for(std::chrono::seconds(10));

    const double cpu0 = nimbrel::bench::cpuSeconds(record.pid);
    const auto slowStart = Steady::now();
    const std::string clockSlow = nimbrel::bench::clockNow();
    Slow slow{.port = port,
              .end = slowStart + std::chrono::duration_cast<Steady::duration>(
                                     std::chrono::duration<double>(SlowSeconds))};
    phase = 1;
    std::thread slowing([&] { slow.run(); });
    slowing.join();
    const double slowWall = since(slowStart);
    const std::string clockAfter = nimbrel::bench::clockNow();
    const double cpu1 = nimbrel::bench::cpuSeconds(record.pid);
    {
        std::lock_guard<std::mutex> lock(poller.m);
        poller.endOfSlow = Steady::now();
        phase = 2;
    }
    // The slow connections' own address: 64 clients at once, until every one is answered.
    const auto ended = Steady::now();
    double allBack = -1;
    while (since(ended) < 30 && allBack < 0) {
        std::vector<double> got(64, -1);
        std::vector<std::thread> burst;
        for (int i = 0; i < 64; ++i)
            burst.emplace_back([&, i] { got[i] = askOnce(port, "127.0.0.2", 2); });
        for (auto& t : burst)
            t.join();
        if (std::all_of(got.begin(), got.end(), [](double d) { return d >= 0 && d <= 1; }))
            allBack = since(ended);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    stop = true;
    polling.join();
    ::kill(record.pid, SIGTERM);
    std::string out, err;
    record.finish(out, err);

    std::printf("web slow clients: %d connections from 127.0.0.2, a head line every %.0f s each, "
                "for %.1f s: %ld connections opened, %ld dropped by the server\n",
                SlowConnections, LineEverySeconds, slowWall, slow.opened, slow.dropped);
    printDelays("before", poller.delays[0], poller.failed[0]);
    printDelays("during", poller.delays[1], poller.failed[1]);
    printDelays("after", poller.delays[2], poller.failed[2]);
    std::printf("web slow clients, after their end: 64 clients at once from 127.0.0.2 all answered "
                "within 1 s %.2f s after it; the last late answer from 127.0.0.1 %.2f s after it "
                "(target: full service within 5 s)\n",
                allBack, poller.lastFailureAfterEnd < 0 ? 0.0 : poller.lastFailureAfterEnd);
    std::printf("web slow clients, recorder: %.4f cpu-s/s during the slow connections\n",
                (cpu1 - cpu0) / slowWall);
    struct Part {
        const char* name;
        nimbrel::bench::DFileFigures d;
    } parts[] = {
        {"the whole recording", nimbrel::bench::dFileFigures(folder)},
        {"before the slow connections",
         nimbrel::bench::dFileFigures(folder, clockBefore, clockSlow)},
        {"during them", nimbrel::bench::dFileFigures(folder, clockSlow, clockAfter)},
    };
    for (const Part& p : parts)
        std::printf("web slow clients, D file, %s: %zu whole seconds, %d to %d lines a second, %d "
                    "seconds outside 41-42, %d gaps (target: 41-42 every second, no gap)\n",
                    p.name, p.d.seconds, p.d.least, p.d.most, p.d.outside, p.d.gaps);
    std::filesystem::remove_all(folder);
    return 0;
}
