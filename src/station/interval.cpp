#include "station/interval.h"

#include <algorithm>

namespace nimbrel {

namespace {
constexpr double Pi = 3.14159265358979323846;

std::int64_t floorDivision(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}  // namespace

double directionOfVector(double x, double y) {
    if (x == 0 && y == 0) return NAN;
    double deg = std::atan2(x, y) * 180 / Pi;
    if (deg < 0) deg += 360;
    if (deg >= 360) deg -= 360;
    return deg;
}

void IntervalSums::add(const Sample& s) {
    if (polls_ == 0) {
        first_ = s.time.utc;
        sum_.fill(0);
        count_.fill(0);
    }
    ++polls_;
    last_ = s.time.utc;
    last_values_ = s.values;
    for (size_t c = 0; c < Channels.size(); ++c) {
        const Channel& ch = Channels[c];
        const double v = s.values[ch.source];
        if (std::isnan(v)) continue;
        switch (ch.aggregate) {
        case Aggregate::Mean:
        case Aggregate::Direction:
            sum_[c] += v;
            ++count_[c];
            break;
        case Aggregate::Any:
            sum_[c] = std::max(sum_[c], v != 0 ? 1.0 : 0.0);
            ++count_[c];
            break;
        case Aggregate::Highest:
            sum_[c] = count_[c] == 0 ? v : std::max(sum_[c], v);
            ++count_[c];
            break;
        case Aggregate::Last:
            break;
        }
    }
    const double direction = s.values[ChWindDirection];
    if (!std::isnan(direction)) {
        const double a = direction * Pi / 180;
        const double speed = std::isnan(s.values[ChWindKph]) ? 0 : s.values[ChWindKph];
        x_ += speed * std::sin(a);
        y_ += speed * std::cos(a);
        ux_ += std::sin(a);
        uy_ += std::cos(a);
    }
    if (!std::isnan(s.values[ChRainFlag]) && s.values[ChRainFlag] != 0) ++rainPolls_;
}

IntervalRecord IntervalSums::record(std::int64_t end, std::int64_t interval) const {
    IntervalRecord r;
    r.end = end;
    r.interval_s = interval;
    r.polls = polls_;
    r.first = first_;
    r.last = last_;
    for (size_t c = 0; c < Channels.size(); ++c) {
        const Channel& ch = Channels[c];
        const long n = count_[c];
        switch (ch.aggregate) {
        case Aggregate::Mean:
            r.values[c] = n == 0 ? NAN : n == 1 ? sum_[c] : sum_[c] / static_cast<double>(n);
            break;
        case Aggregate::Direction:
            r.values[c] = n == 0 ? NAN : sum_[c];
            if (n > 1) {
                r.values[c] = directionOfVector(x_, y_);
                if (std::isnan(r.values[c])) r.values[c] = directionOfVector(ux_, uy_);
            }
            break;
        case Aggregate::Any:
        case Aggregate::Highest:
            r.values[c] = n == 0 ? NAN : sum_[c];
            break;
        case Aggregate::Last:
            r.values[c] = polls_ ? last_values_[ch.source] : NAN;
            break;
        }
    }
    const long flags = count_[ChRainFlag];
    r.rainShare = flags ? static_cast<double>(rainPolls_) / static_cast<double>(flags) : NAN;
    return r;
}

IntervalAggregator::IntervalAggregator(std::int64_t intervalSeconds)
    : interval_(std::max<std::int64_t>(1, intervalSeconds)) {}

std::int64_t IntervalAggregator::endOf(std::int64_t utc) const {
    return floorDivision(utc, interval_) * interval_ + interval_;
}

std::optional<IntervalRecord> IntervalAggregator::add(const Sample& sample) {
    const std::int64_t end = endOf(sample.time.utc);
    std::optional<IntervalRecord> closed;
    if (!sums_.empty() && end != openEnd_) closed = close();
    openEnd_ = end;
    sums_.add(sample);
    return closed;
}

std::optional<IntervalRecord> IntervalAggregator::close() {
    if (sums_.empty()) return std::nullopt;
    IntervalRecord r = sums_.record(openEnd_, interval_);
    sums_ = IntervalSums();
    return r;
}

}  // namespace nimbrel
