// The hub under load on loopback, bounded: 200 stations (a load generator publishing a record
// and a state for each of 200 nodes once a second) plus two real `record --simulate` stations,
// for 60 s, into one hub (nimbrel-tools hub) and one PostgreSQL (a temporary cluster). The hub
// is killed (SIGKILL) at 20 s and started again at 30 s; PostgreSQL is restarted at 40 s.
// Afterwards every station's rows are counted and summed against what was published: every
// record stored once. Prints the figures, and the hub's CPU seconds per 1,000 records.
#include "service/mqtt_record.h"
#include "support/child_process.h"
#include "support/mqtt_broker.h"
#include "support/postgres_server.h"

#include <mosquitto.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace nimbrel;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int Stations = 200;

std::mutex seenMutex;
std::map<std::string, std::map<std::int64_t, ArchiveRow>> seen;
constexpr int Seconds = 60;

struct Sums {
    long count = 0;
    long long times = 0;
    double temperatures = 0;
};

std::string toolsPath() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
           "nimbrel-tools";
}

// The hub as a process of its own; its CPU time when it ends.
struct HubProcess {
    pid_t pid = -1;
    double cpu = 0;
    void start(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    void end(int signal) {
        if (pid <= 0) return;
        ::kill(pid, signal);
        int status = 0;
        rusage use{};
        ::wait4(pid, &status, 0, &use);
        cpu += static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
        pid = -1;
    }
};

}  // namespace

