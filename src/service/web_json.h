#pragma once
// Small pieces of the web interfaces' output: JSON strings and numbers, ISO times of instants,
// and the reading of a query's times.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// become U+FFFD, so any text stays valid JSON.
std::string jsonString(std::string_view text);
// The shortest text that reads back as `v`, with at most `decimals` decimals; "null" for NaN or
// an infinity.
std::string jsonNumber(double v, int decimals = 6);
// An instant as the CSV export writes times: "2003-07-05T14:30:59+02:00" (local time with its
// UTC offset).
std::string isoTimeOfInstant(std::int64_t instant);
// A time given in a query: what the CSV export's --from and --to take ("2003-07-05",
// "2003-07-05T14:30:59+02:00", ...). A bare date is the start of its day, or with `endOfDay` its
// last second.
std::optional<std::int64_t> queryTime(std::string_view text, bool endOfDay);
// A query argument as a URL carries it: every byte but letters, digits and "-._~" as %XX.
std::string urlEncoded(std::string_view text);

}  // namespace nimbrel
