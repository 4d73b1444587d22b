#include "service/archive_history.h"

#include "station/conversion.h"
#include "station/live_display.h"

#include <algorithm>
#include <cmath>

namespace nimbrel {

Readings readingsOfArchiveRow(const ArchiveRow& r) {
    Readings out{};
    out.humidity_pct = r.humidity_pct;
    out.soil_pct = r.soil_pct;
    out.light_pct = r.light_pct;
    out.water_pct = r.water_pct;
    out.temperature_c = r.temperature_c;
    out.temperature_f = std::isnan(r.temperature_c) ? NAN : fahrenheitTenths(r.temperature_c);
    out.pressure_mb = r.pressure_mb;
    out.wind_kph = r.wind_kph;
    out.wind_mph = std::isnan(r.wind_kph) ? NAN : std::floor(10 * (5 * r.wind_kph / 8)) / 10;
    out.wind_direction_deg = r.wind_direction_deg;
    out.beaufort = std::isnan(out.wind_mph) ? NAN : beaufortForce(out.wind_mph);
    out.chill_c = r.chill_c;
    out.chill_f = std::isnan(r.chill_c) ? NAN : fahrenheitTenths(r.chill_c);
    out.rain_flag = r.rain_flag;
    return out;
}

HistoryRow historyRowOf(const ArchiveRow& r) {
    HistoryRow h;
    h.time = r.time;
    h.interval = r.interval_s;
    h.polls = static_cast<long>(r.polls);
    h.readings = readingsOfArchiveRow(r);
    h.wind_gust_kph = std::isnan(r.wind_gust_kph) ? 0 : r.wind_gust_kph;
    return h;
}

ArchiveHistory::ArchiveHistory(std::string path, ArchiveStation station)
    : path_(std::move(path)), station_(std::move(station)) {}

ArchiveHistory::~ArchiveHistory() = default;

Archive* ArchiveHistory::archive() const {
    if (!archive_) {
        try {
            archive_ = std::make_unique<Archive>(path_, Archive::Mode::Read, 200, station_);
        } catch (const ArchiveError&) {
            return nullptr;  // not there yet: an empty history until it is
        }
    }
    return archive_.get();
}

HistoryPage ArchiveHistory::rows(std::int64_t from, std::int64_t to, std::size_t limit,
                                 std::int64_t step) const {
    std::lock_guard<std::mutex> lock(mutex_);
    HistoryPage page;
    Archive* a = archive();
    if (!a || limit == 0 || from > to) return page;
    try {
        if (step <= 0) {
            // Straight from the statement into the page.
            page.rows.reserve(std::min<std::size_t>(limit, 5000));
            a->scanRowsWhile(
                from, to,
                [&](const ArchiveRow& r) {
                    if (page.rows.size() == limit) {
                        page.next = r.time;
                        return false;
                    }
                    page.rows.push_back(historyRowOf(r));
                    return true;
                },
                RowParts::Measured);
            return page;
        }
        // Buckets of `step` seconds since 1970, each its rows' mean, timed at its last row.
        std::vector<HistoryRow> bucket;
        std::int64_t bucketEnd = 0;
        bool full = false;
        a->scanRows(
            from, to,
            [&](const ArchiveRow& r) {
                if (full) return;
                const std::int64_t end = (r.time + step - 1) / step * step;
                if (!bucket.empty() && end != bucketEnd) {
                    if (page.rows.size() == limit) {
                        full = true;
                        page.next = bucket.front().time;
                        return;
                    }
                    page.rows.push_back(meanOfRows(bucket));
                    bucket.clear();
                }
                bucketEnd = end;
                bucket.push_back(historyRowOf(r));
            },
            RowParts::Measured);
        if (!full && !bucket.empty()) {
            if (page.rows.size() == limit) {
                page.next = bucket.front().time;
            } else {
                page.rows.push_back(meanOfRows(bucket));
            }
        }
    } catch (const ArchiveError&) {
        archive_.reset();  // asked again next time
        page = {};
    }
    return page;
}

std::vector<HistorySummary> ArchiveHistory::summary(std::int64_t from, std::int64_t to) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Archive* a = archive();
    if (!a || from >= to) return {};
    std::vector<HistoryRow> rows;
    try {
        a->scanRows(
            from + 1, to, [&](const ArchiveRow& r) { rows.push_back(historyRowOf(r)); },
            RowParts::Measured);
    } catch (const ArchiveError&) {
        archive_.reset();
        return {};
    }
    return summaryOfRows(rows);
}

}  // namespace nimbrel
