// The figures of the climatological summaries: a month's days from the day summaries and one
// pass over its rows for the minutes of rain; the names of the reports and the months with rows.
#include "service/climate_report.h"
#include "platform/calendar_time.h"
#include "service/archive_records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace nimbrel {

namespace {

// Whether `v` took the place of the highest so far (the earlier time kept on a tie).
bool takeHigh(double& value, std::int64_t& time, double v, std::int64_t t) {
    if (std::isnan(v)) return false;
    if (std::isnan(value) || v > value || (v == value && t < time)) {
        value = v;
        time = t;
        return true;
    }
    return false;
}

void takeLow(double& value, std::int64_t& time, double v, std::int64_t t) {
    if (std::isnan(v)) return;
    if (std::isnan(value) || v < value || (v == value && t < time)) {
        value = v;
        time = t;
    }
}

double plus(double sum, double v) {
    return std::isnan(v) ? sum : (std::isnan(sum) ? v : sum + v);
}

// The direction of the row of an instant (the gust's); NaN for none.
double directionAt(Archive& archive, std::int64_t time) {
    const ArchiveRowPage page = archive.rows(time, time, 1);
    return page.rows.empty() ? NAN : page.rows.front().wind_direction_deg;
}

// The instants of the first and the last second of the local days [first, first + days).
std::pair<std::int64_t, std::int64_t> instantsOfDays(std::int64_t first, std::int64_t days) {
    LocalZone zone;
    return {zone.instantOfLocal(first * SecondsPerDay),
            zone.instantOfLocal((first + days) * SecondsPerDay) - 1};
}

// The mean of the wind vectors of the period `key` of one summaries() answer.
double directionOf(const std::vector<ArchiveSummary>& summaries, std::string_view key) {
    for (const ArchiveSummary& s : summaries)
        if (s.period == key && s.reading == "wind_direction_deg") return s.mean;
    return NAN;
}

int number(std::string_view text) {
    int v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

}  // namespace

MonthReport monthFigures(Archive& archive, int year, int month) {
    MonthReport r;
    r.year = year;
    r.month = month;
    const int n = daysInMonth(year, month);
    const std::int64_t first = daysFromCivil(year, month, 1);
    r.days.resize(static_cast<size_t>(n));
    for (int d = 0; d < n; ++d)
        r.days[static_cast<size_t>(d)].number = d + 1;
    const auto [from, to] = instantsOfDays(first, n);
    char key[16];
    std::snprintf(key, sizeof key, "%04d-%02d", year, month);

    std::vector<double> windHigh(static_cast<size_t>(n), NAN);
    std::vector<std::int64_t> windHighTime(static_cast<size_t>(n), 0);
    for (const ArchiveSummary& s : archive.summaries(SummaryPeriod::Day, from, to)) {
        if (s.period.compare(0, 7, key) != 0) continue;
        const size_t d = static_cast<size_t>(number(std::string_view(s.period).substr(8, 2)) - 1);
        if (d >= r.days.size()) continue;
        ReportLine& line = r.days[d];
        line.any = true;
        if (s.reading == "temperature_c") {
            line.mean = s.mean;
            line.high = s.max;
            line.highTime = s.max_time;
            line.low = s.min;
            line.lowTime = s.min_time;
            r.temperatureCount += s.count;
            r.total.mean = plus(r.total.mean, s.mean * static_cast<double>(s.count));
        } else if (s.reading == "wind_kph") {
            line.meanWind = s.mean;
            windHigh[d] = s.max;
            windHighTime[d] = s.max_time;
            r.windCount += s.count;
            r.total.meanWind = plus(r.total.meanWind, s.mean * static_cast<double>(s.count));
        } else if (s.reading == "wind_gust_kph") {
            line.gust = s.max;
            line.gustTime = s.max_time;
        } else if (s.reading == "wind_direction_deg") {
            line.direction = s.mean;
        }
    }

    // The minutes of rain: the flag (a share of the interval, or 1 for all of it) × the interval.
    std::vector<double> rainSeconds(static_cast<size_t>(n), NAN);
    LocalZone zone;
    archive.scanRows(from, to, [&](const ArchiveRow& row) {
        if (std::isnan(row.rain_flag)) return;
        const std::int64_t d = floorDiv(zone.localOfInstant(row.time), SecondsPerDay) - first;
        if (d < 0 || d >= n) return;
        double& s = rainSeconds[static_cast<size_t>(d)];
        s = plus(s, row.rain_flag * static_cast<double>(row.interval_s));
    });

    ReportLine& t = r.total;
    t.any = std::any_of(r.days.begin(), r.days.end(), [](const ReportLine& l) { return l.any; });
    if (r.temperatureCount > 0) t.mean /= static_cast<double>(r.temperatureCount);
    if (r.windCount > 0) t.meanWind /= static_cast<double>(r.windCount);
    int highs = 0, lows = 0;
    for (size_t d = 0; d < r.days.size(); ++d) {
        ReportLine& line = r.days[d];
        if (!std::isnan(line.mean)) {
            line.heatingDays = std::max(0.0, DegreeDayBase - line.mean);
            line.coolingDays = std::max(0.0, line.mean - DegreeDayBase);
            t.heatingDays = plus(t.heatingDays, line.heatingDays);
            t.coolingDays = plus(t.coolingDays, line.coolingDays);
        }
        if (std::isnan(line.gust)) {  // rows without a gust of their own: the highest mean
            line.gust = windHigh[d];
            line.gustTime = windHighTime[d];
        }
        if (!std::isnan(line.gust)) line.gustDirection = directionAt(archive, line.gustTime);
        if (!std::isnan(rainSeconds[d])) {
            line.rainMinutes = rainSeconds[d] / 60;
            t.rainMinutes = plus(t.rainMinutes, line.rainMinutes);
            if (line.rainMinutes > 0) ++t.rainDays;
        }
        takeHigh(t.high, t.highTime, line.high, line.highTime);
        takeLow(t.low, t.lowTime, line.low, line.lowTime);
        if (!std::isnan(line.high)) t.meanHigh = plus(t.meanHigh, line.high), ++highs;
        if (!std::isnan(line.low)) t.meanLow = plus(t.meanLow, line.low), ++lows;
        if (takeHigh(t.gust, t.gustTime, line.gust, line.gustTime))
            t.gustDirection = line.gustDirection;
    }
    if (highs > 0) t.meanHigh /= highs;
    if (lows > 0) t.meanLow /= lows;
    if (t.any) t.direction = directionOf(archive.summaries(SummaryPeriod::Month, from, to), key);
    return r;
}

std::optional<std::pair<int, int>> parseReportPeriod(std::string_view text) {
    auto digits = [&](size_t at, size_t count) {
        if (at + count > text.size()) return -1;
        int v = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    if (text.size() != 4 && !(text.size() == 7 && text[4] == '-')) return std::nullopt;
    const int year = digits(0, 4);
    const int month = text.size() == 7 ? digits(5, 2) : 0;
    if (year < 1 || month < 0 || month > 12 || (text.size() == 7 && month == 0))
        return std::nullopt;
    return std::pair{year, month};
}

std::optional<std::string> reportOfName(Archive& archive, std::string_view name) {
    constexpr std::string_view Suffix = ".txt";
    if (name.size() <= Suffix.size() || name.substr(name.size() - Suffix.size()) != Suffix)
        return std::nullopt;
    const auto period = parseReportPeriod(name.substr(0, name.size() - Suffix.size()));
    if (!period) return std::nullopt;
    return period->second == 0 ? yearReport(archive, period->first)
                               : monthReport(archive, period->first, period->second);
}

std::vector<std::string> reportMonths(Archive& archive) {
    std::vector<std::string> months;
    for (const ArchiveSummary& s : archive.summaries(SummaryPeriod::Month))
        if (months.empty() || months.back() != s.period) months.push_back(s.period);
    return months;
}

std::string_view compassPoint(double degrees) {
    static constexpr std::string_view Points[16] = {"N",  "NNE", "NE", "ENE", "E",  "ESE",
                                                    "SE", "SSE", "S",  "SSW", "SW", "WSW",
                                                    "W",  "WNW", "NW", "NNW"};
    if (!std::isfinite(degrees)) return {};
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360;
    return Points[static_cast<int>(std::floor(d / 22.5 + 0.5)) % 16];
}

}  // namespace nimbrel
