#pragma once
// The station's history as the web page and /api/history read it: rows of readings between two
// instants, a bounded number at a time, and the summary of a day or a month. The archive is one
// source; without it, MemoryHistory keeps the polls since the start (bounded) in the same form.
// Every member is safe to call from any thread while the polls add rows.
#include "station/readings.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

struct LocalTime;

// One interval of readings: the means of its polls, named as the CSV export's columns.
struct HistoryRow {
    std::int64_t time = 0;      // the interval's end, seconds since 1970 UTC
    std::int64_t interval = 0;  // its length in seconds
    long polls = 0;
    Readings readings{};
    double wind_gust_kph = 0;  // the interval's highest speed
};

// At most `limit` rows with from <= time <= to, oldest first; `next` is the time of the first
// row left out when there are more.
struct HistoryPage {
    std::vector<HistoryRow> rows;
    std::optional<std::int64_t> next;
};

// One reading over a period, as the archive's summary names its fields.
struct HistorySummary {
    std::string reading;  // the column's name: "temperature_c"
    double min = 0;
    std::int64_t min_time = 0;
    double max = 0;
    std::int64_t max_time = 0;
    double mean = 0;
    long count = 0;
};

class HistorySource {
  public:
    virtual ~HistorySource() = default;
    // "archive" or "memory": what the page and the JSON tell the reader.
    virtual std::string kind() const = 0;
    // With `step` > 0 the rows of each step-long bucket (aligned to multiples of `step` since
    // 1970) come as one row, their mean, timed at the bucket's last row: a year in a chart.
    virtual HistoryPage rows(std::int64_t from, std::int64_t to, std::size_t limit,
                             std::int64_t step) const = 0;
    // The readings of the rows with from < time <= to (a row's time is its interval's end, so
    // the row ending at midnight belongs to the day before), in the order of ReadingColumns then
    // wind_gust_kph; readings without a value in the period are left out.
    virtual std::vector<HistorySummary> summary(std::int64_t from, std::int64_t to) const = 0;
};

// What a station service offers the web page when it keeps a history (the archive does): the web
// page looks for it among the services started before it.
class HistoryService {
  public:
    virtual ~HistoryService() = default;
    virtual const HistorySource* historySource() const = 0;
};

// The means of the polls of one interval, as the archive keeps them: the displayed values
// averaged, the direction as the mean of the wind vectors, rain when any poll saw it, the gust
// the highest speed.
class PollMeans {
  public:
    void add(const Readings& r);
    bool empty() const { return polls_ == 0; }
    HistoryRow row(std::int64_t time, std::int64_t interval) const;
    void clear() { *this = PollMeans(); }

  private:
    static constexpr std::size_t Count = ReadingColumns.size();
    double sums_[Count] = {};
    long counts_[Count] = {};
    double windX_ = 0, windY_ = 0;
    long windVectors_ = 0;
    bool rain_ = false;
    double gust_ = 0;
    long polls_ = 0;
};

// The mean of rows as one row (the buckets of HistorySource::rows), timed at the last of them.
HistoryRow meanOfRows(const std::vector<HistoryRow>& rows);

// The summary of `rows` (any order) as HistorySource::summary gives it.
std::vector<HistorySummary> summaryOfRows(const std::vector<HistoryRow>& rows);

// The polls since the start, in memory: one row per `interval` seconds of the local clock, the
// newest `capacity` rows kept.
class MemoryHistory : public HistorySource {
  public:
    static constexpr std::int64_t DefaultInterval = 60;
    static constexpr std::size_t DefaultCapacity = 7 * 24 * 60;  // a week of minutes

    explicit MemoryHistory(std::int64_t interval = DefaultInterval,
                           std::size_t capacity = DefaultCapacity);

    // A poll at instant `at` (whole seconds): closes the open interval when `at` reaches its end.
    void add(const Readings& readings, std::int64_t at);
    // A whole row, for a source filled from elsewhere (tests, a replay); rows come in time order.
    void addRow(const HistoryRow& row);

    std::string kind() const override { return "memory"; }
    HistoryPage rows(std::int64_t from, std::int64_t to, std::size_t limit,
                     std::int64_t step) const override;
    std::vector<HistorySummary> summary(std::int64_t from, std::int64_t to) const override;

    std::size_t size() const;
    std::int64_t interval() const { return interval_; }

  private:
    void pushLocked(const HistoryRow& row);

    const std::int64_t interval_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<HistoryRow> rows_;
    PollMeans open_;
    std::int64_t openEnd_ = 0;  // the end of the open interval
};

// The instant of a local time with the system's time zone rules.
std::int64_t instantOf(const LocalTime& t);

}  // namespace nimbrel
