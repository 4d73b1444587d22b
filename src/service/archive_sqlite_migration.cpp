// The SQLite archive brought up to this version at its opening, in one transaction: the stored
// readings' columns an older file lacks (the derived ones reckoned from each row's stored
// readings), each source stored once with the readings in their compact form, the view
// `archive`, and the day summaries counted afresh where readings were added.
#include "service/archive.h"
#include "service/archive_parts.h"
#include "service/archive_sqlite.h"
#include "service/archive_sqlite_store.h"

#include <algorithm>

namespace nimbrel {

using archive_parts::CreateDaySummary;
using archive_parts::insertRowText;
using archive_parts::RowTable;
using archive_parts::UpsertDay;

namespace {

// A stored channel's SQL type in a table of version 3 and before: a flag is a whole number.
const char* sqlType(const ArchiveColumn& c) {
    return Channels[c.channel].kind == ChannelKind::Flag ? "INTEGER" : "REAL";
}

}  // namespace

void SqliteArchive::migrate() {
    sqlite::Transaction t(*db_);
    // Another program may have done it while this one waited for the lock.
    version_ = static_cast<int>(db_->queryInt("PRAGMA user_version"));
    if (version_ == 0) {
        db_->exec(archive_parts::CreateSourceTable);
        db_->exec(archive_parts::createRowTableText().c_str());
        db_->exec(CreateDaySummary);
    } else {
        // Rows of a version 4 file made while table `archive` held them: the table they belong in.
        if (version_ >= 4 && lacksView() && isTable("archive"))
            db_->exec((std::string("ALTER TABLE archive RENAME TO ") + RowTable).c_str());
        // Before version 3, or a file without some stored readings' columns (made before those
        // readings were stored): those readings reckoned, and the summaries counted afresh.
        const std::vector<size_t> missing = missingColumns();
        const bool reckon = version_ < 3 || !missing.empty();
        if (version_ == 1) db_->exec(CreateDaySummary);
        if (!missing.empty()) addMissingColumns(missing);
        if (version_ < 4) storeSourcesOnce();
        if (reckon) {
            db_->exec("DELETE FROM day_summary");
            upsert_ = std::make_unique<sqlite::Statement>(*db_, UpsertDay);
            pending_.assign(recount());
            flushTotals();
            upsert_.reset();
        }
        // The view names every column: made again with the new ones.
        if (version_ >= 4 && !missing.empty()) db_->exec("DROP VIEW IF EXISTS archive");
    }
    if (lacksView()) db_->exec(archive_parts::createArchiveViewText().c_str());
    db_->exec(("PRAGMA user_version = " + std::to_string(ArchiveSchemaVersion)).c_str());
    t.commit();
    version_ = ArchiveSchemaVersion;
}

bool SqliteArchive::lacksColumns() {
    return !missingColumns().empty();
}

bool SqliteArchive::lacksView() {
    return db_->queryInt("SELECT count(*) FROM sqlite_master WHERE type = 'view' AND name = "
                         "'archive'") == 0;
}

bool SqliteArchive::isTable(const char* name) {
    sqlite::Statement s(*db_,
                        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    s.bind(1, std::string_view(name));
    return s.step() && s.integer(0) == 1;
}

// Table `archive` before version 4; from it the compact rows' table (or, in a file made while
// table `archive` held them, that one).
std::string SqliteArchive::rowsTable() {
    return version_ >= 4 && (isTable(RowTable) || !isTable("archive")) ? RowTable : "archive";
}

std::vector<size_t> SqliteArchive::missingColumns() {
    std::vector<std::string> have;
    sqlite::Statement info(*db_, "SELECT name FROM pragma_table_info(?1)");
    info.bind(1, std::string_view(rowsTable()));
    while (info.step())
        have.emplace_back(info.text(0));
    std::vector<size_t> missing;
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        if (std::find(have.begin(), have.end(), ArchiveColumns[c].name) == have.end())
            missing.push_back(c);
    return missing;
}

// The missing columns added and, for a derived reading, reckoned for every row from its stored
// readings, in time order; a missing measured reading has no value. From version 4 a column is
// added as the compact rows' table has it (no type, so that 125 tenths stays 125, not 125.0) and
// its values are bound in their compact form. The values the table holds stay as recorded (a
// live interval's means of its polls): a derived column it has gets a reckoned value only where
// it holds none.
void SqliteArchive::addMissingColumns(const std::vector<size_t>& missing) {
    const bool compact = version_ >= 4;
    const std::string table = rowsTable();
    const auto isMissing = [&](size_t c) {
        return std::find(missing.begin(), missing.end(), c) != missing.end();
    };
    std::vector<size_t> present, derived;
    for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
        if (!isMissing(c)) present.push_back(c);
        if (isDerived(ArchiveColumns[c].channel)) derived.push_back(c);
    }
    for (size_t c : missing) {
        const bool flag = Channels[ArchiveColumns[c].channel].kind == ChannelKind::Flag;
        db_->exec(("ALTER TABLE " + table + " ADD COLUMN " + ArchiveColumns[c].name +
                   (!compact ? std::string(" ") + sqlType(ArchiveColumns[c])
                    : flag   ? std::string(" INTEGER")
                             : std::string()))
                      .c_str());
    }
    if (std::none_of(derived.begin(), derived.end(), isMissing)) return;

    std::string set;
    for (size_t k = 0; k < derived.size(); ++k) {
        const std::string name = ArchiveColumns[derived[k]].name;
        const std::string value = "?" + std::to_string(k + 2);
        set += (k ? ", " : "") + name + " = " +
               (isMissing(derived[k]) ? value : "coalesce(" + name + ", " + value + ")");
    }
    sqlite::Statement update(*db_,
                             ("UPDATE " + table + " SET " + set + " WHERE time = ?1").c_str());
    std::string select = "SELECT time, interval_s";
    for (size_t c : present)
        select += std::string(", ") + ArchiveColumns[c].name;
    sqlite::Statement s(*db_, (select + " FROM " + table + " ORDER BY time").c_str());
    RunningReckoner reckoner;
    while (s.step()) {
        ArchiveRow row;
        row.time = s.integer(0);
        row.interval_s = s.integer(1);
        // In column order: a twin is read before the columns that refer to it.
        for (size_t j = 0; j < present.size(); ++j) {
            const int i = 2 + static_cast<int>(j);
            row.*ArchiveColumns[present[j]].value =
                compact ? archive_parts::readReading(s, i, row, present[j]) : s.real(i);
        }
        reckoner.reckon(row);
        update.bind(1, row.time);
        for (size_t k = 0; k < derived.size(); ++k) {
            const int i = static_cast<int>(k + 2);
            if (compact)
                archive_parts::bindReading(update, i, row, derived[k]);
            else
                update.bind(i, row.*ArchiveColumns[derived[k]].value);
        }
        update.step();
        update.reset();
    }
}

// Table `source`, and every row moved to the new table in time order, its source by id and
// each reading in its compact form; the values and the summaries stay as they are.
void SqliteArchive::storeSourcesOnce() {
    db_->exec("ALTER TABLE archive RENAME TO archive_old");
    db_->exec(archive_parts::CreateSourceTable);
    db_->exec(archive_parts::createRowTableText().c_str());
    db_->exec("INSERT INTO source (name) SELECT source FROM archive_old GROUP BY source ORDER BY "
              "min(time)");
    std::string sql = "SELECT a.time, a.interval_s, a.polls";
    for (const ArchiveColumn& c : ArchiveColumns)
        sql += std::string(", a.") + c.name;
    sqlite::Statement s(
        *db_, (sql + ", s.id FROM archive_old a JOIN source s ON s.name = a.source ORDER BY a.time")
                  .c_str());
    {
        sqlite::Statement insert(*db_, insertRowText().c_str());
        ArchiveRow row;
        while (s.step()) {
            row.time = s.integer(0);
            row.interval_s = s.integer(1);
            row.polls = s.integer(2);
            for (size_t c = 0; c < ArchiveColumns.size(); ++c)
                row.*ArchiveColumns[c].value = s.real(static_cast<int>(3 + c));
            bindRow(insert, 1, row, s.integer(3 + static_cast<int>(ArchiveColumns.size())));
            insert.step();
            insert.reset();
        }
    }
    s.reset();
    db_->exec("DROP TABLE archive_old");
}

}  // namespace nimbrel
