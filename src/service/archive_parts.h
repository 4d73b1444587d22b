#pragma once
// What the archive's sources share inside the service: the row read back from a statement and
// the wind direction of a vector sum.
#include "service/archive.h"
#include "service/archive_sqlite.h"

namespace nimbrel::archive_parts {

inline constexpr double Pi = 3.14159265358979323846;

// Every column of the archive table in its order, from ?1 to ?2 by time.
inline constexpr const char* SelectRows =
    "SELECT * FROM archive WHERE time >= ?1 AND time <= ?2 ORDER BY time";

// The row a statement over `SELECT *` stands on.
ArchiveRow readRow(const sqlite::Statement& s);
// The direction (degrees from north, 0 to 360) of the vector sum x east, y north; NaN for none.
double directionOf(double x, double y);

}  // namespace nimbrel::archive_parts
