// The archive on PostgreSQL: the schema made or checked at the opening, the station chosen,
// rows written in batches (each one transaction with its day summaries) and read back as the
// SQLite archive reads them.
#include "service/archive_postgres_store.h"

#include "platform/calendar_time.h"
#include "service/archive_parts.h"
#include "service/archive_postgres.h"
#include "service/node_name.h"

#include <algorithm>
#include <cctype>

namespace nimbrel {

using namespace archive_parts;
using pg::Params;
using pg::PgError;
using pg::RowColumns;

namespace {

// Taken while the schema is made or checked, so that two programs opening a new database at
// once do not both make it.
constexpr const char* SchemaLock = "SELECT pg_advisory_xact_lock(7303853641)";

// The "C" collation orders stations and days by their bytes whatever the database's locale, which
// the range tests on day and the walk in stations() compare by. The key (station, time) is what
// lets addAll skip a row already stored, and the key (station, day, reading) is what flushTotals
// merges on.
const char* const CreateSchema =
    "CREATE TABLE nimbrel_archive_schema (version integer NOT NULL);"
    "CREATE TABLE archive ("
    " station text COLLATE \"C\" NOT NULL,"
    " time bigint NOT NULL,"
    " interval_s bigint NOT NULL,"
    " polls bigint NOT NULL,"
    " humidity_pct double precision, soil_pct double precision, light_pct double precision,"
    " water_pct double precision, temperature_c double precision, pressure_mb double precision,"
    " wind_kph double precision, wind_direction_deg double precision, chill_c double precision,"
    " rain_flag integer, wind_gust_kph double precision,"
    " source text NOT NULL,"
    " PRIMARY KEY (station, time),"
    " dew_point_c double precision, heat_index_c double precision,"
    " apparent_temperature_c double precision, humidex double precision,"
    " pressure_tendency_mb double precision, wind_run_km double precision,"
    " rain_minutes double precision);"
    "CREATE TABLE day_summary ("
    " station text COLLATE \"C\" NOT NULL,"
    " day text COLLATE \"C\" NOT NULL,"
    " reading text COLLATE \"C\" NOT NULL,"
    " min double precision NOT NULL, min_time bigint NOT NULL,"
    " max double precision NOT NULL, max_time bigint NOT NULL,"
    " sum double precision NOT NULL, count bigint NOT NULL,"
    " xsum double precision NOT NULL DEFAULT 0, ysum double precision NOT NULL DEFAULT 0,"
    " PRIMARY KEY (station, day, reading))";

// Rows a statement of addAll inserts at once (20 parameters each).
constexpr size_t RowsAtOnce = 256;
// Day summaries a statement of flushTotals writes at once (11 parameters each).
constexpr size_t DaysAtOnce = 200;

// "($1,$2,...)" groups of `width` parameters, `groups` of them.
std::string valueGroups(size_t groups, size_t width) {
    // The numbers run on from group to group, so parameters must be added row by row in column
    // order: 2 groups of 3 give "($1,$2,$3),($4,$5,$6)".
    std::string sql;
    int n = 1;
    for (size_t g = 0; g < groups; ++g) {
        sql += g ? ",(" : "(";
        for (size_t c = 0; c < width; ++c)
            sql += (c ? ",$" : "$") + std::to_string(n++);
        sql += ")";
    }
    return sql;
}

// Adds the readings in the order of ArchiveColumns, which the column list of the INSERT has to
// match. The rain flag goes as a whole number because its text is cast to integer, a cast that
// refuses a fraction or an exponent; a missing flag is NaN and takes the other branch to become
// NULL.
void addReadings(Params& p, const ArchiveRow& row) {
    for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
        const double v = row.*ArchiveColumns[c].value;
        if (c == RainFlagColumn && !std::isnan(v))
            p.add(static_cast<std::int64_t>(v));
        else
            p.add(v);
    }
}

}  // namespace

