#pragma once
// Times of the CSV export: the calendar times of the clock module and the stamps in the names
// of the unit's files.
#include "platform/calendar_time.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbrel {

// "03Jul05 14-30-59" as local seconds (the year 2000 + yy); nothing for a text that is not a
// valid stamp.
std::optional<std::int64_t> parseFileStamp(std::string_view stamp);

}  // namespace nimbrel
