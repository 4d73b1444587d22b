// The archive's connection: the file checked and opened (made, migrated), and rows written in
// batches, each in one transaction with its day summaries.
#include "service/archive.h"

#include "platform/calendar_time.h"
#include "service/archive_file.h"
#include "service/archive_log_copier.h"
#include "service/archive_parts.h"
#include "service/archive_sqlite.h"
#include "service/archive_sqlite_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace nimbrel {

namespace archive_parts {

const char* const CreateDaySummary = "CREATE TABLE day_summary ("
                                     " day TEXT NOT NULL,"
                                     " reading TEXT NOT NULL,"
                                     " min REAL NOT NULL, min_time INTEGER NOT NULL,"
                                     " max REAL NOT NULL, max_time INTEGER NOT NULL,"
                                     " sum REAL NOT NULL, count INTEGER NOT NULL,"
                                     " xsum REAL NOT NULL DEFAULT 0, ysum REAL NOT NULL DEFAULT 0,"
                                     " PRIMARY KEY (day, reading)) WITHOUT ROWID";

// ?1 to ?N: every column of a row, in the table's order.
std::string insertRowText() {
    std::string sql = std::string("INSERT OR IGNORE INTO ") + RowTable + " (" +
                      ArchiveRowColumnNames + ") VALUES (";
    for (int c = 1; c <= RowTableColumns; ++c)
        sql += (c > 1 ? ", ?" : "?") + std::to_string(c);
    return sql + ")";
}

// Adds a day's totals to what is stored: the earlier time of an equal min or max stays.
const char* const UpsertDay =
    "INSERT INTO day_summary VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (day, reading) DO UPDATE SET "
    " min_time = CASE WHEN excluded.min < min OR (excluded.min = min AND excluded.min_time < "
    "min_time) THEN excluded.min_time ELSE min_time END,"
    " min = MIN(min, excluded.min),"
    " max_time = CASE WHEN excluded.max > max OR (excluded.max = max AND excluded.max_time < "
    "max_time) THEN excluded.max_time ELSE max_time END,"
    " max = MAX(max, excluded.max),"
    " sum = sum + excluded.sum, count = count + excluded.count,"
    " xsum = xsum + excluded.xsum, ysum = ysum + excluded.ysum";

}  // namespace archive_parts

using archive_parts::insertRowText;
using archive_parts::RowTableColumns;
using archive_parts::UpsertDay;

namespace {

// Rows a statement of addAll inserts at once.
constexpr size_t RowsAtOnce = 256;

// RowsAtOnce rows of a parameter a column each, in the table's order.
std::string insertManyText() {
    std::string sql = std::string("INSERT INTO ") + archive_parts::RowTable + " (" +
                      ArchiveRowColumnNames + ") VALUES ";
    for (size_t r = 0; r < RowsAtOnce; ++r) {
        sql += r ? ",(" : "(";
        for (int c = 0; c < RowTableColumns; ++c)
            sql += c ? ",?" : "?";
        sql += ")";
    }
    return sql;
}

// The first parameter of row r in insertSharedText: its time, then its readings.
int sharedRowParameter(size_t r) {
    return 4 + static_cast<int>(r) * (1 + static_cast<int>(ArchiveColumns.size()));
}

// RowsAtOnce rows that share ?1 interval_s, ?2 polls and ?3 source_id (a file's rows mostly do).
std::string insertSharedText() {
    std::string sql = std::string("INSERT INTO ") + archive_parts::RowTable + " (" +
                      ArchiveRowColumnNames + ") VALUES ";
    for (size_t r = 0; r < RowsAtOnce; ++r) {
        const int first = sharedRowParameter(r);
        sql += (r ? ",(?" : "(?") + std::to_string(first) + ",?1,?2";
        for (int c = 1; c <= static_cast<int>(ArchiveColumns.size()); ++c)
            sql += ",?" + std::to_string(first + c);
        sql += ",?3)";
    }
    return sql;
}

bool sharesColumns(const ArchiveRow& a, const ArchiveRow& b) {
    return a.interval_s == b.interval_s && a.polls == b.polls && a.source == b.source;
}

}  // namespace