// Tells a connection string from a file's path by its form alone, without opening anything. In
// "host=db dbname=weather" the word ends at 4, where the "=" stands, so it is a connection string;
// "archive.db" stops at the dot and is a path. Capitals do not count as part of the word.
bool isPostgresArchive(const std::string& path) {
    if (path.rfind("postgresql://", 0) == 0 || path.rfind("postgres://", 0) == 0) return true;
    // "host=db dbname=weather": a word, then "=".
    size_t i = 0;
    while (i < path.size() && std::isspace(static_cast<unsigned char>(path[i])))
        ++i;
    const size_t word = i;
    while (i < path.size() && (std::islower(static_cast<unsigned char>(path[i])) || path[i] == '_'))
        ++i;
    if (i == word) return false;
    while (i < path.size() && path[i] == ' ')
        ++i;
    return i < path.size() && path[i] == '=' && path.find('/') > i;
}

PostgresArchive::PostgresArchive(const std::string& conninfo, Mode mode, int busyMilliseconds,
                                 const ArchiveStation& station)
    : where_(conninfo), zone_(std::make_unique<LocalZone>()) {
    open(mode, busyMilliseconds, station);
}

// A batch left open is dropped, not saved: whoever calls begin must call commit.
PostgresArchive::~PostgresArchive() {
    if (inBatch_) rollback();
}

// Turns a failure into an ArchiveError that names the archive. It throws on every path, so
// callers' catch blocks end here and need no value to return. An exception that is not a PgError
// has no SQLSTATE and counts as Failed.
void PostgresArchive::fail(const std::exception& e) {
    const auto* p = dynamic_cast<const PgError*>(&e);
    const std::string state = p ? p->state() : "";
    // A lock not granted in time, a serialization failure or a deadlock: it passes.
    const ArchiveError::Kind kind = state == "55P03" || state == "40001" || state == "40P01"
                                        ? ArchiveError::Kind::Busy
                                        : ArchiveError::Kind::Failed;
    throw ArchiveError(where_ + ": " + e.what(), kind);
}

void PostgresArchive::setBusyTimeout(int milliseconds) {
    try {
        // At least 1, since PostgreSQL takes a lock_timeout of 0 as no limit and would wait
        // forever.
        db_->exec("SET lock_timeout = " + std::to_string(std::max(1, milliseconds)));
    } catch (const std::exception& e) {
        fail(e);
    }
}

