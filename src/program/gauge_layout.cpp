#include "program/gauge_layout.h"

#include <cstddef>

namespace nimbrel {

namespace {

struct ScaleRule {
    int firstIndex, count;
    double firstTick, tickStep, firstLabel, labelStep;
};

ScaleLayout layOut(const ScaleRule& r) {
    ScaleLayout s;
    s.firstIndex = r.firstIndex;
    double y = r.firstTick, top = r.firstLabel;
    for (int k = 0; k < r.count; ++k) {
        s.tickY.push_back(y);
        s.labelTop.push_back(top);
        y += r.tickStep;
        top += r.labelStep;
    }
    return s;
}

}  // namespace

GaugeLayout gaugeLayout() {
    const double baromStep = 4700.0 / 11 + 10;
    const ScaleRule rules[4] = {
        {1, 15, 1020, 335, 920, 336},             // °F beside the temperature gauge
        {0, 12, 960, baromStep, 880, baromStep},  // mB beside the barometer
        {0, 17, 1020, 335, 920, 336},             // °F beside the chill gauge
        {0, 17, 960, 4800.0 / 16, 860, 300},      // km/h beside the wind gauge
    };
    GaugeLayout g;
    for (std::size_t s = 0; s < g.scales.size(); ++s)
        g.scales[s] = layOut(rules[s]);

    static constexpr int colours[RainbowRingCount][3] = {
        {255, 0, 255}, {0, 0, 255},   {0, 255, 255}, {0, 255, 0},
        {255, 255, 0}, {255, 128, 0}, {255, 0, 0},   {192, 0, 0},
    };
    for (int k = 0; k < RainbowRingCount; ++k) {
        const int* c = colours[k];
        // The outer ring 60 twips outside the rose, each next one 40 twips further in.
        g.rings[static_cast<std::size_t>(k)] = {WindRoseLeft - 60 + 40.0 * k,
                                                WindRoseTop - 60 + 40.0 * k,
                                                WindRoseWidth + 120 - 80.0 * k,
                                                c[0],
                                                c[1],
                                                c[2]};
    }
    return g;
}

}  // namespace nimbrel
