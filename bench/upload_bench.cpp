// What an upload costs the poll: the time polled() takes on the poll's thread when a report is
// due, with a stand-in that answers at once and with one that never answers; and the time from
// the poll to the answered report. Median and worst of 200. Prints figures only.
#include "platform/clock.h"
#include "service/cwop_upload.h"
#include "service/station_service.h"
#include "service/wu_upload.h"
#include "support/fake_clock.h"
#include "support/upload_standins.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace nimbrel;

namespace {

using Steady = std::chrono::steady_clock;

double ms(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void print(const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::printf("%s: median %.3f ms, worst %.3f ms of %zu\n", what, v[v.size() / 2], v.back(),
                v.size());
}

LiveDisplay display() {
    LiveDisplay d;
    d.HumidQty = "68%";
    d.SoilQty = "56%";
    d.TempQtyF0 = "27.5F";
    d.BaromQty = "992mB";
    d.WindQtyM0 = "3.8";
    d.Degrees = "256";
    return d;
}

bool waitIdle(const Uploader& u) {
    const auto end = Steady::now() + std::chrono::seconds(10);
    while (!u.idle() && Steady::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return u.idle();
}

// Polls `u` 200 times, a report due at each; `settle` between polls when the report is to end.
void measure(const char* name, Uploader& u, FakeClock& clock, double interval, bool settle) {
    std::vector<double> poll, round;
    for (int i = 0; i < 200; ++i) {
        const LiveDisplay d = display();
        const auto before = Steady::now();
        u.polled(d, clock.now());
        const auto after = Steady::now();
        poll.push_back(ms(before, after));
        if (settle) {
            if (!waitIdle(u)) break;
            round.push_back(ms(before, Steady::now()));
        }
        clock.advance(interval);
    }
    char what[160];
    std::snprintf(what, sizeof what, "%s: polled() on the poll's thread", name);
    print(what, poll);
    std::snprintf(what, sizeof what, "%s: poll -> answered report", name);
    print(what, round);
}

}  // namespace

int main() {
    StationMetrics metrics;
    std::FILE* err = std::tmpfile();
    for (bool answering : {true, false}) {
        test::HttpStandIn http;
        test::AprsStandIn aprs;
        if (!answering) {
            http.setMode(test::StandInMode::Hold);
            aprs.setMode(test::StandInMode::Hold);
        }
        {
            FakeClock clock;
            WuOptions o;
            o.station = "KXXBENCH1";
            o.key = "bench-key";
            o.url = http.url();
            o.interval = 5;
            WuUploader u(o, clock, err, metrics);
            std::string error;
            if (!u.start(error)) return 1;
            measure(answering ? "wu, answering" : "wu, never answering", u, clock, 5, answering);
            u.stop();
        }
        {
            FakeClock clock;
            CwopOptions o;
            o.callsign = "CW0001";
            o.latitude = 42.34;
            o.longitude = -71.48;
            o.host = "127.0.0.1";
            o.port = aprs.port();
            CwopUploader u(o, clock, err, metrics);
            std::string error;
            if (!u.start(error)) return 1;
            measure(answering ? "cwop, answering" : "cwop, never answering", u, clock, 300,
                    answering);
            u.stop();
        }
        http.release();
        aprs.release();
    }
    std::fclose(err);
    return 0;
}
