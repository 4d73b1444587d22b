// What the SQLite archive answers: pages and scans of rows, the summaries of days, months and
// years, the check against a recount and the rebuild of the summaries.
#include "platform/calendar_time.h"
#include "service/archive.h"
#include "service/archive_parts.h"
#include "service/archive_sqlite.h"
#include "service/archive_sqlite_store.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace nimbrel {

using namespace archive_parts;

namespace archive_parts {

ArchiveRow readRow(const sqlite::Statement& s) {
    ArchiveRow r;
    r.time = s.integer(0);
    r.interval_s = s.integer(1);
    r.polls = s.integer(2);
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        r.*ArchiveColumns[c].value = s.real(static_cast<int>(3 + c));
    r.source = std::string(s.text(3 + static_cast<int>(ArchiveColumns.size())));
    return r;
}

}  // namespace archive_parts

std::int64_t SqliteArchive::rowCount() {
    try {
        return db_->queryInt("SELECT count(*) FROM archive");
    } catch (const std::exception& e) {
        fail(e);
    }
}

ArchiveRowPage SqliteArchive::rows(std::int64_t from, std::int64_t to, size_t limit) {
    ArchiveRowPage page;
    try {
        sqlite::Statement s(*db_, SelectRows.c_str());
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

void SqliteArchive::scanRows(std::int64_t from, std::int64_t to,
                             const std::function<void(const ArchiveRow&)>& take) {
    try {
        sqlite::Statement s(*db_, SelectRows.c_str());
        s.bind(1, from).bind(2, to);
        ArchiveRow r;
        while (s.step()) {
            r.time = s.integer(0);
            r.interval_s = s.integer(1);
            r.polls = s.integer(2);
            for (size_t c = 0; c < ArchiveColumns.size(); ++c)
                r.*ArchiveColumns[c].value = s.real(static_cast<int>(3 + c));
            r.source.assign(s.text(3 + static_cast<int>(ArchiveColumns.size())));
            take(r);
        }
    } catch (const ArchiveError&) {
        throw;
    } catch (const sqlite::SqliteError& e) {
        fail(e);
    }
}

namespace {

const char* const SelectDays = "SELECT day, reading, min, min_time, max, max_time, sum, count, "
                               "xsum, ysum FROM day_summary";

StoredDay storedDay(const sqlite::Statement& s) {
    StoredDay d;
    d.day = std::string(s.text(0));
    d.reading = std::string(s.text(1));
    DayTotals& t = d.totals;
    t.min = s.real(2);
    t.min_time = s.integer(3);
    t.max = s.real(4);
    t.max_time = s.integer(5);
    t.sum = s.real(6);
    t.count = s.integer(7);
    t.xsum = s.real(8);
    t.ysum = s.real(9);
    return d;
}

}  // namespace

std::vector<ArchiveSummary> SqliteArchive::summaries(SummaryPeriod period,
                                                     std::optional<std::int64_t> from,
                                                     std::optional<std::int64_t> to) {
    const auto [first, last] = dayRange(*zone_, from, to);
    std::vector<StoredDay> days;
    try {
        sqlite::Statement s(
            *db_,
            (std::string(SelectDays) + " WHERE day >= ?1 AND day <= ?2 ORDER BY day").c_str());
        s.bind(1, std::string_view(first)).bind(2, std::string_view(last));
        while (s.step())
            days.push_back(storedDay(s));
    } catch (const std::exception& e) {
        fail(e);
    }
    return summariesOf(period, days);
}

SqliteArchive::DayMap SqliteArchive::recount() {
    RowTotals totals;
    sqlite::Statement s(
        *db_,
        (std::string("SELECT ") + ArchiveRowColumnNames + " FROM archive ORDER BY time").c_str());
    while (s.step())
        totals.add(readRow(s));
    return totals.release();
}

ArchiveCheck SqliteArchive::check() {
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
        const DayMap counted = recount();
        std::vector<StoredDay> stored;
        sqlite::Statement s(*db_, SelectDays);
        while (s.step())
            stored.push_back(storedDay(s));
        result.differences = summaryDifferences(counted, stored);
    } catch (const std::exception& e) {
        fail(e);
    }
    return result;
}

void SqliteArchive::rebuildSummaries() {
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
