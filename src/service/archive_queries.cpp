// What the SQLite archive answers: whether a row is in already, pages and scans of rows, the
// summaries of days, months and years, the check against a recount and the rebuild of the
// summaries.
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

std::optional<std::int64_t> SourceNames::idOf(const std::string& name) const {
    const auto it = ids_.find(name);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

const std::string* SourceNames::nameOf(std::int64_t id) const {
    const auto it = names_.find(id);
    return it == names_.end() ? nullptr : &it->second;
}

void SourceNames::remember(std::int64_t id, const std::string& name) {
    ids_[name] = id;
    names_[id] = name;
}

void SourceNames::forget() {
    ids_.clear();
    names_.clear();
}

void readRow(const sqlite::Statement& s, RowParts parts, ArchiveRow& r, std::int64_t& sourceId) {
    r.time = s.integer(0);
    r.interval_s = s.integer(1);
    r.polls = s.integer(2);
    const size_t columns = parts == RowParts::Whole ? ArchiveColumns.size() : MeasuredColumns;
    for (size_t c = 0; c < columns; ++c)
        r.*ArchiveColumns[c].value = readReading(s, static_cast<int>(3 + c), r, c);
    sourceId = parts == RowParts::Whole ? s.integer(3 + static_cast<int>(columns)) : 0;
}

}  // namespace archive_parts

std::int64_t SqliteArchive::rowCount() {
    try {
        return db_->queryInt("SELECT count(*) FROM archive_row");
    } catch (const std::exception& e) {
        fail(e);
    }
}

const std::string& SqliteArchive::sourceName(std::int64_t id) {
    if (const std::string* name = sources_.nameOf(id)) return *name;
    // One added since this connection last looked: every name afresh.
    sqlite::Statement s(*db_, "SELECT id, name FROM source");
    while (s.step())
        sources_.remember(s.integer(0), std::string(s.text(1)));
    static const std::string none;
    const std::string* name = sources_.nameOf(id);
    return name ? *name : none;
}

void SqliteArchive::readRows(std::int64_t from, std::int64_t to, RowParts parts,
                             const std::function<bool(const ArchiveRow&)>& take) {
    sqlite::Statement s(*db_, (parts == RowParts::Whole ? SelectRows : SelectMeasured).c_str());
    s.bind(1, from).bind(2, to);
    ArchiveRow r;
    std::int64_t sourceId = 0, lastId = -1;
    while (s.step()) {
        readRow(s, parts, r, sourceId);
        if (parts == RowParts::Whole && sourceId != lastId) {
            r.source = sourceName(sourceId);
            lastId = sourceId;
        }
        if (!take(r)) return;
    }
}

void SqliteArchive::scanRows(std::int64_t from, std::int64_t to,
                             const std::function<bool(const ArchiveRow&)>& take, RowParts parts) {
    try {
        readRows(from, to, parts, take);
    } catch (const ArchiveError&) {
        throw;
    } catch (const sqlite::SqliteError& e) {
        fail(e);
    }
}

namespace {

// A row of one sample (?1 its time, ?2 its interval) with the measured readings ?3 on (the
// derived ones follow from them).
std::string nearRowText() {
    std::string sql = "SELECT 1 FROM archive_row WHERE time > ?1 - ?2 AND time < ?1 + ?2 AND "
                      "interval_s = ?2 AND polls = 1";
    for (size_t c = 0; c < MeasuredColumns; ++c)
        sql += std::string(" AND ") + ArchiveColumns[c].name + " IS ?" + std::to_string(3 + c);
    return sql + " LIMIT 1";
}

}  // namespace

bool SqliteArchive::hasNear(const ArchiveRow& row, std::int64_t interval) {
    try {
        if (!near_) near_ = std::make_unique<sqlite::Statement>(*db_, nearRowText().c_str());
        sqlite::Statement& s = *near_;
        s.bind(1, row.time).bind(2, interval);
        for (size_t c = 0; c < MeasuredColumns; ++c)
            archive_parts::bindReading(s, static_cast<int>(3 + c), row, c);
        const bool found = s.step();
        s.reset();
        return found;
    } catch (const std::exception& e) {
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

std::vector<StoredDay> SqliteArchive::storedDays(const std::string& first,
                                                 const std::string& last) {
    std::vector<StoredDay> days;
    sqlite::Statement s(
        *db_, (std::string(SelectDays) + " WHERE day >= ?1 AND day <= ?2 ORDER BY day").c_str());
    s.bind(1, std::string_view(first)).bind(2, std::string_view(last));
    while (s.step())
        days.push_back(storedDay(s));
    return days;
}

SqliteArchive::DayMap SqliteArchive::recount() {
    RowTotals totals;
    readRows(INT64_MIN, INT64_MAX, RowParts::Whole, [&](const ArchiveRow& r) {
        totals.add(r);
        return true;
    });
    return totals.release();
}

std::string SqliteArchive::integrity() {
    sqlite::Statement s(*db_, "PRAGMA integrity_check");
    std::string text;
    while (s.step()) {
        if (!text.empty()) text += "; ";
        text += s.text(0);
    }
    return text;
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
