// What the archive on PostgreSQL answers: its stations, pages and scans of one station's rows,
// the summaries of its days, months and years, the check against a recount and the rebuild.
#include "service/archive_parts.h"
#include "service/archive_postgres.h"
#include "service/archive_postgres_store.h"

#include <algorithm>

namespace nimbrel {

using namespace archive_parts;

namespace {

// The columns a reader takes, the source by its name; from $2 to $3 of station $1, $4 at most.
std::string selectRows(RowParts parts) {
    // The measured readings stand in the archive's own row, so this form has no source name to
    // fetch. Both forms take the same four parameters in the same order, which lets scanRows bind
    // them alike.
    if (parts == RowParts::Measured)
        return std::string("SELECT ") + MeasuredRowColumnNames +
               " FROM archive WHERE station = $1 AND time >= $2 AND time <= $3 ORDER BY time "
               "LIMIT $4";
    std::string columns = pg::RowColumns;
    columns.replace(columns.rfind("source_id"), 9, "s.name");
    return "SELECT " + columns +
           " FROM archive a JOIN source s ON s.id = a.source_id WHERE a.station = $1 AND a.time "
           ">= $2 AND a.time <= $3 ORDER BY a.time LIMIT $4";
}

// Reads a row by position, in the order selectRows names the columns: time, interval and polls at
// 0 to 2, then reading c at 3 + c, then the source for whole rows. A measured row leaves the later
// readings and the source at ArchiveRow's defaults.
ArchiveRow rowOf(const pg::Result& r, int i, RowParts parts) {
    ArchiveRow row;
    row.time = r.integer(i, 0);
    row.interval_s = r.integer(i, 1);
    row.polls = r.integer(i, 2);
    const size_t columns = parts == RowParts::Whole ? ArchiveColumns.size() : MeasuredColumns;
    for (size_t c = 0; c < columns; ++c)
        row.*ArchiveColumns[c].value = r.real(i, static_cast<int>(3 + c));
    if (parts == RowParts::Whole)
        row.source = std::string(r.text(i, 3 + static_cast<int>(columns)));
    return row;
}

// The positions follow the SELECT of storedDays; a column added or moved there must be moved here
// too.
std::vector<StoredDay> storedDaysOf(const pg::Result& r) {
    std::vector<StoredDay> days;
    days.reserve(static_cast<size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        StoredDay d;
        d.day = std::string(r.text(i, 0));
        d.reading = std::string(r.text(i, 1));
        DayTotals& t = d.totals;
        t.min = r.real(i, 2);
        t.min_time = r.integer(i, 3);
        t.max = r.real(i, 4);
        t.max_time = r.integer(i, 5);
        t.sum = r.real(i, 6);
        t.count = r.integer(i, 7);
        t.xsum = r.real(i, 8);
        t.ysum = r.real(i, 9);
        days.push_back(std::move(d));
    }
    return days;
}

}  // namespace

// Walks the primary key from name to name: the smallest station first, then the smallest one
// greater than the last. With A and B stored the steps give A, B and a NULL, which ends the
// recursion and is filtered out. An empty table gives an empty list.
std::vector<std::string> PostgresArchive::stations() {
    std::vector<std::string> out;
    try {
        // One index probe a station, not a scan of every row.
        const pg::Result r = db_->exec(
            "WITH RECURSIVE s AS ((SELECT station FROM archive ORDER BY station LIMIT 1) "
            "UNION ALL SELECT (SELECT a.station FROM archive a WHERE a.station > s.station "
            "ORDER BY a.station LIMIT 1) FROM s WHERE s.station IS NOT NULL) "
            "SELECT station FROM s WHERE station IS NOT NULL");
        for (int i = 0; i < r.rows(); ++i)
            out.emplace_back(r.text(i, 0));
    } catch (const std::exception& e) {
        fail(e);
    }
    return out;
}

std::int64_t PostgresArchive::rowCount() {
    try {
        pg::Params p;
        p.add(std::string_view(station_));
        return db_->exec("SELECT count(*) FROM archive WHERE station = $1", p).integer(0, 0);
    } catch (const std::exception& e) {
        fail(e);
    }
}

// Both bounds are inclusive, and rows reach `take` in time order until it returns false. Each page
// is a statement of its own that starts after the last time read, so the cost of a page does not
// grow with the rows already passed.
void PostgresArchive::scanRows(std::int64_t from, std::int64_t to,
                               const std::function<bool(const ArchiveRow&)>& take, RowParts parts) {
    // A page of the history (5,000 rows) and the row after it, which names the next page.
    constexpr int Page = 5001;
    const std::string select = selectRows(parts);
    try {
        std::int64_t next = from;
        for (;;) {
            pg::Params p;
            p.add(std::string_view(station_)).add(next).add(to).add(std::int64_t{Page});
            const pg::Result r = db_->exec(select, p);
            for (int i = 0; i < r.rows(); ++i)
                if (!take(rowOf(r, i, parts))) return;
            // A short page is the last one. A range of exactly 5,001 rows costs one more query,
            // which comes back empty.
            if (r.rows() < Page) return;
            const std::int64_t last = r.integer(r.rows() - 1, 0);
            // Adding 1 to the greatest time would overflow, and no later row can exist.
            if (last == INT64_MAX) return;
            next = last + 1;
        }
    } catch (const ArchiveError&) {
        // An ArchiveError thrown by `take` keeps its own text and kind instead of being wrapped
        // again.
        throw;
    } catch (const pg::PgError& e) {
        fail(e);
    }
}

// Days are compared as text, both ends included. Totals still pending in an open batch are not in
// the answer, as flushTotals has not written them yet.
std::vector<StoredDay> PostgresArchive::storedDays(const std::string& first,
                                                   const std::string& last) {
    pg::Params p;
    p.add(std::string_view(station_)).add(std::string_view(first)).add(std::string_view(last));
    return storedDaysOf(db_->exec("SELECT day, reading, min, min_time, max, max_time, sum, count, "
                                  "xsum, ysum FROM day_summary WHERE station = $1 AND day >= $2 "
                                  "AND day <= $3 ORDER BY day",
                                  p));
}

// Counts from the rows of station_ alone, over the whole range of times. Whole rows are read
// because measured ones would leave the derived readings unset.
RowTotals::DayMap PostgresArchive::recount() {
    RowTotals totals;
    scanRows(
        INT64_MIN, INT64_MAX,
        [&](const ArchiveRow& r) {
            totals.add(r);
            return true;
        },
        RowParts::Whole);
    return totals.release();
}

// Deletion and recount share one transaction, so other connections see the old summaries until the
// commit. The deletion must come first: flushTotals, run by commit, adds to stored totals and
// would otherwise double them.
void PostgresArchive::rebuildSummaries() {
    if (!writing_) throw ArchiveError(where_ + ": opened for reading only");
    begin();
    try {
        pg::Params p;
        p.add(std::string_view(station_));
        db_->exec("DELETE FROM day_summary WHERE station = $1", p);
        pending_.assign(recount());
        commit();
    } catch (const ArchiveError&) {
        // After a failed commit this second rollback finds no batch open and sends nothing.
        rollback();
        throw;
    } catch (const std::exception& e) {
        rollback();
        fail(e);
    }
}

}  // namespace nimbrel
