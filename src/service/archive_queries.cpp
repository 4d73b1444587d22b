// What the archive answers: pages and scans of rows, the summaries of days, months and years,
// the check against a recount and the rebuild of the summaries.
#include "logdata/export_time.h"
#include "service/archive.h"
#include "service/archive_parts.h"
#include "service/archive_sqlite.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace nimbrel {

using archive_parts::directionOf;
using archive_parts::readRow;
using archive_parts::SelectRows;

namespace archive_parts {

ArchiveRow readRow(const sqlite::Statement& s) {
    ArchiveRow r;
    r.time = s.integer(0);
    r.interval_s = s.integer(1);
    r.polls = s.integer(2);
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        r.*ArchiveColumns[c].value = s.real(static_cast<int>(3 + c));
    r.source = std::string(s.text(14));
    return r;
}

}  // namespace archive_parts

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

std::int64_t Archive::rowCount() {
    try {
        return db_->queryInt("SELECT count(*) FROM archive");
    } catch (const std::exception& e) {
        fail(e);
    }
}

ArchiveRowPage Archive::rows(std::int64_t from, std::int64_t to, size_t limit) {
    ArchiveRowPage page;
    try {
        sqlite::Statement s(*db_, SelectRows);
        s.bind(1, from).bind(2, to);
        while (s.step()) {
            if (page.rows.size() == limit) {
                page.next = s.integer(0);
                break;
            }
            page.rows.push_back(readRow(s));
        }
    } catch (const std::exception& e) {
        fail(e);
    }
    return page;
}

void Archive::scanRows(std::int64_t from, std::int64_t to,
                       const std::function<void(const ArchiveRow&)>& take) {
    try {
        sqlite::Statement s(*db_, SelectRows);
        s.bind(1, from).bind(2, to);
        ArchiveRow r;
        while (s.step()) {
            r.time = s.integer(0);
            r.interval_s = s.integer(1);
            r.polls = s.integer(2);
            for (size_t c = 0; c < ArchiveColumns.size(); ++c)
                r.*ArchiveColumns[c].value = s.real(static_cast<int>(3 + c));
            r.source.assign(s.text(14));
            take(r);
        }
    } catch (const ArchiveError&) {
        throw;
    } catch (const sqlite::SqliteError& e) {
        fail(e);
    }
}

std::vector<ArchiveSummary> Archive::summaries(SummaryPeriod period,
                                               std::optional<std::int64_t> from,
                                               std::optional<std::int64_t> to) {
    const size_t keyLength = period == SummaryPeriod::Day     ? 10
                             : period == SummaryPeriod::Month ? 7
                                                              : 4;
    const std::string first =
        from ? dayText(floorDiv(zone_->localOfInstant(*from), SecondsPerDay)) : "";
    const std::string last =
        to ? dayText(floorDiv(zone_->localOfInstant(*to), SecondsPerDay)) : "~";
    std::vector<ArchiveSummary> out;
    try {
        sqlite::Statement s(*db_,
                            "SELECT day, reading, min, min_time, max, max_time, sum, count, xsum, "
                            "ysum FROM day_summary WHERE day >= ?1 AND day <= ?2 ORDER BY day");
        s.bind(1, std::string_view(first)).bind(2, std::string_view(last));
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
        while (s.step()) {
            const std::string_view key = s.text(0).substr(0, keyLength);
            if (key != current) {
                if (!current.empty()) emit();
                current = std::string(key);
            }
            const int c = columnIndex(s.text(1));
            if (c < 0) continue;
            DayTotals t;
            t.min = s.real(2);
            t.min_time = s.integer(3);
            t.max = s.real(4);
            t.max_time = s.integer(5);
            t.sum = s.real(6);
            t.count = s.integer(7);
            t.xsum = s.real(8);
            t.ysum = s.real(9);
            totals[static_cast<size_t>(c)].add(t);
        }
        if (!current.empty()) emit();
    } catch (const std::exception& e) {
        fail(e);
    }
    return out;
}

Archive::DayMap Archive::recount() {
    RowTotals totals;
    sqlite::Statement s(*db_, "SELECT * FROM archive ORDER BY time");
    while (s.step())
        totals.add(readRow(s));
    return totals.release();
}

ArchiveCheck Archive::check() {
    ArchiveCheck result;
    try {
        {
            sqlite::Statement s(*db_, "PRAGMA integrity_check");
            std::string text;
            while (s.step()) {
                if (!text.empty()) text += "; ";
                text += s.text(0);
            }
            result.integrity = text;
        }
        DayMap counted = recount();
        DayMap stored;
        std::map<std::string, std::int64_t> dayNumbers;
        for (const auto& [key, t] : counted)
            dayNumbers[dayText(key.first)] = key.first;
        sqlite::Statement s(*db_,
                            "SELECT day, reading, min, min_time, max, max_time, sum, count, xsum, "
                            "ysum FROM day_summary");
        while (s.step()) {
            const std::string day(s.text(0));
            const int c = columnIndex(s.text(1));
            auto found = dayNumbers.find(day);
            if (c < 0 || found == dayNumbers.end()) {
                result.differences.push_back(day + " " + std::string(s.text(1)) +
                                             ": a summary without rows");
                continue;
            }
            DayTotals& t = stored[{found->second, c}];
            t.min = s.real(2);
            t.min_time = s.integer(3);
            t.max = s.real(4);
            t.max_time = s.integer(5);
            t.sum = s.real(6);
            t.count = s.integer(7);
            t.xsum = s.real(8);
            t.ysum = s.real(9);
        }
        for (const auto& [key, want] : counted) {
            const std::string name =
                dayText(key.first) + " " + ArchiveColumns[static_cast<size_t>(key.second)].name;
            auto got = stored.find(key);
            if (got == stored.end()) {
                result.differences.push_back(name + ": no summary for " +
                                             std::to_string(want.count) + " rows");
                continue;
            }
            const DayTotals& g = got->second;
            if (g.count != want.count || g.min != want.min || g.max != want.max ||
                g.min_time != want.min_time || g.max_time != want.max_time ||
                !closeTo(g.sum, want.sum) || !closeTo(g.xsum, want.xsum) ||
                !closeTo(g.ysum, want.ysum))
                result.differences.push_back(
                    name + ": the summary (count " + std::to_string(g.count) + ", min " +
                    std::to_string(g.min) + ", max " + std::to_string(g.max) + ", sum " +
                    std::to_string(g.sum) + ") disagrees with a recount (count " +
                    std::to_string(want.count) + ", min " + std::to_string(want.min) + ", max " +
                    std::to_string(want.max) + ", sum " + std::to_string(want.sum) + ")");
        }
        for (const auto& [key, g] : stored)
            if (!counted.count(key))
                result.differences.push_back(dayText(key.first) + " " +
                                             ArchiveColumns[static_cast<size_t>(key.second)].name +
                                             ": a summary of " + std::to_string(g.count) +
                                             " rows the archive lacks");
    } catch (const std::exception& e) {
        fail(e);
    }
    return result;
}

void Archive::rebuildSummaries() {
    if (!upsert_) throw ArchiveError(path_ + ": opened for reading only");
    try {
        sqlite::Transaction t(*db_);
        db_->exec("DELETE FROM day_summary");
        pending_.assign(recount());
        flushTotals();
        t.commit();
    } catch (const std::exception& e) {
        pending_.clear();
        fail(e);
    }
}

}  // namespace nimbrel
