#include "station/weather_formulas.h"

#include <cmath>
#include <limits>

namespace nimbrel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double toFahrenheit(double c) {
    return c * 9 / 5 + 32;
}
double toCelsius(double f) {
    return (f - 32) * 5 / 9;
}

}  // namespace

double dewPointC(double temperatureC, double humidityPct) {
    constexpr double a = 17.625, b = 243.04;
    if (!(humidityPct > 0 && humidityPct <= 100) || std::isnan(temperatureC)) return NaN;
    const double gamma = std::log(humidityPct / 100) + a * temperatureC / (b + temperatureC);
    return b * gamma / (a - gamma);
}

double heatIndexF(double t, double rh) {
    if (std::isnan(t) || std::isnan(rh)) return NaN;
    if (t < 80) return t;
    const double simple = 0.5 * (t + 61.0 + (t - 68.0) * 1.2 + rh * 0.094);
    const double averaged = (simple + t) / 2;
    if (averaged < 80) return averaged;
    double hi = -42.379 + 2.04901523 * t + 10.14333127 * rh - 0.22475541 * t * rh -
                0.00683783 * t * t - 0.05481717 * rh * rh + 0.00122874 * t * t * rh +
                0.00085282 * t * rh * rh - 0.00000199 * t * t * rh * rh;
    if (rh < 13 && t > 80 && t < 112)
        hi -= (13 - rh) / 4 * std::sqrt((17 - std::fabs(t - 95)) / 17);
    else if (rh > 85 && t > 80 && t < 87)
        hi += (rh - 85) / 10 * ((87 - t) / 5);
    return hi;
}

double heatIndexC(double temperatureC, double humidityPct) {
    if (std::isnan(temperatureC) || std::isnan(humidityPct)) return NaN;
    const double f = toFahrenheit(temperatureC);
    if (f < 80) return temperatureC;  // exactly the temperature, not a round trip through °F
    return toCelsius(heatIndexF(f, humidityPct));
}

double vapourPressureHpa(double temperatureC, double humidityPct) {
    return humidityPct / 100 * 6.105 * std::exp(17.27 * temperatureC / (237.7 + temperatureC));
}

double apparentTemperatureC(double temperatureC, double humidityPct, double windKph) {
    const double e = vapourPressureHpa(temperatureC, humidityPct);
    const double ws = windKph / 3.6;
    return temperatureC + 0.33 * e - 0.70 * ws - 4.00;
}

double humidex(double temperatureC, double dewPointC) {
    const double dewK = dewPointC + 273.15;
    const double e = 6.11 * std::exp(5417.7530 * (1 / 273.16 - 1 / dewK));
    return temperatureC + 0.5555 * (e - 10.0);
}

long long tendencyTenths(double changeMb) {
    const double tenths = std::floor(std::fabs(changeMb) * 10 + 0.5 + 1e-6);
    const long long whole = static_cast<long long>(tenths);
    return changeMb < 0 ? -whole : whole;
}

std::string_view pressureTendencyText(double changeMb) {
    if (std::isnan(changeMb)) return {};
    if (std::isinf(changeMb))
        return changeMb > 0 ? TendencyRisingVeryRapidly : TendencyFallingVeryRapidly;
    const long long tenths = tendencyTenths(changeMb);
    const long long size = tenths < 0 ? -tenths : tenths;
    const bool rising = tenths > 0;
    if (size == 0) return TendencySteady;
    if (size <= 15) return rising ? TendencyRisingSlowly : TendencyFallingSlowly;
    if (size <= 35) return rising ? TendencyRising : TendencyFalling;
    if (size <= 60) return rising ? TendencyRisingQuickly : TendencyFallingQuickly;
    return rising ? TendencyRisingVeryRapidly : TendencyFallingVeryRapidly;
}

DailyTotal::DailyTotal(double secondsPerUnit, double maxGapSeconds)
    : secondsPerUnit_(secondsPerUnit), maxGapSeconds_(maxGapSeconds) {}

void DailyTotal::feed(double steadySeconds, const LocalTime& local, double value) {
    if (!dated_ || local.year != year_ || local.month != month_ || local.day != day_) {
        dated_ = true;
        year_ = local.year;
        month_ = local.month;
        day_ = local.day;
        total_ = 0;
        started_ = false;
    }
    if (started_) {
        const double span = steadySeconds - lastSeconds_;
        if (span > 0 && span <= maxGapSeconds_ && !std::isnan(value))
            total_ += value * span / secondsPerUnit_;
    }
    started_ = !std::isnan(steadySeconds);
    lastSeconds_ = steadySeconds;
}

void PressureHistory::add(double steadySeconds, double pressureMb) {
    if (std::isnan(steadySeconds) || std::isnan(pressureMb)) return;
    if (any_ && steadySeconds < latest_.seconds) kept_.clear();
    latest_ = {steadySeconds, pressureMb};
    any_ = true;
    if (kept_.empty() || steadySeconds - kept_.back().seconds >= KeepEverySeconds)
        kept_.push_back(latest_);
    // Keep one sample at or before the 3-hour mark (the nearest may lie either side of it).
    const double mark = steadySeconds - SpanSeconds;
    while (kept_.size() > 1 && kept_[1].seconds <= mark)
        kept_.pop_front();
}

double PressureHistory::changeMb() const {
    if (!any_ || kept_.empty()) return NaN;
    const double mark = latest_.seconds - SpanSeconds;
    if (kept_.front().seconds > mark) return NaN;  // not yet three hours of samples
    const Sample* nearest = &kept_.front();
    if (kept_.size() > 1 && kept_[1].seconds - mark < mark - kept_.front().seconds)
        nearest = &kept_[1];
    if (std::fabs(nearest->seconds - mark) > ToleranceSeconds) return NaN;
    return latest_.mb - nearest->mb;
}

}  // namespace nimbrel