// Checks what it can before connecting, then makes or migrates the schema in one transaction, and
// picks the station only after that has committed. A throw leaves the constructor, so the
// destructor does not run and the connection goes with db_; the schema work is then not committed.
void PostgresArchive::open(Mode mode, int busyMilliseconds, const ArchiveStation& station) {
    bool password = false;
    try {
        password = pg::namesPassword(where_);
    } catch (const std::exception& e) {
        throw ArchiveError(where_ + ": " + e.what(), ArchiveError::Kind::Unusable);
    }
    // This message leaves out where_, unlike the others, because where_ holds the password itself.
    if (password)
        throw ArchiveError(
            "the archive's connection string holds a password, which the command line shows to "
            "every user of this computer: give it in PGPASSFILE (or ~/.pgpass), PGPASSWORD, or "
            "the file [archive] passfile names in the station file",
            ArchiveError::Kind::Unusable);
    if (!station.node.empty() && !isNodeName(station.node))
        throw ArchiveError(where_ + ": \"" + station.node +
                               "\" is no station name (1 to 64 letters, digits, '_' and '-')",
                           ArchiveError::Kind::Unusable);
    writing_ = mode == Mode::Write;
    try {
        // The connection's limit is in whole seconds and leaves two to spare: 5,000 ms gives 7,
        // 500 ms gives 2.
        db_ = std::make_unique<pg::Connection>(where_, station.passfile,
                                               std::max(2, busyMilliseconds / 1000 + 2));
        // Set before the schema lock is asked for, so that waiting for another program's opening
        // is bounded too and ends as Busy.
        db_->exec("SET lock_timeout = " + std::to_string(std::max(1, busyMilliseconds)));
        db_->exec("BEGIN");
        db_->exec(SchemaLock);
        // to_regclass gives NULL for a table that does not exist, where naming it in a query would
        // be an error and abort the transaction.
        const bool made = !db_->exec("SELECT to_regclass('nimbrel_archive_schema')").isNull(0, 0);
        if (!made) {
            // A table called archive without the schema table belongs to something else, so
            // nothing is created beside it.
            const bool other = !db_->exec("SELECT to_regclass('archive')").isNull(0, 0);
            if (other)
                throw ArchiveError(where_ + ": a PostgreSQL database, but no Nimbrel archive",
                                   ArchiveError::Kind::Unusable);
            // A reader creates nothing in a database that has no archive.
            if (!writing_)
                throw ArchiveError(where_ + ": no archive in this database",
                                   ArchiveError::Kind::Unusable);
            makeSchema();
        }
        version_ = static_cast<int>(
            db_->exec("SELECT max(version) FROM nimbrel_archive_schema").integer(0, 0));
        // A reader migrates as well: its statements name the new columns.
        // A version 3 archive may lack the running readings (made before they were stored).
        if (version_ == 2 ||
            (version_ == ArchiveSchemaVersion &&
             db_->exec("SELECT count(*) FROM pg_attribute WHERE attrelid = 'archive'::regclass "
                       "AND attname = 'rain_minutes' AND NOT attisdropped")
                     .integer(0, 0) == 0)) {
            // Runs before the COMMIT below, so a failure midway leaves the columns, rows and
            // version as they were.
            migrateFrom2();
            version_ = ArchiveSchemaVersion;
        }
        // Also releases the schema lock, which lasts as long as the transaction.
        db_->exec("COMMIT");
        if (version_ > ArchiveSchemaVersion)
            throw ArchiveError(where_ + ": an archive of a newer Nimbrel (schema version " +
                                   std::to_string(version_) + "; this one reads up to " +
                                   std::to_string(ArchiveSchemaVersion) + ")",
                               ArchiveError::Kind::Unusable);
        if (!station.node.empty()) {
            station_ = station.node;
            // One recorder a station. This lock belongs to the session, not to a transaction, so
            // it outlives every commit and is held until the connection ends. The "try" form
            // answers at once with "f" when another session has it, instead of waiting. Writers
            // that do not ask for exclusive use are not held back.
            if (station.exclusive && writing_) {
                Params p;
                p.add(std::string_view("nimbrel-recorder:" + station_));
                if (db_->exec("SELECT pg_try_advisory_lock(hashtextextended($1, 0))", p)
                        .text(0, 0) != "t")
                    throw ArchiveError(where_ + ": station " + station_ +
                                           " is being recorded by another program",
                                       ArchiveError::Kind::Unusable);
            }
        } else {
            // With no station named, the archive's only one is taken. Several are refused rather
            // than guessed at, with up to five names listed.
            const std::vector<std::string> held = stations();
            if (held.size() > 1) {
                std::string names;
                for (size_t i = 0; i < held.size() && i < 5; ++i)
                    names += (i ? ", " : "") + held[i];
                if (held.size() > 5) names += ", ...";
                throw ArchiveError(where_ + ": the archive holds several stations (" + names +
                                       "): name one with --station NODE",
                                   ArchiveError::Kind::Unusable);
            }
            if (held.empty() && writing_)
                throw ArchiveError(where_ + ": an archive on PostgreSQL needs the station's "
                                            "name (--station NODE)",
                                   ArchiveError::Kind::Unusable);
            // A reader of an empty archive goes on with an empty station_, which matches no stored
            // row of a named station.
            if (!held.empty()) station_ = held.front();
        }
    } catch (const ArchiveError&) {
        throw;
    } catch (const std::exception& e) {
        fail(e);
    }
}