// ---- Archive ----

SqliteArchive::SqliteArchive(const std::string& path, Mode mode, int busyMilliseconds)
    : path_(path), zone_(std::make_unique<LocalZone>()) {
    open(mode, busyMilliseconds);
}

SqliteArchive::~SqliteArchive() {
    if (inBatch_) rollback();
    copier_.reset();
    insert_.reset();
    insertMany_.reset();
    insertShared_.reset();
    countRange_.reset();
    upsert_.reset();
    near_.reset();
    addSource_.reset();
    findSource_.reset();
}

ArchiveError SqliteArchive::failure(const std::exception& e) const {
    const auto* sql = dynamic_cast<const sqlite::SqliteError*>(&e);
    const int code = sql ? sql->code() : SQLITE_OK;
    const ArchiveError::Kind kind = code == SQLITE_BUSY || code == SQLITE_LOCKED
                                        ? ArchiveError::Kind::Busy
                                    : code == SQLITE_NOTADB ? ArchiveError::Kind::Unusable
                                                            : ArchiveError::Kind::Failed;
    return ArchiveError(path_ + ": " + e.what(), kind);
}

void SqliteArchive::setBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(db_->handle(), milliseconds);
}

void SqliteArchive::open(Mode mode, int busyMilliseconds) {
    // Checked as every other file before SQLite sees it: SQLite would open a device or a FIFO
    // and make its journal beside it.
    checkArchivePath(path_, mode == Mode::Write);
    const bool exists = ::access(path_.c_str(), F_OK) == 0;
    const bool writable = !exists || ::access(path_.c_str(), W_OK) == 0;
    if (mode == Mode::Write && !writable) throw ArchiveError(path_ + ": the archive is read-only");

    // One thread at a time uses a connection (the recorder holds a lock of its own).
    const int flags =
        SQLITE_OPEN_NOMUTEX | (mode == Mode::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                               : writable          ? SQLITE_OPEN_READWRITE
                                                   : SQLITE_OPEN_READONLY);
    try {
        db_ = std::make_unique<sqlite::Database>(path_, flags);
        sqlite3_busy_timeout(db_->handle(), busyMilliseconds);
        if (mode == Mode::Write && db_->readOnly())
            throw ArchiveError(path_ + ": the archive is read-only");
        // The first read of the file: a file that is no database fails here, unchanged.
        version_ = static_cast<int>(db_->queryInt("PRAGMA user_version"));
        const std::int64_t tables = db_->queryInt("SELECT count(*) FROM sqlite_master");
        const std::int64_t archiveTables =
            db_->queryInt("SELECT count(*) FROM sqlite_master WHERE name IN ('archive', "
                          "'archive_row')");
        if (version_ > ArchiveSchemaVersion)
            throw ArchiveError(path_ + ": an archive of a newer Nimbrel (schema version " +
                                   std::to_string(version_) + "; this one reads up to " +
                                   std::to_string(ArchiveSchemaVersion) + ")",
                               ArchiveError::Kind::Unusable);
        if ((version_ == 0 && tables > 0) || (version_ > 0 && archiveTables == 0))
            throw ArchiveError(path_ + ": an SQLite database, but no Nimbrel archive",
                               ArchiveError::Kind::Unusable);
        const bool behind =
            version_ > 0 && (version_ < ArchiveSchemaVersion || lacksColumns() || lacksView());
        if (behind && (mode == Mode::Read && !writable))
            throw ArchiveError(
                path_ +
                (version_ < ArchiveSchemaVersion
                     ? ": an archive of schema version " + std::to_string(version_) +
                           " that is read-only: it cannot be brought up to version " +
                           std::to_string(ArchiveSchemaVersion)
                 : lacksView()
                     ? std::string(": an archive without its view 'archive' that is read-only: "
                                   "the view cannot be made")
                     : std::string(": an archive without the columns of some stored readings "
                                   "that is read-only: they cannot be added")));
        if (version_ == 0 && mode == Mode::Read)
            throw ArchiveError(path_ + ": an empty file, no archive");
        if (!db_->readOnly()) {
            // Larger pages for a new archive: a year of rows is a few hundred thousand.
            if (version_ == 0) db_->exec("PRAGMA page_size = 16384");
            db_->exec("PRAGMA journal_mode = WAL");
            db_->exec("PRAGMA synchronous = NORMAL");
            db_->exec("PRAGMA cache_size = -65536");  // 64 MB: a long import spills less
        }
        if (version_ == 0 || behind) migrate();
        if (!db_->readOnly()) {
            insert_ = std::make_unique<sqlite::Statement>(*db_, insertRowText().c_str());
            upsert_ = std::make_unique<sqlite::Statement>(*db_, UpsertDay);
            insertMany_ = std::make_unique<sqlite::Statement>(*db_, insertManyText().c_str());
            insertShared_ = std::make_unique<sqlite::Statement>(*db_, insertSharedText().c_str());
            countRange_ = std::make_unique<sqlite::Statement>(
                *db_, "SELECT count(*) FROM archive_row WHERE time >= ?1 AND time <= ?2");
            addSource_ = std::make_unique<sqlite::Statement>(
                *db_, "INSERT OR IGNORE INTO source (name) VALUES (?1)");
            findSource_ =
                std::make_unique<sqlite::Statement>(*db_, "SELECT id FROM source WHERE name = ?1");
        }
    } catch (const ArchiveError&) {
        throw;
    } catch (const sqlite::SqliteError& e) {
        if (e.code() == SQLITE_NOTADB)
            throw ArchiveError(path_ + ": not an SQLite database", ArchiveError::Kind::Unusable);
        if (e.code() == SQLITE_READONLY) throw ArchiveError(path_ + ": the archive is read-only");
        fail(e);
    }
}

