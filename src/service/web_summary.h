#pragma once
// /api/summary: each reading's lowest and highest value with their times, its mean and count,
// over the station's day (`day=YYYY-MM-DD`), month (`month=YYYY-MM`) or year (`year=YYYY`) by
// the station's own clock and zone; without an argument, the station's today.
#include "service/history_source.h"

#include <string>

namespace nimbrel {

struct LocalTime;

// The JSON of the summary, or an empty text with `error` (one line) for arguments that are no
// such period or more than one. A null argument was not given.
std::string summaryJson(const HistorySource& history, const LocalTime& now, const char* day,
                        const char* month, const char* year, std::string& error);

}  // namespace nimbrel
