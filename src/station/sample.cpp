#include "station/sample.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace nimbrel {

double shownNumber(double x) {
    if (std::isnan(x) || x == 0) return 0;
    if (std::isinf(x)) return std::nan("");
    // Whole numbers and whole tenths are written as they are (the most of the display's).
    if (std::fabs(x) < 1e14) {
        const double k = std::nearbyint(x * 10);
        if (k / 10 == x) return x;
    }
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%.15g", x);
    double v = 0;
    std::from_chars(buf, buf + n, v);
    return v;
}

void DerivedState::feed(double steadySeconds, const LocalTime& local, const ChannelValues& v) {
    windRun.feed(steadySeconds, local, v[ChWindKph]);
    rain.feed(steadySeconds, local, v[ChRainFlag]);
    if (!std::isnan(v[ChPressure])) pressure.add(steadySeconds, v[ChPressure]);
}

std::string_view Sample::text(ChannelId id) const {
    const Channel& c = Channels[id];
    return c.text ? c.text(values[id]) : std::string_view();
}

namespace {
// 10 to the power of 0 to 15, each exactly (as std::pow gives them, without its cost per value).
constexpr double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

double roundedTo(double x, int decimals) {
    if (decimals < 0 || !std::isfinite(x)) return x;
    const double scale = decimals < 16 ? PowersOfTen[decimals] : std::pow(10.0, decimals);
    const double r = std::nearbyint(x * scale) / scale;
    return r == 0 ? 0.0 : r;  // no -0
}
}  // namespace

void deriveReadings(ChannelValues& v, const DerivedState* state) {
    for (size_t i = 0; i < Channels.size(); ++i)
        if (Channels[i].derive)
            v[i] = roundedTo(Channels[i].derive(v, state), Channels[i].decimals);
}

SharedSample makeSample(const LiveDisplay& d, const ZonedTime& time, double steadySeconds,
                        bool linkUp, DerivedState* state) {
    auto s = std::make_shared<Sample>();
    s->time = time;
    s->steadySeconds = steadySeconds;
    s->linkUp = linkUp;
    ChannelValues& v = s->values;
    v.fill(std::nan(""));
    const LiveDisplay::Shown& n = d.shown;
    v[ChHumidity] = shownNumber(n.humidity);
    v[ChSoil] = shownNumber(n.soil);
    v[ChLight] = shownNumber(n.light);
    v[ChWater] = shownNumber(n.water);
    v[ChTemperatureC] = shownNumber(n.temperatureC);
    v[ChTemperatureF] = shownNumber(n.temperatureF);
    v[ChPressure] = shownNumber(n.pressure);
    v[ChWindKph] = shownNumber(n.windKph);
    v[ChWindMph] = shownNumber(n.windMph);
    v[ChWindDirection] = shownNumber(n.direction);
    v[ChBeaufort] = n.beaufort;
    v[ChChillC] = shownNumber(n.chillC);
    v[ChChillF] = shownNumber(n.chillF);
    v[ChRainFlag] = d.Picture1Visible ? 1 : 0;
    if (state) state->feed(steadySeconds, time.local, v);
    deriveReadings(v, state);
    return s;
}

}  // namespace nimbrel
