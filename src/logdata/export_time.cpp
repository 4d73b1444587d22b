#include "logdata/export_time.h"

#include "logdata/data_files.h"

namespace nimbrel {

std::optional<std::int64_t> parseFileStamp(std::string_view stamp) {
    if (stamp.size() != 16 || stamp[7] != ' ') return std::nullopt;
    const int yy = digitsAt(stamp, 0, 2), dd = digitsAt(stamp, 5, 2);
    if (yy < 0 || dd < 0) return std::nullopt;
    const auto& names = standardMonthNames();
    int month = 0;
    for (int m = 1; m <= 12; ++m)
        if (stamp.substr(2, 3) == names[static_cast<size_t>(m)]) month = m;
    if (month == 0 || !validDate(2000 + yy, month, dd)) return std::nullopt;
    auto t = timeOfDay(stamp.substr(8), '-');
    if (!t) return std::nullopt;
    return daysFromCivil(2000 + yy, month, dd) * SecondsPerDay + *t;
}

}  // namespace nimbrel
