#pragma once
// What the archive's sources share inside the service: the row read back from a statement, the
// wind direction of a vector sum, and the summaries of stored days as both backends read them.
#include "service/archive.h"
#include "service/archive_sqlite.h"

namespace nimbrel::archive_parts {

inline constexpr double Pi = 3.14159265358979323846;

// Every column of the archive table in its order, from ?1 to ?2 by time.
inline constexpr const char* SelectRows =
    "SELECT * FROM archive WHERE time >= ?1 AND time <= ?2 ORDER BY time";

// The local calendar day `day` (days since 1970-01-01) as "2003-07-05".
std::string dayText(std::int64_t day);

// One day and reading of the day_summary table as stored.
struct StoredDay {
    std::string day;      // "2003-07-05"
    std::string reading;  // the column's name
    DayTotals totals;
};

// The first and last day texts of the summaries of [from, to] ("" and "~" for no bound).
std::pair<std::string, std::string> dayRange(LocalZone& zone, std::optional<std::int64_t> from,
                                             std::optional<std::int64_t> to);
// The summaries per period of stored days in day order (any reading order within a day).
std::vector<ArchiveSummary> summariesOf(SummaryPeriod period, const std::vector<StoredDay>& days);
// What disagrees between the summaries counted from the rows and those stored, one a line.
std::vector<std::string> summaryDifferences(const RowTotals::DayMap& counted,
                                            const std::vector<StoredDay>& stored);

// The row a statement over `SELECT *` stands on.
ArchiveRow readRow(const sqlite::Statement& s);
// The direction (degrees from north, 0 to 360) of the vector sum x east, y north; NaN for none.
double directionOf(double x, double y);

}  // namespace nimbrel::archive_parts
