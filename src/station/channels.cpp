#include "station/channels.h"

#include "station/sample.h"
#include "station/weather_formulas.h"

#include <cmath>

namespace nimbrel::formula {

double dewPoint(const ChannelValues& v, const DerivedState*) {
    return dewPointC(v[ChTemperatureC], v[ChHumidity]);
}

double heatIndex(const ChannelValues& v, const DerivedState*) {
    return heatIndexC(v[ChTemperatureC], v[ChHumidity]);
}

double apparentTemperature(const ChannelValues& v, const DerivedState*) {
    return apparentTemperatureC(v[ChTemperatureC], v[ChHumidity], v[ChWindKph]);
}

double humidexOf(const ChannelValues& v, const DerivedState*) {
    return humidex(v[ChTemperatureC], dewPointC(v[ChTemperatureC], v[ChHumidity]));
}

// The change as the Met Office reports it (whole tenths), so that the number and its word agree.
double pressureTendencyMb(const ChannelValues&, const DerivedState* state) {
    if (!state) return std::nan("");
    const double change = state->pressure.changeMb();
    if (!std::isfinite(change)) return change;
    return static_cast<double>(tendencyTenths(change)) / 10;
}

double windRun(const ChannelValues&, const DerivedState* state) {
    return state ? state->windRun.total() : std::nan("");
}

double rainMinutes(const ChannelValues&, const DerivedState* state) {
    return state ? state->rain.total() : std::nan("");
}

std::string_view tendencyWord(double changeMb) {
    return pressureTendencyText(changeMb);
}

}  // namespace nimbrel::formula
