// What the station's services cost the poll's thread: the simulated unit polled through the
// poll pipeline with every service on (the archive, MQTT every poll to a local mosquitto, the
// web page, Weather Underground and CWOP to loopback stand-ins), timed from the first
// listener's polled() to the last listener's sampled() of each poll: the display listeners,
// the poll's Sample and every service's hand-over. Median and worst, beside the same without
// services. Prints figures only.
#include "platform/clock.h"
#include "service/station.h"
#include "service/wu_upload.h"
#include "station/poller.h"
#include "support/fake_clock.h"
#include "support/mqtt_broker.h"
#include "support/simulated_polls.h"
#include "support/upload_standins.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

using namespace nimbrel;

namespace {

using Steady = std::chrono::steady_clock;

// The first listener notes when a poll reaches the listeners, the last when it has left them.
class First : public PollListener {
  public:
    void polled(const LiveDisplay&, const LocalTime&) override { at = Steady::now(); }
    Steady::time_point at;
};
class Last : public PollListener {
  public:
    explicit Last(const First& first) : first_(first) {}
    void polled(const LiveDisplay&, const LocalTime&) override {}
    void sampled(std::shared_ptr<const Sample>) override {
        micros.push_back(
            std::chrono::duration<double, std::micro>(Steady::now() - first_.at).count());
    }
    std::vector<double> micros;

  private:
    const First& first_;
};

// Polls `polls` times a frame apart (the fake clock a second a poll); the listeners' time of
// each poll from the 16th frame on.
std::vector<double> run(FakeClock& clock, Station* station, int polls) {
    test::SimulatedLine line(clock);
    LinkState link;
    link.setPortBase(Com1Base);
    StationData data;
    Calibration calibration;
    GraphTable graph;
    LiveDisplay display;
    Poller poller(PollContext{line, clock, link, data, calibration, graph, display, {}, {}, {}});
    First first;
    Last last(first);
    poller.addListener(&first);
    if (station) station->attach(poller);
    poller.addListener(&last, Poller::From::RingsFilled);
    for (int i = 0; i < polls; ++i) {
        poller.poll(true);
        clock.advance(1 - 0.048);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    poller.stopped();
    if (station) station->stop();
    return last.micros;
}

void print(const char* what, std::vector<double> t) {
    if (t.empty()) {
        std::printf("%s: no polls\n", what);
        return;
    }
    std::sort(t.begin(), t.end());
    const size_t n = t.size();
    const double median = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    std::printf("%s: median %.1f us, worst %.1f us per poll of %zu\n", what, median, t.back(), n);
}

}  // namespace

int main() {
    char folderTemplate[] = "/tmp/nimbrel-station-poll-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::filesystem::path folder = folderTemplate;
    constexpr int Polls = 600;
    FakeClock clock;
    clock.setUtc(std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count());
    print("poll-thread time, no services", run(clock, nullptr, Polls));
    test::Broker broker(folder);
    const bool mqtt = broker.available() && broker.start();
    test::HttpStandIn wu;
    wu.setAnswer(200, "success\n");
    test::AprsStandIn cwop;
    ::setenv(WuKeyVariable, "bench-key", 1);
    for (const bool web : {true, false}) {
        std::vector<std::string> options = {"--archive",
                                            (folder / (web ? "a.sqlite" : "b.sqlite")).string(),
                                            "--archive-interval",
                                            "60",
                                            "--wu-station",
                                            "KBENCH1",
                                            "--wu-url",
                                            wu.url(),
                                            "--wu-interval",
                                            "5",
                                            "--cwop",
                                            "CW0001",
                                            "--cwop-position",
                                            "42.34,-71.47",
                                            "--cwop-server",
                                            cwop.address()};
        if (web) {
            options.emplace_back("--http");
            options.emplace_back(std::to_string(test::freeLocalPort()));
        }
        if (mqtt) {
            for (const char* o : {"--mqtt-interval", "0", "--mqtt-node", "bench", "--mqtt"})
                options.emplace_back(o);
            options.emplace_back(broker.address());
        }
        Station station;
        station.takeOptions(options);
        station.check();
        std::string error;
        if (!station.start(clock, stderr, folder.string(), error))
            std::printf("station: %s\n", error.c_str());
        // MQTT connected (its first connection is on its worker) before the polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(mqtt ? 500 : 0));
        std::string what = std::string("poll-thread time, ") +
                           (web ? "every service on" : "every service but the web page") + " (" +
                           (mqtt ? "MQTT every poll" : "no mosquitto: no MQTT") +
                           ", archive, WU, CWOP" + (web ? ", web" : "") + ")";
        print(what.c_str(), run(clock, &station, Polls));
    }
    ::unsetenv(WuKeyVariable);
    std::filesystem::remove_all(folder);
    return 0;
}
