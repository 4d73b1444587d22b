/*
 * Condenses polled station readings into one row per interval, keeps the newest rows in memory and
 * answers queries on them. Polls gather in an open PollMeans until one arrives at or past the
 * interval's end; the finished row then joins a bounded queue in strict time order, on which the
 * range search relies. Queries return the rows, means of them over wider steps, or minima, maxima
 * and means per reading. One mutex guards the queue and the open interval, and missing values are
 * NaN and stay out of the means.
 */
#include "service/history_source.h"

#include "platform/calendar_time.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace nimbrel {

namespace {

constexpr double Pi = 3.14159265358979323846;

// The member must be one of ReadingColumns: a miss gives 0, which is also the index of the first
// column.
std::size_t columnIndex(double Readings::*member) {
    for (std::size_t i = 0; i < ReadingColumns.size(); ++i)
        if (ReadingColumns[i].value == member) return i;
    return 0;
}

// Direction in whole-circle degrees of a vector sum; NaN for none.
double directionOf(double x, double y) {
    if (x == 0 && y == 0) return std::nan("");
    // x sums sines and y cosines of compass angles, so x goes first in atan2: 0 is north and 90 is
    // east. A negative result is turned into the half circle from 180 to 360.
    double deg = std::atan2(x, y) * 180 / Pi;
    if (deg < 0) deg += 360;
    return std::round(deg * 10) / 10;
}

}  // namespace

std::int64_t instantOf(const LocalTime& t) {
    LocalZone zone;
    // Seconds of the local wall clock, counted as if it were UTC; the zone then turns them into
    // the true instant.
    const std::int64_t local = daysFromCivil(t.year, t.month, t.day) * SecondsPerDay +
                               t.hour * 3600 + t.minute * 60 + t.second;
    return zone.instantOfLocal(local);
}

void PollMeans::add(const Readings& r) {
    ++polls_;
    for (std::size_t i = 0; i < Count; ++i) {
        const double v = r.*ReadingColumns[i].value;
        // Each column has its own count, so a sensor that misses some polls is averaged over those
        // it answered.
        if (std::isnan(v)) continue;
        sums_[i] += v;
        ++counts_[i];
    }
    if (!std::isnan(r.wind_direction_deg)) {
        // Weighted by the speed, so a calm poll does not pull the direction; a calm interval
        // still gets the mean of the directions shown.
        const double speed = std::isnan(r.wind_kph) ? 0 : r.wind_kph;
        const double a = r.wind_direction_deg * Pi / 180;
        // Directions are added as vectors because angles wrap: 350 and 10 at equal speed give
        // north, where a plain mean gives 180. The tiny weight counts only when all the polls are
        // calm.
        windX_ += (speed > 0 ? speed : 1e-9) * std::sin(a);
        windY_ += (speed > 0 ? speed : 1e-9) * std::cos(a);
        ++windVectors_;
    }
    if (r.rain_flag > 0) rain_ = true;
    if (!std::isnan(r.wind_kph)) gust_ = std::max(gust_, r.wind_kph);
}

HistoryRow PollMeans::row(std::int64_t time, std::int64_t interval) const {
    HistoryRow row;
    row.time = time;
    row.interval = interval;
    row.polls = polls_;
    for (std::size_t i = 0; i < Count; ++i)
        row.readings.*ReadingColumns[i].value =
            counts_[i] ? sums_[i] / static_cast<double>(counts_[i]) : std::nan("");
    // Replaces the plain mean that the loop may have left for the direction; the rain flag below
    // is likewise 1 if any poll saw rain.
    row.readings.wind_direction_deg = windVectors_ ? directionOf(windX_, windY_) : std::nan("");
    row.readings.rain_flag = rain_ ? 1 : 0;
    row.wind_gust_kph = gust_;
    return row;
}

// Each row weighs the same, however many polls it holds. The rows must be in time order, as the
// result takes the time of the last; intervals add up, so five rows of 60 s give one of 300 s.
HistoryRow meanOfRows(const std::vector<HistoryRow>& rows) {
    constexpr std::size_t Count = ReadingColumns.size();
    HistoryRow out;
    if (rows.empty()) return out;
    double sums[Count] = {};
    long counts[Count] = {};
    double x = 0, y = 0;
    const std::size_t dir = columnIndex(&Readings::wind_direction_deg);
    for (const HistoryRow& r : rows) {
        out.polls += r.polls;
        out.interval += r.interval;
        // A NaN gust in a row compares false in std::max and leaves the maximum so far.
        out.wind_gust_kph = std::max(out.wind_gust_kph, r.wind_gust_kph);
        for (std::size_t i = 0; i < Count; ++i) {
            const double v = r.readings.*ReadingColumns[i].value;
            if (std::isnan(v)) continue;
            if (i == dir) {
                const double speed = std::isnan(r.readings.wind_kph) ? 0 : r.readings.wind_kph;
                x += (speed > 0 ? speed : 1e-9) * std::sin(v * Pi / 180);
                y += (speed > 0 ? speed : 1e-9) * std::cos(v * Pi / 180);
            }
            sums[i] += v;
            ++counts[i];
        }
    }
    for (std::size_t i = 0; i < Count; ++i)
        out.readings.*ReadingColumns[i].value =
            counts[i] ? sums[i] / static_cast<double>(counts[i]) : std::nan("");
    out.readings.wind_direction_deg = counts[dir] ? directionOf(x, y) : std::nan("");
    double rain = 0;
    for (const HistoryRow& r : rows)
        rain = std::max(rain, r.readings.rain_flag);
    out.readings.rain_flag = rain;
    out.time = rows.back().time;
    return out;
}

