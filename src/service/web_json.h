#pragma once
// Small pieces of the web interfaces' output: JSON strings and numbers, ISO times of instants,
// and the reading of a query's times.
#include "service/history_source.h"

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
// jsonNumber(v, decimals) appended to `out`.
void appendJsonNumber(std::string& out, double v, int decimals);

// The question an /api/history answer answers: its instants, the bound on its rows (with the
// default, which its `next` link leaves out) and its step (0: every row).
struct HistoryQuery {
    std::int64_t from = 0, to = 0;
    long limit = 0, defaultLimit = 0;
    std::int64_t step = 0;
};
// The body of an /api/history answer: the history's kind, the query's times, the page's rows
// with every reading, and the link to the next page (null when there is none).
std::string historyJson(const std::string& kind, const HistoryQuery& query,
                        const HistoryPage& page);

}  // namespace nimbrel
