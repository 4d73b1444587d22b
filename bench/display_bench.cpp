// The cost of one poll's display update (averaging, conversion, texts, graph row), without the
// frame reception, in microseconds.
#include "station/live_display.h"
#include "station/unit_link.h"

#include <chrono>
#include <cstdio>
#include <random>

int main() {
    using namespace nimbrel;
    StationData s;
    Calibration c;
    GraphTable g;
    LiveDisplay d;
    DisplayLimits limits;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 127);
    const int polls = 200000;
    double sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < polls; ++k) {
        for (auto& b : s.RawFrame)
            b = static_cast<std::uint8_t>(byte(rng));
        decodeFrame(s);
        updateLiveDisplay(s, c, g, d, limits, true);
        sink += d.gauges[0] + static_cast<double>(d.HumidQty.size());
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("display update: %.2f us per poll (%d polls, decode included; check %g)\n",
                1e6 * seconds / polls, polls, sink > 0 ? 1.0 : 0.0);
    return 0;
}