int main() {
    char folderTemplate[] = "/tmp/nimbrel-hub-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::filesystem::path folder = folderTemplate;
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    test::PostgresServer pg;
    test::Broker broker(folder);
    if (!pg.available() || !broker.available()) {
        std::printf("hub load: not measured: no PostgreSQL 15 or no mosquitto\n");
        return 0;
    }
    // The broker keeps every record of the hub's session while it is away.
    std::ofstream(folder / "mosquitto.conf", std::ios::app)
        << "max_queued_messages 0\nmax_inflight_messages 0\n";
    if (!broker.start()) return 1;
    const std::string url = pg.createDatabase("hubbench");
    const std::string tools = toolsPath();
    const int httpPort = test::freeLocalPort();
    const std::vector<std::string> hubArgs = {tools,       "hub",
                                              "--mqtt",    broker.address(),
                                              "--archive", url,
                                              "--http",    "127.0.0.1:" + std::to_string(httpPort),
                                              "--spool",   folder.string(),
                                              "--folder",  folder.string()};

    // What the simulated stations publish, as a subscriber of its own sees it.
    mosquitto_lib_init();
    mosquitto* watcher = mosquitto_new("bench-watcher", true, nullptr);
    mosquitto_message_callback_set(watcher, [](mosquitto*, void*, const mosquitto_message* m) {
        const std::string topic = m->topic;
        std::string error;
        auto row = parseRecordJson(
            std::string_view(static_cast<const char*>(m->payload), m->payloadlen), error);
        std::lock_guard<std::mutex> lock(seenMutex);
        if (row) seen[topic.substr(8, topic.find('/', 8) - 8)][row->time] = *row;
    });
    mosquitto_connect(watcher, "127.0.0.1", broker.port(), 30);
    mosquitto_subscribe(watcher, nullptr, "nimbrel/sim1/record", 1);
    mosquitto_subscribe(watcher, nullptr, "nimbrel/sim2/record", 1);
    mosquitto_loop_start(watcher);

    HubProcess hub;
    hub.start(hubArgs);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the hub's session is made

    std::vector<test::Child> sims;
    for (const char* node : {"sim1", "sim2"}) {
        std::filesystem::create_directories(folder / node);
        sims.push_back(test::Child::start(
            {tools, "record", "--simulate", "--seconds", std::to_string(Seconds), "--folder",
             (folder / node).string(), "--mqtt", broker.address(), "--mqtt-node", node,
             "--mqtt-interval", "1", "--mqtt-record-interval", "1"}));
    }

    // The load generator: a record (QoS 1) and a state (QoS 0) of each node every second.
    std::map<std::string, Sums> sent;
    mosquitto* gen = mosquitto_new("bench-generator", true, nullptr);
    mosquitto_max_inflight_messages_set(gen, 0);
    mosquitto_connect(gen, "127.0.0.1", broker.port(), 30);
    mosquitto_loop_start(gen);
    const auto begin = Steady::now();
    const std::int64_t firstSecond = std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
    bool killed = false, restarted = false, pgRestarted = false;
    for (int s = 0; s < Seconds; ++s) {
        std::this_thread::sleep_until(begin + std::chrono::seconds(s));
        if (s == 20 && !killed) {
            hub.end(SIGKILL);
            killed = true;
        }
        if (s == 30 && !restarted) {
            hub.start(hubArgs);
            restarted = true;
        }
        if (s == 40 && !pgRestarted) {
            pg.stop();
            pg.start();
            pgRestarted = true;
        }
        for (int n = 0; n < Stations; ++n) {
            const std::string node = "load" + std::to_string(n);
            ArchiveRow r;
            r.time = firstSecond + s;
            r.interval_s = 1;
            r.polls = 1;
            r.temperature_c = (n * 7 + s) % 40 - 10;
            r.humidity_pct = 50 + n % 30;
            r.pressure_mb = 1000 + s % 30;
            r.wind_kph = s % 12;
            r.wind_direction_deg = (n * 11 + s * 3) % 360;
            r.rain_flag = 0;
            r.source = "live";
            const std::string record = recordJson(r);
            const std::string state = "{\"time\":\"now\",\"temperature_c\":" +
                                      std::to_string(static_cast<int>(r.temperature_c)) + "}";
            const std::string rt = "nimbrel/" + node + "/record", st = "nimbrel/" + node + "/state";
            mosquitto_publish(gen, nullptr, rt.c_str(), static_cast<int>(record.size()),
                              record.data(), 1, false);
            mosquitto_publish(gen, nullptr, st.c_str(), static_cast<int>(state.size()),
                              state.data(), 0, false);
            Sums& sum = sent[node];
            ++sum.count;
            sum.times += r.time;
            sum.temperatures += r.temperature_c;
        }
    }
    for (test::Child& c : sims)
        c.wait();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    {
        std::lock_guard<std::mutex> lock(seenMutex);
        for (const auto& [node, rows] : seen) {
            Sums& sum = sent[node];
            for (const auto& [time, row] : rows) {
                ++sum.count;
                sum.times += time;
                sum.temperatures += row.temperature_c;
            }
        }
    }
    long expected = 0;
    for (const auto& [node, s] : sent)
        expected += s.count;

    // Until every record is in (a bound of two minutes), then the hub ends.
    auto stored = [&] {
        const std::string n = pg.queryText("hubbench", "SELECT count(*) FROM archive");
        return n.empty() ? 0L : std::stol(n);
    };
    const auto drainStart = Steady::now();
    while (stored() < expected && Steady::now() - drainStart < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double drain = std::chrono::duration<double>(Steady::now() - drainStart).count();
    hub.end(SIGTERM);

    // Every station: its count, distinct times and sums against what was published.
    int right = 0, wrong = 0;
    long rows = 0;
    for (const auto& [node, s] : sent) {
        const std::string got = pg.queryText(
            "hubbench", "SELECT count(*) || ' ' || count(DISTINCT time) || ' ' || "
                        "coalesce(sum(time), 0) || ' ' || coalesce(sum(temperature_c), 0) FROM "
                        "archive WHERE station = '" +
                            node + "'");
        char want[128];
        std::snprintf(want, sizeof want, "%ld %ld %lld %.15g", s.count, s.count, s.times,
                      s.temperatures);
        long c = 0, d = 0;
        long long t = 0;
        double temp = 0;
        std::sscanf(got.c_str(), "%ld %ld %lld %lf", &c, &d, &t, &temp);
        rows += c;
        if (c == s.count && d == s.count && t == s.times && std::fabs(temp - s.temperatures) < 1e-6)
            ++right;
        else {
            ++wrong;
            if (wrong <= 5)
                std::printf("hub load: %s: stored \"%s\", published %s\n", node.c_str(),
                            got.c_str(), want);
        }
    }
    std::printf("hub load: %d stations (%d generated, 2 record --simulate), %d s, hub killed at "
                "20 s and started at 30 s, PostgreSQL restarted at 40 s\n",
                right + wrong, Stations, Seconds);
    std::printf("hub load: %ld records published, %ld rows stored; %d stations stored every "
                "record once (count and checksum), %d not\n",
                expected, rows, right, wrong);
    std::printf("hub load: the backlog written %.1f s after the end of the load\n", drain);
    std::printf("hub load: hub CPU %.2f s in all, %.3f CPU-s per 1,000 records\n", hub.cpu,
                rows ? hub.cpu / static_cast<double>(rows) * 1000 : 0.0);
    mosquitto_loop_stop(gen, true);
    mosquitto_destroy(gen);
    mosquitto_disconnect(watcher);
    mosquitto_loop_stop(watcher, true);
    mosquitto_destroy(watcher);
    broker.kill();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return wrong == 0 ? 0 : 1;
}
