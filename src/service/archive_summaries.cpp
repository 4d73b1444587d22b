// The day summaries as both backends read them back: the periods of stored days, and the
// check of the stored days against a recount of the rows; what else both answer alike. And the
// Archive's choice of backend.
#include "platform/calendar_time.h"
#include "service/archive.h"
#include "service/archive_parts.h"
#include "service/archive_postgres_store.h"
#include "service/archive_sqlite_store.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace nimbrel {

namespace archive_parts {

namespace {

// Equal but for the rounding of a sum taken in another order.
bool closeTo(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

int columnIndex(std::string_view name) {
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        if (name == ArchiveColumns[c].name) return static_cast<int>(c);
    return -1;
}

}  // namespace

std::string dayText(std::int64_t day) {
    std::string text;
    appendIsoTime(text, day * SecondsPerDay, day * SecondsPerDay);
    return text.substr(0, 10);
}

std::pair<std::string, std::string> dayRange(LocalZone& zone, std::optional<std::int64_t> from,
                                             std::optional<std::int64_t> to) {
    return {from ? dayText(floorDiv(zone.localOfInstant(*from), SecondsPerDay)) : "",
            to ? dayText(floorDiv(zone.localOfInstant(*to), SecondsPerDay)) : "~"};
}

std::vector<ArchiveSummary> summariesOf(SummaryPeriod period, const std::vector<StoredDay>& days) {
    const size_t keyLength = period == SummaryPeriod::Day     ? 10
                             : period == SummaryPeriod::Month ? 7
                                                              : 4;
    std::vector<ArchiveSummary> out;
    std::string current;
    std::array<DayTotals, ArchiveColumns.size()> totals{};
    auto emit = [&] {
        for (size_t c = 0; c < totals.size(); ++c) {
            const DayTotals& t = totals[c];
            if (t.count == 0) continue;
            ArchiveSummary a;
            a.period = current;
            a.reading = ArchiveColumns[c].name;
            a.min = t.min;
            a.min_time = t.min_time;
            a.max = t.max;
            a.max_time = t.max_time;
            a.count = t.count;
            a.mean = c == WindDirectionColumn ? directionOf(t.xsum, t.ysum)
                                              : t.sum / static_cast<double>(t.count);
            out.push_back(std::move(a));
        }
        totals = {};
    };
    for (const StoredDay& d : days) {
        const std::string_view key = std::string_view(d.day).substr(0, keyLength);
        if (key != current) {
            if (!current.empty()) emit();
            current = std::string(key);
        }
        const int c = columnIndex(d.reading);
        if (c < 0) continue;
        totals[static_cast<size_t>(c)].add(d.totals);
    }
    if (!current.empty()) emit();
    return out;
}

std::vector<std::string> summaryDifferences(const RowTotals::DayMap& counted,
                                            const std::vector<StoredDay>& storedDays) {
    std::vector<std::string> differences;
    RowTotals::DayMap stored;
    std::map<std::string, std::int64_t> dayNumbers;
    for (const auto& [key, t] : counted)
        dayNumbers[dayText(key.first)] = key.first;
    for (const StoredDay& d : storedDays) {
        const int c = columnIndex(d.reading);
        auto found = dayNumbers.find(d.day);
        if (c < 0 || found == dayNumbers.end()) {
            differences.push_back(d.day + " " + d.reading + ": a summary without rows");
            continue;
        }
        stored[{found->second, c}] = d.totals;
    }
    for (const auto& [key, want] : counted) {
        const std::string name =
            dayText(key.first) + " " + ArchiveColumns[static_cast<size_t>(key.second)].name;
        auto got = stored.find(key);
        if (got == stored.end()) {
            differences.push_back(name + ": no summary for " + std::to_string(want.count) +
                                  " rows");
            continue;
        }
        const DayTotals& g = got->second;
        if (g.count != want.count || g.min != want.min || g.max != want.max ||
            g.min_time != want.min_time || g.max_time != want.max_time ||
            !closeTo(g.sum, want.sum) || !closeTo(g.xsum, want.xsum) || !closeTo(g.ysum, want.ysum))
            differences.push_back(
                name + ": the summary (count " + std::to_string(g.count) + ", min " +
                std::to_string(g.min) + ", max " + std::to_string(g.max) + ", sum " +
                std::to_string(g.sum) + ") disagrees with a recount (count " +
                std::to_string(want.count) + ", min " + std::to_string(want.min) + ", max " +
                std::to_string(want.max) + ", sum " + std::to_string(want.sum) + ")");
    }
    for (const auto& [key, g] : stored)
        if (!counted.count(key))
            differences.push_back(
                dayText(key.first) + " " + ArchiveColumns[static_cast<size_t>(key.second)].name +
                ": a summary of " + std::to_string(g.count) + " rows the archive lacks");
    return differences;
}

// ---- What both backends answer alike ----

ArchiveRowPage BatchedStore::rows(std::int64_t from, std::int64_t to, size_t limit,
                                  RowParts parts) {
    ArchiveRowPage page;
    page.rows.reserve(std::min<size_t>(limit, 5000));
    scanRows(
        from, to,
        [&](const ArchiveRow& r) {
            if (page.rows.size() == limit) {
                page.next = r.time;
                return false;
            }
            page.rows.push_back(r);
            return true;
        },
        parts);
    return page;
}

std::vector<ArchiveSummary> BatchedStore::summaries(SummaryPeriod period,
                                                    std::optional<std::int64_t> from,
                                                    std::optional<std::int64_t> to) {
    const auto [first, last] = dayRange(zone(), from, to);
    std::vector<StoredDay> days;
    try {
        days = storedDays(first, last);
    } catch (const ArchiveError&) {
        throw;
    } catch (const std::exception& e) {
        fail(e);
    }
    return summariesOf(period, days);
}

ArchiveCheck BatchedStore::check() {
    ArchiveCheck result;
    try {
        result.integrity = integrity();
        const RowTotals::DayMap counted = recount();
        result.differences = summaryDifferences(counted, storedDays("", "~"));
    } catch (const ArchiveError&) {
        throw;
    } catch (const std::exception& e) {
        fail(e);
    }
    return result;
}

}  // namespace archive_parts

// ---- Archive: the backend the path names ----

Archive::Archive(const std::string& path, Mode mode, int busyMilliseconds,
                 const ArchiveStation& station)
    : path_(path) {
    if (isPostgresArchive(path))
        store_ = std::make_unique<PostgresArchive>(path, mode, busyMilliseconds, station);
    else
        store_ = std::make_unique<SqliteArchive>(path, mode, busyMilliseconds);
}

Archive::~Archive() = default;

void ArchiveStore::useStation(const std::string&) {
    throw ArchiveError("an SQLite archive holds the rows of one station");
}

}  // namespace nimbrel
