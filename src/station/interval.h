#pragma once
// Samples summed up into interval records: the one aggregation of the archive, the uploads, MQTT
// at its interval and the web history. The intervals are whole multiples of the interval in Unix
// seconds (a 60-second interval ends on the minute), reckoned on the samples' UTC instants, so
// the hour that the end of summer time repeats gets intervals of its own. Each channel is summed
// up as its Aggregate says: means of the polls that gave a number, the wind direction as the
// mean of the wind vectors (speed-weighted; in a calm, of the vane's unit vectors), the rain flag
// 1 when any poll saw rain, the gust the highest speed, a running total its last value.
#include "station/channels.h"
#include "station/sample.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace nimbrel {

// What an interval's record holds: exactly the archive's row (its time, interval_s, polls and the
// stored channels) and beside it the other channels, the share of the time with rain and the
// instants of its first and last sample.
struct IntervalRecord {
    std::int64_t end = 0;  // the interval's end, Unix seconds: the archive's `time`
    std::int64_t interval_s = 0;
    long polls = 0;
    std::int64_t first = 0, last = 0;  // UTC instants of the first and last sample
    ChannelValues values{};            // by ChannelId; NaN where no poll gave a number
    double rainShare = NAN;            // of the polls with a rain flag, the share that had it

    double operator[](ChannelId id) const { return values[id]; }
};

// The sums of samples in time order (of one interval, or of any span).
class IntervalSums {
  public:
    void add(const Sample& sample);
    bool empty() const { return polls_ == 0; }
    long polls() const { return polls_; }
    IntervalRecord record(std::int64_t end, std::int64_t interval) const;

  private:
    long polls_ = 0;
    std::int64_t first_ = 0, last_ = 0;
    ChannelValues sum_{}, last_values_{};
    std::array<long, ChannelIdCount> count_{};
    double x_ = 0, y_ = 0, ux_ = 0, uy_ = 0;  // wind vectors: speed-weighted and unit
    long rainPolls_ = 0;
};

class IntervalAggregator {
  public:
    // `intervalSeconds` at least 1.
    explicit IntervalAggregator(std::int64_t intervalSeconds);

    // Adds a sample; the record of the open interval when the sample falls in another one (which
    // it then opens).
    std::optional<IntervalRecord> add(const Sample& sample);
    // The open interval's record, if any poll is in it (the end of polling, the program's end);
    // the next sample opens a new one.
    std::optional<IntervalRecord> close();

    std::int64_t interval() const { return interval_; }
    // The end of the interval an instant falls in.
    std::int64_t endOf(std::int64_t utc) const;

  private:
    std::int64_t interval_;
    std::int64_t openEnd_ = 0;
    IntervalSums sums_;
};

// The direction in whole-circle degrees (0 north, 90 east) of a vector sum of east `x` and north
// `y`; NaN for none.
double directionOfVector(double x, double y);

}  // namespace nimbrel
