#pragma once
// The records of the archive: the highest and lowest of the temperature, chill, dew point, heat
// index, humidity, pressure, wind and gust with their times, for today, yesterday, this month,
// this year and all time, folded from the day summaries alone (no row is read).
//
// For the web page: `recordsJson(archive, now)` is the body of /api/records, over an Archive
// opened with Mode::Read on the page's own thread; it throws ArchiveError as every query does.
#include "service/archive.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class LocalZone;

// A date of the local calendar.
struct CivilDate {
    int year = 1970, month = 1, day = 1;
};
// The date of a day number (days since 1970-01-01).
CivilDate civilOfDay(std::int64_t day);
// "2003-07-05".
std::string dateText(const CivilDate& date);
// The number of days of a month.
int daysInMonth(int year, int month);

// The readings whose records are kept, in the order shown. A reading the archive does not store
// (no column of that name) has no row.
inline constexpr std::array<std::string_view, 8> RecordReadings{
    "temperature_c", "chill_c",     "dew_point_c", "heat_index_c",
    "humidity_pct",  "pressure_mb", "wind_kph",    "wind_gust_kph",
};

struct RecordExtreme {
    double value = NAN;     // NaN: no value in the period
    std::int64_t time = 0;  // the instant; the earliest one on a tie
};

struct ReadingRecord {
    std::string_view reading;
    RecordExtreme highest, lowest;
};

struct PeriodRecords {
    std::string_view key;     // "today", "yesterday", "this_month", "this_year", "all_time"
    std::string_view label;   // "today", "yesterday", "this month", "this year", "all time"
    std::string first, last;  // the local dates the period covers ("" for all time of no rows)
    std::vector<ReadingRecord> readings;  // RecordReadings that the archive stores, in order
};

struct ArchiveRecords {
    std::int64_t now = 0;  // the instant that says which day is today
    std::vector<PeriodRecords> periods;
};

// The records of the five periods, "today" being the local date of `now`.
ArchiveRecords archiveRecords(Archive& archive, std::int64_t now);

// A readable table: period, reading, highest, its time, lowest, its time (times ISO 8601 with
// their UTC offset; a reading without a value in the period blank).
std::string recordsTable(const ArchiveRecords& records, LocalZone& zone);
// CSV with a header line (CRLF, as the other tables): period,reading,highest,highest_time,
// lowest,lowest_time; the period as its key.
std::string recordsCsv(const ArchiveRecords& records, LocalZone& zone);
// JSON:
//   {"time":"2003-07-05T14:30:59+02:00",
//    "readings":["temperature_c",...],
//    "periods":{"today":{"from":"2003-07-05","to":"2003-07-05",
//                        "temperature_c":{"highest":24.5,"highest_time":"...",
//                                         "lowest":12.1,"lowest_time":"..."},...},
//               "yesterday":{...},"this_month":{...},"this_year":{...},"all_time":{...}}}
// A value (and its time) null when the period holds none.
std::string recordsJson(const ArchiveRecords& records);
// The body of /api/records.
std::string recordsJson(Archive& archive, std::int64_t now);

}  // namespace nimbrel