// Version 2 to 3 within the opening's transaction, under the schema lock: the derived readings'
// columns added, reckoned for every row of every station, and every station's day summaries
// counted afresh.
void PostgresArchive::migrateFrom2() {
    // IF NOT EXISTS lets this run on an archive that already has some of the columns, as the
    // version 3 case in open can.
    for (size_t c = MeasuredColumns; c < ArchiveColumns.size(); ++c)
        db_->exec(std::string("ALTER TABLE archive ADD COLUMN IF NOT EXISTS ") +
                  ArchiveColumns[c].name + " double precision");
    const pg::Result r = db_->exec(
        "SELECT station, time, interval_s, temperature_c, humidity_pct, wind_kph, pressure_mb, "
        "rain_flag FROM archive ORDER BY station, time");
    constexpr size_t Width = 2 + ArchiveColumns.size() - MeasuredColumns;
    // The reckoner carries state from row to row, which is why the rows come sorted by station and
    // time, and why it starts anew at each station: one station's readings must not run into the
    // next one's.
    RunningReckoner reckoner;
    std::string station;
    for (int i = 0; i < r.rows(); i += static_cast<int>(RowsAtOnce)) {
        const int n = std::min(static_cast<int>(RowsAtOnce), r.rows() - i);
        Params p;
        for (int k = i; k < i + n; ++k) {
            if (r.text(k, 0) != station) {
                station = std::string(r.text(k, 0));
                reckoner = RunningReckoner();
            }
            // Only the readings selected above are filled in, and the positions follow that
            // SELECT.
            ArchiveRow row;
            row.time = r.integer(k, 1);
            row.interval_s = r.integer(k, 2);
            row.temperature_c = r.real(k, 3);
            row.humidity_pct = r.real(k, 4);
            row.wind_kph = r.real(k, 5);
            row.pressure_mb = r.real(k, 6);
            row.rain_flag = r.real(k, 7);
            reckoner.reckon(row);
            p.add(r.text(k, 0)).add(r.integer(k, 1));
            for (size_t c = MeasuredColumns; c < ArchiveColumns.size(); ++c)
                p.add(row.*ArchiveColumns[c].value);
        }
        // Parameters in a VALUES list arrive as text, hence the casts on readings and time;
        // station is text already. With 600 rows the statements take 256, 256 and 88.
        std::string sql = "UPDATE archive AS a SET ";
        std::string names = "station, time";
        for (size_t c = MeasuredColumns; c < ArchiveColumns.size(); ++c) {
            sql += std::string(c > MeasuredColumns ? ", " : "") + ArchiveColumns[c].name + " = v." +
                   ArchiveColumns[c].name + "::float8";
            names += std::string(", ") + ArchiveColumns[c].name;
        }
        db_->exec(sql + " FROM (VALUES " + valueGroups(static_cast<size_t>(n), Width) + ") AS v (" +
                      names + ") WHERE a.station = v.station AND a.time = v.time::bigint",
                  p);
    }
    // Emptied first because flushTotals adds to what is stored. recount and flushTotals both work
    // on station_, so it is set to each station in turn and put back afterwards.
    db_->exec("DELETE FROM day_summary");
    const std::string kept = station_;
    for (const std::string& node : stations()) {
        station_ = node;
        pending_.assign(recount());
        flushTotals();
    }
    station_ = kept;
    db_->exec("UPDATE nimbrel_archive_schema SET version = " +
              std::to_string(ArchiveSchemaVersion));
}

void PostgresArchive::makeSchema() {
    db_->exec(CreateSchema);
    db_->exec("INSERT INTO nimbrel_archive_schema VALUES (" + std::to_string(ArchiveSchemaVersion) +
              ")");
}

// Names the station that later calls read and write. The name is checked even when it is the
// current one.
void PostgresArchive::useStation(const std::string& node) {
    if (!isNodeName(node))
        throw ArchiveError(where_ + ": \"" + node +
                               "\" is no station name (1 to 64 letters, digits, '_' and '-')",
                           ArchiveError::Kind::Unusable);
    if (node == station_) return;
    // Pending totals are keyed by day and reading only, so they have to be written under the old
    // name before it changes. The batch itself stays open and may hold rows of several stations;
    // if the write fails, the whole batch is undone.
    if (inBatch_) {
        try {
            flushTotals();
        } catch (const std::exception& e) {
            rollback();
            fail(e);
        }
    }
    station_ = node;
}

void PostgresArchive::begin() {
    try {
        db_->exec("BEGIN");
        // Set only once BEGIN has succeeded, so a failed one leaves nothing to roll back.
        inBatch_ = true;
    } catch (const std::exception& e) {
        fail(e);
    }
}

void PostgresArchive::commit() {
    try {
        // The summaries are written inside the transaction of their rows, so neither is ever
        // stored without the other.
        flushTotals();
        db_->exec("COMMIT");
        inBatch_ = false;
    } catch (const std::exception& e) {
        rollback();
        fail(e);
    }
}

