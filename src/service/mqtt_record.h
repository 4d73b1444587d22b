#pragma once
// The interval record a station publishes on MQTT (PREFIX/record, QoS 1): the archive's row of
// each interval (its end, the interval, the polls and every stored reading), made from the
// polls as the archive makes it, whether or not the station keeps an archive of its own. And
// the record read back, as the hub reads it.
#include "service/archive.h"
#include "station/interval.h"
#include "station/sample.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// The records of each interval (whole multiples of `interval` in Unix seconds), summed up from
// the polls' samples as the archive sums them.
class IntervalRecords {
  public:
    explicit IntervalRecords(std::int64_t interval) : aggregator_(interval) {}
    // Takes a poll; the record of the interval before when this poll opens a new one.
    std::optional<ArchiveRow> add(const Sample& sample);
    // The open interval's record (at the end of the run), if it had polls.
    std::optional<ArchiveRow> finish();
    std::int64_t interval() const { return aggregator_.interval(); }

  private:
    IntervalAggregator aggregator_;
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
