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

namespace {

// Steps per unit of a column's whole numbers: 10 for a channel of one decimal, else 1.
constexpr double stepsOf(size_t column) {
    double steps = 1;
    for (int d = Channels[ArchiveColumns[column].channel].decimals; d > 0; --d)
        steps *= 10;
    return steps;
}

constexpr std::array<double, ArchiveColumns.size()> Steps = [] {
    std::array<double, ArchiveColumns.size()> a{};
    for (size_t c = 0; c < a.size(); ++c)
        a[c] = stepsOf(c);
    return a;
}();

constexpr size_t TemperatureColumn = archive_columns::indexOf(ChTemperatureC);
constexpr size_t WindColumn = archive_columns::indexOf(ChWindKph);

constexpr int twin(size_t column) {
    switch (ArchiveColumns[column].channel) {
    case ChWindGust:
        return static_cast<int>(WindColumn);
    case ChChillC:
    case ChDewPoint:
    case ChHeatIndex:
    case ChApparentTemperature:
    case ChHumidex:
        return static_cast<int>(TemperatureColumn);
    default:
        return -1;
    }
}

// A twin comes before the columns that refer to it and has none of its own.
constexpr bool twinsComeFirst() {
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        if (twin(c) >= 0 &&
            (static_cast<size_t>(twin(c)) >= c || twin(static_cast<size_t>(twin(c))) >= 0))
            return false;
    return true;
}
static_assert(twinsComeFirst());

}  // namespace

int twinOf(size_t column) {
    return twin(column);
}

void bindReading(sqlite::Statement& s, int i, const ArchiveRow& row, size_t column) {
    const double v = row.*ArchiveColumns[column].value;
    if (std::isnan(v)) {
        s.bindNull(i);
        return;
    }
    const int t = twin(column);
    if (t >= 0) {
        const double other = row.*ArchiveColumns[static_cast<size_t>(t)].value;
        if (other == v && std::signbit(other) == std::signbit(v)) {
            s.bindEmptyBlob(i);
            return;
        }
    }
    const double steps = Steps[column];
    const double scaled = std::nearbyint(v * steps);
    // Exactly that many steps, read back as the same double (-0.0 is no whole number of them).
    if (std::fabs(scaled) < 1e15 && !(scaled == 0 && std::signbit(v))) {
        const auto n = static_cast<std::int64_t>(scaled);
        if (static_cast<double>(n) / steps == v) {
            s.bind(i, n);
            return;
        }
    }
    s.bind(i, v);
}

double readReading(const sqlite::Statement& s, int i, const ArchiveRow& row, size_t column) {
    sqlite3_value* v = s.value(i);
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return static_cast<double>(sqlite3_value_int64(v)) / Steps[column];
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_BLOB: {
        const int t = twin(column);
        return t >= 0 ? row.*ArchiveColumns[static_cast<size_t>(t)].value : NAN;
    }
    default:
        return NAN;
    }
}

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
        return db_->queryInt("SELECT count(*) FROM archive");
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
    std::string sql = "SELECT 1 FROM archive WHERE time > ?1 - ?2 AND time < ?1 + ?2 AND "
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