// Throws nothing when the ROLLBACK itself fails, as the destructor and the catch blocks rely on
// it. The pending totals go as well: they describe rows that are being undone, and would otherwise
// be added to the next batch.
void PostgresArchive::rollback() {
    pending_.clear();
    if (inBatch_ && db_->ok()) {
        try {
            db_->exec("ROLLBACK");
        } catch (const std::exception&) {
            // The transaction ends with the connection anyway.
        }
    }
    inBatch_ = false;
}

// Writes the pending totals under station_ and needs an open transaction, since it may take
// several statements: 450 entries go as 200, 200 and 50. On a conflict the SET expressions all
// read the stored row as it was, so the order of min_time and min does not matter. A stored
// minimum of 3.0 at time 100 meeting 3.0 at time 50 keeps 3.0 and takes time 50.
void PostgresArchive::flushTotals() {
    std::vector<std::pair<RowTotals::DayKey, DayTotals>> days;
    for (const auto& [key, t] : pending_.days())
        if (t.count > 0) days.emplace_back(key, t);  // a day whose rows lacked a reading: none
    for (size_t i = 0; i < days.size(); i += DaysAtOnce) {
        const size_t n = std::min(DaysAtOnce, days.size() - i);
        Params p;
        for (size_t k = i; k < i + n; ++k) {
            const auto& [key, t] = days[k];
            p.add(std::string_view(station_))
                .add(std::string_view(dayText(key.first)))
                .add(std::string_view(ArchiveColumns[static_cast<size_t>(key.second)].name))
                .add(t.min)
                .add(t.min_time)
                .add(t.max)
                .add(t.max_time)
                .add(t.sum)
                .add(t.count)
                .add(t.xsum)
                .add(t.ysum);
        }
        // Adds a day's totals to what is stored: the earlier time of an equal min or max stays.
        db_->exec(
            "INSERT INTO day_summary AS d (station, day, reading, min, min_time, max, max_time, "
            "sum, count, xsum, ysum) SELECT station, day, reading, min::float8, "
            "min_time::bigint, max::float8, max_time::bigint, sum::float8, count::bigint, "
            "xsum::float8, ysum::float8 FROM (VALUES " +
                valueGroups(n, 11) +
                ") AS v (station, day, reading, min, min_time, max, max_time, sum, count, xsum, "
                "ysum) ON CONFLICT (station, day, reading) DO UPDATE SET "
                " min_time = CASE WHEN excluded.min < d.min OR (excluded.min = d.min AND "
                "excluded.min_time < d.min_time) THEN excluded.min_time ELSE d.min_time END,"
                " min = LEAST(d.min, excluded.min),"
                " max_time = CASE WHEN excluded.max > d.max OR (excluded.max = d.max AND "
                "excluded.max_time < d.max_time) THEN excluded.max_time ELSE d.max_time END,"
                " max = GREATEST(d.max, excluded.max),"
                " sum = d.sum + excluded.sum, count = d.count + excluded.count,"
                " xsum = d.xsum + excluded.xsum, ysum = d.ysum + excluded.ysum",
            p);
    }
    // Reached only when every statement succeeded; after a failure the rollback clears them.
    pending_.clear();
}

