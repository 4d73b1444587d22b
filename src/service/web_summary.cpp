#include "service/web_summary.h"

#include "platform/calendar_time.h"
#include "platform/clock.h"
#include "service/web_json.h"

#include <cstdio>

namespace nimbrel {

namespace {

bool digits(const std::string& s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

std::int64_t firstOfMonth(int y, int m) {
    return daysFromCivil(m == 13 ? y + 1 : y, m == 13 ? 1 : m, 1);
}

}  // namespace

std::string summaryJson(const HistorySource& h, const LocalTime& now, const char* dayArg,
                        const char* monthArg, const char* yearArg, std::string& error) {
    if ((dayArg != nullptr) + (monthArg != nullptr) + (yearArg != nullptr) > 1) {
        error = "day, month or year, only one";
        return {};
    }
    int y = now.year, m = now.month, d = now.day;
    std::int64_t fromDay = 0, toDay = 0;
    std::string period;
    if (yearArg) {
        const std::string year = yearArg;
        if (year.size() != 4 || !digits(year, 0, 4, y) || y < 1970) {
            error = "year: YYYY, not \"" + year + "\"";
            return {};
        }
        period = year;
        fromDay = daysFromCivil(y, 1, 1);
        toDay = daysFromCivil(y + 1, 1, 1);
    } else if (monthArg) {
        const std::string month = monthArg;
        if (month.size() != 7 || month[4] != '-' || !digits(month, 0, 4, y) ||
            !digits(month, 5, 2, m) || m < 1 || m > 12) {
            error = "month: YYYY-MM, not \"" + month + "\"";
            return {};
        }
        period = month;
        fromDay = firstOfMonth(y, m);
        toDay = firstOfMonth(y, m + 1);
    } else {
        if (dayArg) {
            const std::string day = dayArg;
            if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !digits(day, 0, 4, y) ||
                !digits(day, 5, 2, m) || !digits(day, 8, 2, d) || m < 1 || m > 12 || d < 1 ||
                daysFromCivil(y, m, 1) + d - 1 >= firstOfMonth(y, m + 1)) {
                error = "day: YYYY-MM-DD, not \"" + day + "\"";
                return {};
            }
            period = day;
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
            period = buf;
        }
        fromDay = daysFromCivil(y, m, d);
        toDay = fromDay + 1;
    }
    LocalZone z;
    const std::int64_t from = z.instantOfLocal(fromDay * SecondsPerDay);
    const std::int64_t to = z.instantOfLocal(toDay * SecondsPerDay);
    std::string json = "{\"history\":" + jsonString(h.kind()) +
                       ",\"period\":" + jsonString(period) + ",\"readings\":[";
    bool first = true;
    for (const HistorySummary& s : h.summary(from, to)) {
        json += first ? "{" : ",{";
        first = false;
        json += "\"reading\":" + jsonString(s.reading) + ",\"min\":" + jsonNumber(s.min, 2) +
                ",\"min_time\":" + jsonString(isoTimeOfInstant(s.min_time)) +
                ",\"max\":" + jsonNumber(s.max, 2) +
                ",\"max_time\":" + jsonString(isoTimeOfInstant(s.max_time)) +
                ",\"mean\":" + jsonNumber(s.mean, 2) + ",\"count\":" + std::to_string(s.count) +
                "}";
    }
    return json + "]}\n";
}

}  // namespace nimbrel