std::int64_t SqliteArchive::sourceId(const std::string& name) {
    if (const auto id = sources_.idOf(name)) return *id;
    addSource_->bind(1, std::string_view(name));
    addSource_->step();
    addSource_->reset();
    findSource_->bind(1, std::string_view(name));
    const std::int64_t id = findSource_->step() ? findSource_->integer(0) : 0;
    findSource_->reset();
    sources_.remember(id, name);
    return id;
}

void SqliteArchive::flushTotals() {
    std::int64_t lastDay = INT64_MIN;
    std::string day;
    for (const auto& [key, t] : pending_.days()) {
        if (key.first != lastDay) {
            lastDay = key.first;
            day = archive_parts::dayText(key.first);
        }
        upsert_->bind(1, std::string_view(day))
            .bind(2, std::string_view(ArchiveColumns[static_cast<size_t>(key.second)].name))
            .bind(3, t.min)
            .bind(4, t.min_time)
            .bind(5, t.max)
            .bind(6, t.max_time)
            .bind(7, t.sum)
            .bind(8, t.count)
            .bind(9, t.xsum)
            .bind(10, t.ysum);
        if (t.count == 0) continue;  // a day whose rows lacked this reading
        upsert_->step();
        upsert_->reset();
    }
    pending_.clear();
}

void SqliteArchive::begin() {
    try {
        db_->exec("BEGIN IMMEDIATE");
        inBatch_ = true;
    } catch (const std::exception& e) {
        fail(e);
    }
}

void SqliteArchive::bindRow(sqlite::Statement& s, int first, const ArchiveRow& row,
                            std::int64_t sourceId) {
    s.bind(first, row.time).bind(first + 1, row.interval_s).bind(first + 2, row.polls);
    bindReadings(s, first + 3, row);
    s.bind(first + RowTableColumns - 1, sourceId);
}