std::vector<HistorySummary> summaryOfRows(const std::vector<HistoryRow>& rows) {
    std::vector<HistorySummary> out;
    auto summarise = [&](const char* name, auto value) {
        HistorySummary s;
        s.reading = name;
        double sum = 0;
        for (const HistoryRow& r : rows) {
            const double v = value(r);
            if (std::isnan(v)) continue;
            // The first value always sets the minimum. Equal values keep the earliest time,
            // whatever the order of the rows; the maximum below does the same.
            if (s.count == 0 || v < s.min || (v == s.min && r.time < s.min_time)) {
                s.min = v;
                s.min_time = r.time;
            }
            if (s.count == 0 || v > s.max || (v == s.max && r.time < s.max_time)) {
                s.max = v;
                s.max_time = r.time;
            }
            sum += v;
            ++s.count;
        }
        // A reading without a single value gets no entry, which also avoids a division by zero.
        if (s.count == 0) return;
        s.mean = sum / static_cast<double>(s.count);
        out.push_back(s);
    };
    for (const ReadingColumn& c : ReadingColumns)
        summarise(c.name, [&c](const HistoryRow& r) { return r.readings.*c.value; });
    summarise("wind_gust_kph", [](const HistoryRow& r) { return r.wind_gust_kph; });
    return out;
}

// Both are at least 1: add() divides by the interval, and a capacity of 0 would drop each row as
// it is stored.
MemoryHistory::MemoryHistory(std::int64_t interval, std::size_t capacity)
    : interval_(std::max<std::int64_t>(interval, 1)),
      capacity_(std::max<std::size_t>(capacity, 1)) {}

void MemoryHistory::add(const Readings& readings, std::int64_t at) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A poll's time is a whole second: the poll of 14:29:00 opens the minute that 14:30:00 ends.
    if (!open_.empty() && at >= openEnd_) {
        pushLocked(open_.row(openEnd_, interval_));
        open_.clear();
    }
    // The end is a multiple of the interval: with 60, a poll at 120 or 179 sets 180, and one at
    // 180 closes that row. Time without polls leaves no rows.
    if (open_.empty()) openEnd_ = floorDiv(at, interval_) * interval_ + interval_;
    open_.add(readings);
}

void MemoryHistory::addRow(const HistoryRow& row) {
    std::lock_guard<std::mutex> lock(mutex_);
    pushLocked(row);
}

// The caller must hold mutex_, which cannot be locked twice. With rows at 60, 120 and 180, a new
// row at 120 removes the last two and takes their place.
void MemoryHistory::pushLocked(const HistoryRow& row) {
    // A clock set back: the rows stay in time order, the older ones after it are dropped.
    while (!rows_.empty() && rows_.back().time >= row.time)
        rows_.pop_back();
    rows_.push_back(row);
    while (rows_.size() > capacity_)
        rows_.pop_front();
}

std::size_t MemoryHistory::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_.size();
}

HistoryPage MemoryHistory::rows(std::int64_t from, std::int64_t to, std::size_t limit,
                                std::int64_t step) const {
    std::lock_guard<std::mutex> lock(mutex_);
    HistoryPage page;
    // The binary search needs the time order that pushLocked keeps. Rows at exactly `from` and
    // `to` are both included.
    auto it = std::lower_bound(rows_.begin(), rows_.end(), from,
                               [](const HistoryRow& r, std::int64_t t) { return r.time < t; });
    std::vector<HistoryRow> bucket;
    std::int64_t bucketKey = 0;
    for (; it != rows_.end() && it->time <= to; ++it) {
        if (step <= 0) {
            if (page.rows.size() == limit) {
                // The first row left out; passed as `from`, it continues the listing without a gap
                // or a repeat.
                page.next = it->time;
                return page;
            }
            page.rows.push_back(*it);
            continue;
        }
        // A row is stamped with the end of its interval, hence the -1: with a step of 300, rows at
        // 60 to 300 share key 0 and 360 opens key 1.
        const std::int64_t key = floorDiv(it->time - 1, step);
        if (!bucket.empty() && key != bucketKey) {
            if (page.rows.size() == limit) {
                // The gathered bucket no longer fits, so the next page starts at its first row and
                // builds it again in full.
                page.next = bucket.front().time;
                return page;
            }
            page.rows.push_back(meanOfRows(bucket));
            bucket.clear();
        }
        bucketKey = key;
        bucket.push_back(*it);
    }
    // The last bucket has no following key to close it, so it is finished here, under the same
    // limit.
    if (!bucket.empty()) {
        if (page.rows.size() == limit) {
            page.next = bucket.front().time;
        } else {
            page.rows.push_back(meanOfRows(bucket));
        }
    }
    return page;
}

std::vector<HistorySummary> MemoryHistory::summary(std::int64_t from, std::int64_t to) const {
    std::vector<HistoryRow> in;
    {
        // Locked only while the rows are copied, so the summing does not hold up add(). A row at
        // exactly `from` is left out, as it covers the time before it.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const HistoryRow& r : rows_)
            if (r.time > from && r.time <= to) in.push_back(r);
    }
    return summaryOfRows(in);
}

}  // namespace nimbrel
