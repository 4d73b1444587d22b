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

}  // namespace
}  // namespace nimbrel