// Returns how many rows went in; those whose station and time are already stored are skipped
// without an error. Inside a batch the caller commits, otherwise this call is a transaction of its
// own. `totals`, if given, must be the summaries of exactly these rows.
size_t PostgresArchive::addAll(std::span<const ArchiveRow> rows, const RowTotals* totals) {
    if (rows.empty()) return 0;
    if (!writing_) throw ArchiveError(where_ + ": opened for reading only");
    if (station_.empty()) throw ArchiveError(where_ + ": no station named for the rows");
    const bool own = !inBatch_;
    if (own) begin();
    try {
        size_t added = 0;
        RowTotals these;
        for (size_t i = 0; i < rows.size(); i += RowsAtOnce) {
            const std::span<const ArchiveRow> chunk =
                rows.subspan(i, std::min(RowsAtOnce, rows.size() - i));
            // The order of the adds is that of the column list: station, time, interval, polls,
            // the 18 readings and the source, 23 in all. A full chunk has 256 * 23 = 5,888
            // parameters, well under the 65,535 PostgreSQL allows a statement.
            Params p;
            for (const ArchiveRow& r : chunk) {
                p.add(std::string_view(station_)).add(r.time).add(r.interval_s).add(r.polls);
                addReadings(p, r);
                p.add(std::string_view(r.source));
            }
            const pg::Result r =
                db_->exec(std::string("INSERT INTO archive (station, ") + RowColumns +
                              ") SELECT station, time::bigint, interval_s::bigint, polls::bigint, "
                              "humidity_pct::float8, soil_pct::float8, light_pct::float8, "
                              "water_pct::float8, temperature_c::float8, pressure_mb::float8, "
                              "wind_kph::float8, wind_direction_deg::float8, chill_c::float8, "
                              "rain_flag::integer, wind_gust_kph::float8, dew_point_c::float8, "
                              "heat_index_c::float8, apparent_temperature_c::float8, "
                              "humidex::float8, pressure_tendency_mb::float8, wind_run_km::float8, "
                              "rain_minutes::float8, source FROM (VALUES " +
                              valueGroups(chunk.size(), 23) + ") AS v (station, " + RowColumns +
                              ") ON CONFLICT DO NOTHING RETURNING time",
                          p);
            // RETURNING names only the rows inserted, in no promised order, so the times are
            // sorted for the search. Each match is erased so that a time given twice counts once:
            // for 10, 20, 20 with 10 already stored, the answer is 20, the first 20 is counted and
            // the second is not.
            std::vector<std::int64_t> in;
            in.reserve(static_cast<size_t>(r.rows()));
            for (int k = 0; k < r.rows(); ++k)
                in.push_back(r.integer(k, 0));
            std::sort(in.begin(), in.end());
            for (const ArchiveRow& row : chunk)
                if (std::binary_search(in.begin(), in.end(), row.time)) {
                    these.add(row);
                    in.erase(std::lower_bound(in.begin(), in.end(), row.time));
                    ++added;
                }
        }
        // The rows' own summaries when every one went in.
        if (totals && added == rows.size())
            pending_.add(*totals);
        else
            pending_.add(these);
        // Only here do the totals reach the database for a call of its own; in a caller's batch
        // they wait in pending_.
        if (own) commit();
        return added;
    } catch (const ArchiveError&) {
        // Comes from commit, which has rolled back already.
        throw;
    } catch (const std::exception& e) {
        // Undoes a caller's batch too: after a failed statement PostgreSQL refuses all others
        // until the transaction ends.
        rollback();
        fail(e);
    }
}

// False means a row of the same station and time was already there.
bool PostgresArchive::add(const ArchiveRow& row) {
    return addAll(std::span<const ArchiveRow>(&row, 1), nullptr) == 1;
}

// Looks for a single-poll row of the same interval with the same measured readings less than one
// interval away, both ends excluded: for time 1000 and interval 60, the times 941 to 1059.
bool PostgresArchive::hasNear(const ArchiveRow& row, std::int64_t interval) {
    try {
        Params p;
        p.add(std::string_view(station_)).add(row.time).add(interval);
        // The measured readings: the derived ones follow from them.
        for (size_t c = 0; c < MeasuredColumns; ++c)
            p.add(row.*ArchiveColumns[c].value);
        std::string sql = "SELECT 1 FROM archive WHERE station = $1 AND time > $2::bigint - "
                          "$3::bigint AND time < $2::bigint + $3::bigint AND interval_s = $3 "
                          "AND polls = 1";
        // Readings start at $4, after station, time and interval. IS NOT DISTINCT FROM makes two
        // missing readings equal, where "=" on NULL would match nothing. The cast lets the integer
        // rain flag be compared as a number like the rest.
        for (size_t c = 0; c < MeasuredColumns; ++c)
            sql += std::string(" AND ") + ArchiveColumns[c].name + " IS NOT DISTINCT FROM $" +
                   std::to_string(4 + c) + "::float8";
        return db_->exec(sql + " LIMIT 1", p).rows() > 0;
    } catch (const std::exception& e) {
        fail(e);
    }
}

}  // namespace nimbrel