void SqliteArchive::bindReadings(sqlite::Statement& s, int first, const ArchiveRow& row) {
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        archive_parts::bindReading(s, first + static_cast<int>(c), row, c);
}

size_t SqliteArchive::addAll(std::span<const ArchiveRow> rows, const RowTotals* totals) {
    if (rows.empty()) return 0;
    if (!insertMany_) throw ArchiveError(path_ + ": opened for reading only");
    bool rising = true;
    for (size_t i = 1; i < rows.size() && rising; ++i)
        rising = rows[i].time > rows[i - 1].time;
    return batched([&] {
        countRange_->bind(1, rows.front().time).bind(2, rows.back().time);
        countRange_->step();
        const bool clear = rising && countRange_->integer(0) == 0;
        countRange_->reset();
        size_t added = 0, i = 0;
        if (clear) {
            // None of them is in: many rows a statement.
            for (; i + RowsAtOnce <= rows.size(); i += RowsAtOnce) {
                const std::span<const ArchiveRow> chunk = rows.subspan(i, RowsAtOnce);
                const bool shared =
                    std::all_of(chunk.begin() + 1, chunk.end(), [&](const ArchiveRow& r) {
                        return sharesColumns(r, chunk.front());
                    });
                sqlite::Statement& s = shared ? *insertShared_ : *insertMany_;
                if (shared) {
                    s.bind(1, chunk.front().interval_s)
                        .bind(2, chunk.front().polls)
                        .bind(3, sourceId(chunk.front().source));
                    for (size_t r = 0; r < RowsAtOnce; ++r) {
                        s.bind(sharedRowParameter(r), chunk[r].time);
                        bindReadings(s, sharedRowParameter(r) + 1, chunk[r]);
                    }
                } else {
                    for (size_t r = 0; r < RowsAtOnce; ++r)
                        bindRow(s, static_cast<int>(r) * RowTableColumns + 1, chunk[r],
                                sourceId(chunk[r].source));
                }
                s.step();
                s.reset();
                if (!totals)
                    for (const ArchiveRow& row : chunk)
                        pending_.add(row);
                added += RowsAtOnce;
            }
        }
        for (; i < rows.size(); ++i) {
            bindRow(*insert_, 1, rows[i], sourceId(rows[i].source));
            insert_->step();
            insert_->reset();
            if (db_->changes() == 1) {
                if (!clear || !totals) pending_.add(rows[i]);
                ++added;
            }
        }
        if (clear && totals) pending_.add(*totals);
        return added;
    });
}

void SqliteArchive::commit() {
    try {
        flushTotals();
        db_->exec("COMMIT");
        inBatch_ = false;
        if (copier_) copier_->poke();
    } catch (const std::exception& e) {
        rollback();
        fail(e);
    }
}

void SqliteArchive::copyLogAlongside() {
    if (copier_ || !insert_) return;
    try {
        copier_ = std::make_unique<LogCopier>(path_);
        db_->exec("PRAGMA wal_autocheckpoint = 0");
    } catch (const std::exception&) {
        copier_.reset();  // the writer copies the log itself, as it does otherwise
    }
}

void SqliteArchive::stopCopyingLog() {
    if (!copier_) return;
    copier_.reset();
    try {
        db_->exec("PRAGMA wal_autocheckpoint = 1000");
    } catch (const std::exception& e) {
        fail(e);
    }
}

void SqliteArchive::rollback() {
    pending_.clear();
    sources_.forget();
    if (addSource_) addSource_->reset();
    if (findSource_) findSource_->reset();
    if (insert_) insert_->reset();
    if (insertMany_) insertMany_->reset();
    if (insertShared_) insertShared_->reset();
    if (countRange_) countRange_->reset();
    if (upsert_) upsert_->reset();
    if (inBatch_) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    inBatch_ = false;
}

}  // namespace nimbrel
