// The rows as the SQLite archive keeps them: the compact table, each reading in its stored form
// (a whole number of its channel's steps, its twin's value as an empty blob, or the double
// itself), and the same decoding written in SQL for `archive`, the view that gives the rows with
// their values and source names.
#include "service/archive.h"
#include "service/archive_parts.h"
#include "service/archive_sqlite.h"

#include <cmath>
#include <cstdio>

namespace nimbrel::archive_parts {

const char* const CreateSourceTable =
    "CREATE TABLE source (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)";

// The readings have no type: each value stays as bound (bindReading); a flag is a whole number.
std::string createRowTableText() {
    std::string sql = std::string("CREATE TABLE ") + RowTable +
                      " (time INTEGER PRIMARY KEY,"
                      " interval_s INTEGER NOT NULL,"
                      " polls INTEGER NOT NULL,"
                      " source_id INTEGER NOT NULL REFERENCES source (id)";
    for (const ArchiveColumn& c : ArchiveColumns)
        sql += std::string(", ") + c.name +
               (Channels[c.channel].kind == ChannelKind::Flag ? " INTEGER" : "");
    return sql + ")";
}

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

// The column of the channel's twin; -1 for none (or one the archive does not store).
constexpr int twin(size_t column) {
    const ChannelId t = Channels[ArchiveColumns[column].channel].twin;
    const size_t c = t == ChannelIdCount ? ArchiveColumns.size() : archive_columns::indexOf(t);
    return c < ArchiveColumns.size() ? static_cast<int>(c) : -1;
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

namespace {

// A column's steps as an SQL literal of type REAL ("10.0"): the stored whole number divided by
// it is the double readReading gives, both being one correctly rounded division of the same two
// doubles (a number of steps is below 1e15, so it converts to a double exactly).
std::string stepsLiteral(size_t column) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", Steps[column]);
    return text;
}

std::string qualified(size_t column) {
    return std::string("r.") + ArchiveColumns[column].name;
}

}  // namespace

std::string readingSql(size_t column) {
    const std::string c = qualified(column);
    const int t = twin(column);
    // A flag keeps its whole number, as its INTEGER column of the table before held it.
    const bool flag = Channels[ArchiveColumns[column].channel].kind == ChannelKind::Flag;
    const std::string whole = flag                 ? c
                              : Steps[column] == 1 ? "CAST(" + c + " AS REAL)"
                                                   : c + " / " + stepsLiteral(column);
    const std::string blob = t >= 0 ? readingSql(static_cast<size_t>(t)) : "NULL";
    return "CASE typeof(" + c + ") WHEN 'integer' THEN " + whole + " WHEN 'real' THEN " + c +
           " WHEN 'blob' THEN " + blob + " END";
}

std::string createArchiveViewText() {
    std::string sql = "CREATE VIEW archive AS SELECT r.time AS time, r.interval_s AS interval_s, "
                      "r.polls AS polls";
    for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
        // The source's name after the measured readings, where the table before had it.
        if (c == MeasuredColumns)
            sql += ", (SELECT s.name FROM source s WHERE s.id = r.source_id) AS source";
        sql += ", " + readingSql(c) + " AS " + ArchiveColumns[c].name;
    }
    return sql + " FROM " + RowTable + " r";
}

}  // namespace nimbrel::archive_parts
