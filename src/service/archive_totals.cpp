// The sums behind the archive: an interval's means of its polls, and a day's totals of each
// reading as the rows come in.
#include "platform/calendar_time.h"
#include "platform/clock.h"
#include "service/archive.h"
#include "service/archive_parts.h"
#include "station/sample.h"

#include <algorithm>
#include <cmath>

namespace nimbrel {

using archive_parts::directionOf;
using archive_parts::Pi;

namespace archive_parts {

double directionOf(double x, double y) {
    if (x == 0 && y == 0) return NAN;
    double deg = std::atan2(x, y) * 180 / Pi;
    if (deg < 0) deg += 360;
    if (deg >= 360) deg -= 360;
    return deg;
}

}  // namespace archive_parts

void reckonDerived(ArchiveRow& row) {
    ChannelValues values;
    values.fill(NAN);
    for (size_t c = 0; c < MeasuredColumns; ++c)
        values[ArchiveColumns[c].channel] = row.*ArchiveColumns[c].value;
    // As a poll's: each rounded to its decimals.
    deriveReadings(values, nullptr);
    for (size_t c = MeasuredColumns; c < ArchiveColumns.size(); ++c)
        row.*ArchiveColumns[c].value = values[ArchiveColumns[c].channel];
}

// ---- RunningReckoner ----

namespace {
// The live station's state, but a span's bound set by each row's interval instead.
std::unique_ptr<DerivedState> freshState() {
    auto s = std::make_unique<DerivedState>();
    s->windRun = DailyTotal(3600, INFINITY);
    s->rain = DailyTotal(60, INFINITY);
    return s;
}
}  // namespace

RunningReckoner::RunningReckoner() : state_(freshState()) {}
RunningReckoner::~RunningReckoner() = default;
RunningReckoner::RunningReckoner(RunningReckoner&&) noexcept = default;
RunningReckoner& RunningReckoner::operator=(RunningReckoner&&) noexcept = default;

void RunningReckoner::reckon(ArchiveRow& row) {
    if (row.time <= last_) {
        state_ = freshState();
        last_ = INT64_MIN;
    }
    ChannelValues values;
    values.fill(NAN);
    for (size_t c = 0; c < MeasuredColumns; ++c)
        values[ArchiveColumns[c].channel] = row.*ArchiveColumns[c].value;
    if (last_ != INT64_MIN &&
        static_cast<double>(row.time - last_) > 1.5 * static_cast<double>(row.interval_s))
        state_->interrupt();
    state_->feed(static_cast<double>(row.time), zonedTime(row.time).local, values);
    last_ = row.time;
    // As a poll's: each rounded to its decimals.
    deriveReadings(values, state_.get());
    for (size_t c = MeasuredColumns; c < ArchiveColumns.size(); ++c)
        row.*ArchiveColumns[c].value = values[ArchiveColumns[c].channel];
}

// ---- IntervalMeans ----

void IntervalMeans::add(const ArchiveRow& poll) {
    ++polls_;
    for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
        const double v = poll.*ArchiveColumns[c].value;
        last_[c] = v;
        if (std::isnan(v) || c == WindGustColumn) continue;
        sum_[c] += v;
        ++count_[c];
    }
    if (!std::isnan(poll.wind_direction_deg)) {
        const double a = poll.wind_direction_deg * Pi / 180;
        const double speed = std::isnan(poll.wind_kph) ? 0 : poll.wind_kph;
        x_ += speed * std::sin(a);
        y_ += speed * std::cos(a);
        ux_ += std::sin(a);
        uy_ += std::cos(a);
    }
    if (!std::isnan(poll.rain_flag))
        rain_ = std::max(std::isnan(rain_) ? 0.0 : rain_, poll.rain_flag != 0 ? 1.0 : 0.0);
    if (!std::isnan(poll.wind_kph))
        gust_ = std::isnan(gust_) ? poll.wind_kph : std::max(gust_, poll.wind_kph);
}

ArchiveRow IntervalMeans::row(std::int64_t time, std::int64_t interval,
                              const std::string& source) const {
    ArchiveRow r;
    r.time = time;
    r.interval_s = interval;
    r.polls = polls_;
    r.source = source;
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        r.*ArchiveColumns[c].value = count_[c] == 0   ? NAN
                                     : count_[c] == 1 ? sum_[c]
                                                      : sum_[c] / static_cast<double>(count_[c]);
    // A running reading (a total since midnight, a change over three hours): the last poll's.
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        if (Channels[ArchiveColumns[c].channel].aggregate == Aggregate::Last && polls_ > 0)
            r.*ArchiveColumns[c].value = last_[c];
    if (count_[WindDirectionColumn] > 1) {
        r.wind_direction_deg = directionOf(x_, y_);
        if (std::isnan(r.wind_direction_deg)) r.wind_direction_deg = directionOf(ux_, uy_);
    }
    r.rain_flag = rain_;
    r.wind_gust_kph = gust_;
    return r;
}

// ---- DayTotals ----

void DayTotals::add(double value, std::int64_t time, double speed) {
    if (value < min || (value == min && time < min_time)) {
        min = value;
        min_time = time;
    }
    if (value > max || (value == max && time < max_time)) {
        max = value;
        max_time = time;
    }
    sum += value;
    ++count;
    if (speed != 0) {
        const double a = value * Pi / 180;
        xsum += speed * std::sin(a);
        ysum += speed * std::cos(a);
    }
}

void DayTotals::add(const DayTotals& o) {
    if (o.count == 0) return;
    if (o.min < min || (o.min == min && o.min_time < min_time)) {
        min = o.min;
        min_time = o.min_time;
    }
    if (o.max > max || (o.max == max && o.max_time < max_time)) {
        max = o.max;
        max_time = o.max_time;
    }
    sum += o.sum;
    count += o.count;
    xsum += o.xsum;
    ysum += o.ysum;
}

// ---- RowTotals ----

RowTotals::RowTotals() : zone_(std::make_unique<LocalZone>()) {}
RowTotals::~RowTotals() = default;
RowTotals::RowTotals(RowTotals&&) noexcept = default;
RowTotals& RowTotals::operator=(RowTotals&&) noexcept = default;

void RowTotals::add(const ArchiveRow& row) {
    const std::int64_t day = floorDiv(zone_->localOfInstant(row.time), SecondsPerDay);
    if (day != day_) {
        for (size_t c = 0; c < ArchiveColumns.size(); ++c)
            current_[c] = &days_[{day, static_cast<int>(c)}];
        day_ = day;
    }
    const double speed = std::isnan(row.wind_kph) ? 0 : row.wind_kph;
    for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
        const double v = row.*ArchiveColumns[c].value;
        if (!std::isnan(v)) current_[c]->add(v, row.time, c == WindDirectionColumn ? speed : 0.0);
    }
}

void RowTotals::add(const RowTotals& other) {
    for (const auto& [key, t] : other.days_)
        days_[key].add(t);
}

void RowTotals::clear() {
    days_.clear();
    day_ = INT64_MIN;
}

void RowTotals::assign(DayMap&& days) {
    days_ = std::move(days);
    day_ = INT64_MIN;
}

RowTotals::DayMap RowTotals::release() {
    DayMap days = std::move(days_);
    clear();
    std::erase_if(days, [](const auto& entry) { return entry.second.count == 0; });
    return days;
}

}  // namespace nimbrel
