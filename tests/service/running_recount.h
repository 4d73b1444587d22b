#pragma once
// The running readings of archive rows recounted here, apart from the archive's own reckoning:
// over one station's rows in time order, the day's wind run and rain minutes add each row's
// value over the span since the row before, unless that span crosses a local midnight or is
// longer than 1.5 times the row's interval; the 3-hour change is the latest pressure minus the
// pressure nearest three hours before it (the older of two as near), none without one at or
// before that mark or with the nearest more than ten minutes from it.
#include "platform/clock.h"
#include "station/weather_formulas.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace nimbrel::test {

struct RunningRow {
    std::int64_t time = 0, interval_s = 0;
    double pressure_mb = NAN, wind_kph = NAN, rain_flag = NAN;
};

struct Running {
    double pressure_tendency_mb = NAN, wind_run_km = 0, rain_minutes = 0;
};

inline std::vector<Running> recountRunning(const std::vector<RunningRow>& rows) {
    std::vector<Running> out;
    double wind = 0, rain = 0;
    std::vector<std::pair<std::int64_t, double>> pressures;
    for (size_t i = 0; i < rows.size(); ++i) {
        const RunningRow& r = rows[i];
        const LocalTime day = zonedTime(r.time).local;
        bool sameDay = false;
        if (i > 0) {
            const LocalTime before = zonedTime(rows[i - 1].time).local;
            sameDay = before.year == day.year && before.month == day.month && before.day == day.day;
        }
        if (!sameDay) {
            wind = rain = 0;
        } else {
            const double span = static_cast<double>(r.time - rows[i - 1].time);
            if (span > 0 && span <= 1.5 * static_cast<double>(r.interval_s)) {
                if (!std::isnan(r.wind_kph)) wind += r.wind_kph * span / 3600;
                if (!std::isnan(r.rain_flag)) rain += r.rain_flag * span / 60;
            }
        }
        if (!std::isnan(r.pressure_mb)) pressures.emplace_back(r.time, r.pressure_mb);
        Running v;
        if (!pressures.empty()) {
            const double mark = static_cast<double>(pressures.back().first) - 3 * 3600;
            const std::pair<std::int64_t, double>* nearest = nullptr;
            bool atOrBefore = false;
            for (const auto& p : pressures) {
                const double off = std::fabs(static_cast<double>(p.first) - mark);
                if (static_cast<double>(p.first) <= mark) atOrBefore = true;
                if (!nearest || off < std::fabs(static_cast<double>(nearest->first) - mark))
                    nearest = &p;
            }
            if (atOrBefore && std::fabs(static_cast<double>(nearest->first) - mark) <= 600)
                v.pressure_tendency_mb =
                    static_cast<double>(tendencyTenths(pressures.back().second - nearest->second)) /
                    10;
        }
        v.wind_run_km = std::nearbyint(wind * 10) / 10;
        v.rain_minutes = std::nearbyint(rain);
        if (v.wind_run_km == 0) v.wind_run_km = 0;
        out.push_back(v);
    }
    return out;
}

}  // namespace nimbrel::test
