// The texts of the climatological summaries: the month one line a day, the year one line a
// month, each with its totals, in fixed columns.
#include "platform/calendar_time.h"
#include "service/archive_records.h"
#include "service/climate_report.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace nimbrel {

namespace {

const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A number with `decimals` decimals (no "-0"); blank for none.
std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string clockText(std::int64_t instant, LocalZone& zone) {
    const std::int64_t local = zone.localOfInstant(instant);
    const std::int64_t seconds = local - floorDiv(local, SecondsPerDay) * SecondsPerDay;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60));
    return buf;
}

CivilDate dateOf(std::int64_t instant, LocalZone& zone) {
    return civilOfDay(floorDiv(zone.localOfInstant(instant), SecondsPerDay));
}

// One line of cells, each right-aligned in its width but for the last `leftCells`, which are
// left-aligned after a space; the spaces at its end cut.
template <size_t N>
std::string row(const std::array<int, N>& widths, const std::array<std::string, N>& cells,
                size_t leftCells) {
    std::string line;
    for (size_t i = 0; i < N; ++i) {
        const size_t w = static_cast<size_t>(widths[i]);
        const std::string& c = cells[i];
        if (i + leftCells >= N) {
            line += ' ';
            line += c;
            if (c.size() + 1 < w) line.append(w - 1 - c.size(), ' ');
        } else {
            if (c.size() < w) line.append(w - c.size(), ' ');
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

template <size_t N> std::string rule(const std::array<int, N>& widths) {
    int total = 0;
    for (int w : widths)
        total += w;
    return std::string(static_cast<size_t>(total), '-') + "\n";
}

const std::string Units = "TEMPERATURE (°C), RAIN (minutes), WIND SPEED (km/h)\n\n";

constexpr std::array<int, 14> DayWidths{3, 7, 7, 6, 7, 6, 7, 7, 7, 7, 7, 6, 5, 5};

std::array<std::string, 14> dayCells(const ReportLine& l, std::string number, std::string highAt,
                                     std::string lowAt, std::string gustAt) {
    return {std::move(number),
            fixed(l.mean, 1),
            fixed(l.high, 1),
            std::move(highAt),
            fixed(l.low, 1),
            std::move(lowAt),
            fixed(l.heatingDays, 1),
            fixed(l.coolingDays, 1),
            fixed(l.rainMinutes, 0),
            fixed(l.meanWind, 1),
            fixed(l.gust, 1),
            std::move(gustAt),
            std::string(compassPoint(l.gustDirection)),
            std::string(compassPoint(l.direction))};
}

int daysWith(const MonthReport& m, bool (*test)(const ReportLine&)) {
    int n = 0;
    for (const ReportLine& l : m.days)
        n += test(l) ? 1 : 0;
    return n;
}

}  // namespace

std::optional<std::string> monthReport(Archive& archive, int year, int month) {
    const MonthReport m = monthFigures(archive, year, month);
    if (!m.total.any) return std::nullopt;
    LocalZone zone;
    char line[160];
    std::snprintf(line, sizeof line, "MONTHLY CLIMATOLOGICAL SUMMARY for %s %04d\n\n",
                  MonthNames[month - 1], year);
    std::string text = line + Units;
    const auto& w = DayWidths;
    text += row<14>(w, {"", "", "", "", "", "", "HEAT", "COOL", "", "AVG", "", "", "", ""}, 2);
    text += row<14>(
        w, {"", "MEAN", "", "", "", "", "DEG", "DEG", "RAIN", "WIND", "HIGH", "", "GUST", "DOM"},
        2);
    text += row<14>(w,
                    {"DAY", "TEMP", "HIGH", "TIME", "LOW", "TIME", "DAYS", "DAYS", "MIN", "SPEED",
                     "GUST", "TIME", "DIR", "DIR"},
                    2);
    text += rule(w);
    for (const ReportLine& l : m.days) {
        char day[8];
        std::snprintf(day, sizeof day, "%02d", l.number);
        const bool temp = !std::isnan(l.mean), gust = !std::isnan(l.gust);
        text += row<14>(w,
                        dayCells(l, day, temp ? clockText(l.highTime, zone) : "",
                                 temp ? clockText(l.lowTime, zone) : "",
                                 gust ? clockText(l.gustTime, zone) : ""),
                        2);
    }
    text += rule(w);
    const ReportLine& t = m.total;
    auto dayNumber = [&](bool has, std::int64_t at) {
        return has ? fixed(dateOf(at, zone).day, 0) : std::string();
    };
    text += row<14>(w,
                    dayCells(t, "", dayNumber(!std::isnan(t.high), t.highTime),
                             dayNumber(!std::isnan(t.low), t.lowTime),
                             dayNumber(!std::isnan(t.gust), t.gustTime)),
                    2);
    text += "\n";
    struct Count {
        const char* label;
        bool (*test)(const ReportLine&);
    };
    const Count counts[] = {
        {"Max >=  32.2", [](const ReportLine& l) { return l.high >= 32.2; }},
        {"Max <=   0.0", [](const ReportLine& l) { return l.high <= 0.0; }},
        {"Min <=   0.0", [](const ReportLine& l) { return l.low <= 0.0; }},
        {"Min <= -17.8", [](const ReportLine& l) { return l.low <= -17.8; }},
    };
    for (const Count& c : counts) {
        std::snprintf(line, sizeof line, "%s: %3d\n", c.label, daysWith(m, c.test));
        text += line;
    }
    const ReportLine* wettest = nullptr;
    for (const ReportLine& l : m.days)
        if (l.rainMinutes > 0 && (!wettest || l.rainMinutes > wettest->rainMinutes)) wettest = &l;
    if (wettest) {
        std::snprintf(line, sizeof line, "Max rain: %s minutes on day %02d\n",
                      fixed(wettest->rainMinutes, 0).c_str(), wettest->number);
    } else {
        std::snprintf(line, sizeof line, "Max rain: 0 minutes\n");
    }
    text += line;
    std::snprintf(line, sizeof line, "Days of rain: %d\n", t.rainDays);
    text += line;
    std::snprintf(line, sizeof line,
                  "Heat base: %.1f  Cool base: %.1f  Method: the mean of the day's rows\n",
                  DegreeDayBase, DegreeDayBase);
    return text + line;
}

std::optional<std::string> yearReport(Archive& archive, int year) {
    std::vector<MonthReport> months;
    ReportLine t;
    std::int64_t temperatureCount = 0, windCount = 0;
    int highs = 0, lows = 0;
    for (int m = 1; m <= 12; ++m) {
        months.push_back(monthFigures(archive, year, m));
        const MonthReport& r = months.back();
        const ReportLine& l = r.total;
        if (!l.any) continue;
        t.any = true;
        auto add = [](double& sum, double v) {
            if (!std::isnan(v)) sum = std::isnan(sum) ? v : sum + v;
        };
        add(t.mean, l.mean * static_cast<double>(r.temperatureCount));
        temperatureCount += r.temperatureCount;
        add(t.meanWind, l.meanWind * static_cast<double>(r.windCount));
        windCount += r.windCount;
        for (const ReportLine& d : r.days) {
            if (!std::isnan(d.high)) add(t.meanHigh, d.high), ++highs;
            if (!std::isnan(d.low)) add(t.meanLow, d.low), ++lows;
        }
        add(t.heatingDays, l.heatingDays);
        add(t.coolingDays, l.coolingDays);
        add(t.rainMinutes, l.rainMinutes);
        t.rainDays += l.rainDays;
        if (!std::isnan(l.high) && (std::isnan(t.high) || l.high > t.high)) {
            t.high = l.high;
            t.highTime = l.highTime;
        }
        if (!std::isnan(l.low) && (std::isnan(t.low) || l.low < t.low)) {
            t.low = l.low;
            t.lowTime = l.lowTime;
        }
        if (!std::isnan(l.gust) && (std::isnan(t.gust) || l.gust > t.gust)) {
            t.gust = l.gust;
            t.gustTime = l.gustTime;
        }
    }
    if (!t.any) return std::nullopt;
    if (temperatureCount > 0) t.mean /= static_cast<double>(temperatureCount);
    if (windCount > 0) t.meanWind /= static_cast<double>(windCount);
    if (highs > 0) t.meanHigh /= highs;
    if (lows > 0) t.meanLow /= lows;
    LocalZone zone;
    const std::int64_t first = daysFromCivil(year, 1, 1);
    const std::int64_t from = zone.instantOfLocal(first * SecondsPerDay);
    const std::int64_t to = zone.instantOfLocal(daysFromCivil(year + 1, 1, 1) * SecondsPerDay) - 1;
    for (const ArchiveSummary& s : archive.summaries(SummaryPeriod::Year, from, to))
        if (s.reading == "wind_direction_deg") t.direction = s.mean;

    char line[160];
    std::snprintf(line, sizeof line, "ANNUAL CLIMATOLOGICAL SUMMARY for %04d\n\n", year);
    std::string text = line + Units;
    constexpr std::array<int, 17> w{4, 4, 7, 7, 7, 8, 8, 7, 7, 7, 7, 8, 6, 7, 7, 7, 5};
    text +=
        row<17>(w, {"", "", "", "", "", "HEAT", "COOL", "", "", "", "", "", "", "", "", "", ""}, 1);
    text += row<17>(w,
                    {"", "", "MEAN", "MEAN", "", "DEG", "DEG", "", "", "", "", "RAIN", "RAIN",
                     "AVG", "HIGH", "", "DOM"},
                    1);
    text += row<17>(w,
                    {"YR", "MO", "MAX", "MIN", "MEAN", "DAYS", "DAYS", "HIGH", "DATE", "LOW",
                     "DATE", "MIN", "DAYS", "WIND", "GUST", "DATE", "DIR"},
                    1);
    text += rule(w);
    auto dateText = [&](bool has, std::int64_t at) {
        if (!has) return std::string();
        const CivilDate d = dateOf(at, zone);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d-%02d", d.month, d.day);
        return std::string(buf);
    };
    auto cells = [&](const ReportLine& l, std::string yr, std::string mo,
                     bool any) -> std::array<std::string, 17> {
        if (!any) return {std::move(yr), std::move(mo)};
        return {std::move(yr),
                std::move(mo),
                fixed(l.meanHigh, 1),
                fixed(l.meanLow, 1),
                fixed(l.mean, 1),
                fixed(l.heatingDays, 1),
                fixed(l.coolingDays, 1),
                fixed(l.high, 1),
                dateText(!std::isnan(l.high), l.highTime),
                fixed(l.low, 1),
                dateText(!std::isnan(l.low), l.lowTime),
                fixed(l.rainMinutes, 0),
                std::to_string(l.rainDays),
                fixed(l.meanWind, 1),
                fixed(l.gust, 1),
                dateText(!std::isnan(l.gust), l.gustTime),
                std::string(compassPoint(l.direction))};
    };
    char yr[8];
    std::snprintf(yr, sizeof yr, "%02d", year % 100);
    for (const MonthReport& m : months) {
        char mo[8];
        std::snprintf(mo, sizeof mo, "%02d", m.month);
        text += row<17>(w, cells(m.total, yr, mo, m.total.any), 1);
    }
    text += rule(w);
    text += row<17>(w, cells(t, "", "", true), 1);
    text += "\n";
    std::snprintf(line, sizeof line,
                  "Heat base: %.1f  Cool base: %.1f  Method: the mean of the day's rows\n",
                  DegreeDayBase, DegreeDayBase);
    return text + line;
}

}  // namespace nimbrel
