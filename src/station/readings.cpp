#include "station/readings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace nimbrel {

namespace {
constexpr bool everyColumnIsAChannel() {
    for (const ReadingColumn& c : ReadingColumns)
        if (!channelByName(c.name)) return false;
    return true;
}
static_assert(everyColumnIsAChannel());
}  // namespace

std::string displayNumberText(const std::string& text) {
    size_t i = 0;
    std::string n;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-') n += '-';
        ++i;
    }
    const size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        n += text[i++];
    if (i == digits) return {};
    if (i + 1 < text.size() && text[i] == '.' &&
        std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        n += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            n += text[i++];
    }
    return n;
}

double displayNumber(const std::string& text) {
    const std::string n = displayNumberText(text);
    return n.empty() ? std::nan("") : std::strtod(n.c_str(), nullptr);
}

Readings readingsOf(const LiveDisplay& d) {
    Readings r{};
    r.humidity_pct = displayNumber(d.HumidQty);
    r.soil_pct = displayNumber(d.SoilQty);
    r.light_pct = displayNumber(d.LightQty);
    r.water_pct = displayNumber(d.WaterQty);
    r.temperature_c = displayNumber(d.TempQtyC0);
    r.temperature_f = displayNumber(d.TempQtyF0);
    r.pressure_mb = displayNumber(d.BaromQty);
    r.wind_kph = displayNumber(d.WindQtyK0);
    r.wind_mph = displayNumber(d.WindQtyM0);
    r.wind_direction_deg = displayNumber(d.Degrees);
    r.beaufort = displayNumber(d.ForceW);
    r.chill_c = displayNumber(d.TempQtyC1);
    r.chill_f = displayNumber(d.TempQtyF1);
    r.rain_flag = d.Picture1Visible ? 1 : 0;
    return r;
}

Readings readingsOf(const Sample& s) {
    Readings r{};
    for (const ReadingColumn& c : ReadingColumns)
        r.*c.value = s[*channelByName(c.name)];
    return r;
}

ChannelValues valuesOfTexts(const LiveDisplay& display) {
    ChannelValues v;
    v.fill(std::nan(""));
    const Readings r = readingsOf(display);
    for (const ReadingColumn& c : ReadingColumns)
        v[*channelByName(c.name)] = r.*c.value;
    return v;
}

SharedSample sampleOfTexts(const LiveDisplay& display, const ZonedTime& time,
                           double steadySeconds) {
    auto s = std::make_shared<Sample>();
    s->time = time;
    s->steadySeconds = steadySeconds;
    s->values = valuesOfTexts(display);
    deriveReadings(s->values, nullptr);
    return s;
}

}  // namespace nimbrel
