#pragma once
// The interval record a station publishes on MQTT (PREFIX/record, QoS 1): the archive's row of
// each interval (its end, the interval, the polls and every stored reading), made from the
// polls as the archive makes it, whether or not the station keeps an archive of its own. And
// the record read back, as the hub reads it.
#include "logdata/export_time.h"
#include "service/archive.h"
#include "station/poll_listener.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// The means of the polls of each interval (whole multiples of `interval` in Unix seconds).
class IntervalRecords {
  public:
    explicit IntervalRecords(std::int64_t interval) : interval_(interval) {}
    // Takes a poll; the record of the interval before when this poll opens a new one.
    std::optional<ArchiveRow> add(const LiveDisplay& display, const LocalTime& at);
    // The open interval's record (at the end of the run), if it had polls.
    std::optional<ArchiveRow> finish();
    std::int64_t interval() const { return interval_; }

  private:
    std::int64_t instantOf(const LocalTime& t);

    std::int64_t interval_;
    LocalZone zone_;
    IntervalMeans means_;
    std::int64_t openEnd_ = 0;
    std::int64_t lastInstant_ = INT64_MIN;
};

// {"time":1057406460,"interval_s":60,"polls":30,"humidity_pct":60.5,...,"source":"live"}:
// every stored reading, null for none, each number as the shortest text that reads back as
// the same double.
std::string recordJson(const ArchiveRow& row);

// The members of a flat JSON object (numbers as their text, strings unescaped, null as none);
// false for anything else. `isText` says which members were strings.
bool parseFlatJson(std::string_view payload, std::map<std::string, std::optional<std::string>>& out,
                   std::map<std::string, bool>& isText);

// The record of a payload; none with `error` (one line) for anything but a record: not JSON,
// a missing or extra field, a value that is no number of its range.
std::optional<ArchiveRow> parseRecordJson(std::string_view payload, std::string& error);

}  // namespace nimbrel
