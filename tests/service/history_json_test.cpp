// The /api/history answer as it was written before its own writer: numbers to hundredths and
// whole answers against the form they had, with empty readings, summer time and a next link.
#include "service/web_json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

namespace nimbrel {
namespace {

// jsonNumber as it was written.
std::string referenceNumber(double v, int decimals) {
    if (!std::isfinite(v)) return "null";
    const double scale = std::pow(10.0, decimals);
    double r = std::round(v * scale) / scale;
    if (r == 0) r = 0;
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r);
    if (ec != std::errc()) return "null";
    return std::string(buf, end);
}

TEST(HistoryNumbers, HundredthsAreWrittenAsBefore) {
    std::vector<double> values = {0,       -0.0,  0.004,    -0.004,    0.005,    -0.005, 0.015,
                                  1.005,   2.675, 9999.99,  9999.995,  9999.996, 10000,  -9999.995,
                                  12345.6, 1e6,   1e15,     1e21,      1e300,    5e-324, 100000,
                                  0.1,     NAN,   INFINITY, -INFINITY, 1013.25,  21.1,   1e-7};
    // Halves of a hundredth and their neighbours, where rounding turns; the bounds of the short
    // form and of exact rounding.
    for (long k : {0L, 1L, 2L, 5L, 49L, 50L, 99L, 100L, 101L, 12345L, 99999L, 999998L, 999999L,
                   1000000L, 1000001L, 4503599627370495L}) {
        for (double half : {static_cast<double>(k) + 0.5, static_cast<double>(k) - 0.5}) {
            for (double v :
                 {half / 100, std::nextafter(half / 100, 0.0), std::nextafter(half / 100, 1e300)}) {
                values.push_back(v);
                values.push_back(-v);
            }
        }
    }
    for (double v : {0.49999999999999994, -0.49999999999999994, 0.0049999999999999999,
                     45035996273704.955, 45035996273704.96, 45035996273704.97, 4.5035996273705e13,
                     9007199254740993.0, 1e15 / 100, 9999.994999999999, -9999.994999999999})
        values.push_back(v);
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> any(-20000, 20000);
    std::uniform_int_distribution<long> cents(-2000000, 2000000);
    for (int i = 0; i < 200000; ++i) {
        values.push_back(any(rng));
        values.push_back(static_cast<double>(cents(rng)) / 100);
        values.push_back(static_cast<double>(cents(rng)) / 1000);
    }
    for (double v : values) {
        for (int decimals : {2, 6, 0}) {
            std::string appended = "x";
            appendJsonNumber(appended, v, decimals);
            ASSERT_EQ(jsonNumber(v, decimals), referenceNumber(v, decimals))
                << v << " " << decimals;
            ASSERT_EQ(appended, "x" + referenceNumber(v, decimals)) << v << " " << decimals;
        }
    }
}

// The answer as the server wrote it before.
std::string referenceAnswer(const std::string& kind, const HistoryQuery& q,
                            const HistoryPage& page) {
    std::string json = "{\"history\":" + jsonString(kind) +
                       ",\"from\":" + jsonString(isoTimeOfInstant(q.from)) +
                       ",\"to\":" + jsonString(isoTimeOfInstant(q.to)) + ",\"rows\":[";
    bool first = true;
    for (const HistoryRow& r : page.rows) {
        json += first ? "{" : ",{";
        first = false;
        json += "\"time\":" + jsonString(isoTimeOfInstant(r.time)) +
                ",\"interval_s\":" + std::to_string(r.interval) +
                ",\"polls\":" + std::to_string(r.polls);
        for (const ReadingColumn& col : ReadingColumns)
            json +=
                ",\"" + std::string(col.name) + "\":" + referenceNumber(r.readings.*col.value, 2);
        json += ",\"wind_gust_kph\":" + referenceNumber(r.wind_gust_kph, 2) + "}";
    }
    json += "],\"next\":";
    if (page.next) {
        std::string next = "/api/history?from=" + urlEncoded(isoTimeOfInstant(*page.next)) +
                           "&to=" + urlEncoded(isoTimeOfInstant(q.to));
        if (q.limit != q.defaultLimit) next += "&limit=" + std::to_string(q.limit);
        if (q.step) next += "&step=" + std::to_string(q.step);
        json += jsonString(next);
    } else {
        json += "null";
    }
    return json + "}\n";
}

TEST(HistoryAnswer, IsWrittenAsBeforeAcrossSummerTimeWithEmptyReadingsAndPages) {
    const char* old = std::getenv("TZ");
    const std::string oldTz = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> value(-30, 1100);
    HistoryPage page;
    const std::int64_t start = 1130626800 - 3 * 3600;  // hours before summer time ends, 2005
    for (int i = 0; i < 600; ++i) {
        HistoryRow r;
        r.time = start + 60 * i;
        r.interval = 60;
        r.polls = 40 + i % 3;
        for (const ReadingColumn& c : ReadingColumns)
            r.readings.*c.value = i % 17 == 0 ? std::nan("") : value(rng);
        r.readings.pressure_mb = i % 5 == 0 ? 10000.004 + i : 1013.25;
        r.wind_gust_kph = i % 11 == 0 ? 0 : value(rng);
        page.rows.push_back(r);
    }
    struct Case {
        HistoryQuery query;
        std::optional<std::int64_t> next;
        size_t rows;
    } cases[] = {
        {{start - 60, start + 86400, 1000, 1000, 0}, std::nullopt, 600},
        {{start - 60, start + 86400, 5000, 1000, 0}, start + 36000, 600},
        {{start, start + 7200, 1000, 1000, 3600}, start + 3600, 2},
        {{start, start, 1000, 1000, 0}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        HistoryPage p;
        p.rows.assign(page.rows.begin(), page.rows.begin() + static_cast<long>(c.rows));
        p.next = c.next;
        for (const char* kind : {"archive", "memory"})
            EXPECT_EQ(historyJson(kind, c.query, p), referenceAnswer(kind, c.query, p))
                << kind << " " << c.rows << " rows";
    }
    if (old)
        setenv("TZ", oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Zones with summer time of an hour, of half an hour, of the southern half, with offsets of
// whole and half hours either side of UTC: rows of every minute, of odd steps and of hours
// across their changes are written as each row's time was written alone.
TEST(HistoryAnswer, RowTimesAreThoseOfEachRowAloneInZonesAcrossTheirChanges) {
    const char* old = std::getenv("TZ");
    const std::string oldTz = old ? old : "";
    struct Case {
        const char* zone;
        std::int64_t around;  // an instant near a change
    } cases[] = {
        {"Europe/Berlin", 1111885200},        // 2005-03-27 01:00 UTC: summer time begins
        {"Europe/Berlin", 1130634000},        // 2005-10-30 01:00 UTC: it ends
        {"America/St_Johns", 1131235200},     // -03:30 / -02:30
        {"Australia/Lord_Howe", 1112457600},  // half an hour of summer time, 2005-04-03
        {"Asia/Kolkata", 1104537600},         // +05:30 without changes
        {"America/Santiago", 1128830400},     // the southern spring, 2005-10-09
        {"Pacific/Chatham", 1111845600},      // +13:45 / +12:45
        {"UTC", 1104537600},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        for (std::int64_t step : {60, 7, 3599, 3601, 86400}) {
            HistoryPage page;
            const std::int64_t start = c.around - 400 * step;
            for (int i = 0; i < 800; ++i) {
                HistoryRow r;
                r.time = start + step * i;
                r.interval = step;
                r.polls = 1;
                for (const ReadingColumn& col : ReadingColumns)
                    r.readings.*col.value = i;
                page.rows.push_back(r);
            }
            const HistoryQuery q{start, start + 800 * step, 1000, 1000, 0};
            EXPECT_EQ(historyJson("archive", q, page), referenceAnswer("archive", q, page))
                << c.zone << " every " << step << " s";
        }
    }
    if (old)
        setenv("TZ", oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace nimbrel
