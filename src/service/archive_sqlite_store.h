#pragma once
// The archive in one SQLite file (one station's): the file checked and opened (made,
// migrated), rows written in batches, each in one transaction with its day summaries.
#include "service/archive.h"
#include "service/archive_parts.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

namespace sqlite {
class Database;
class Statement;
}  // namespace sqlite

class LogCopier;

class SqliteArchive : public archive_parts::BatchedStore {
  public:
    using Mode = Archive::Mode;
    SqliteArchive(const std::string& path, Mode mode, int busyMilliseconds);
    ~SqliteArchive() override;

    void setBusyTimeout(int milliseconds) override;
    void begin() override;
    size_t addAll(std::span<const ArchiveRow> rows, const RowTotals* totals) override;
    bool hasNear(const ArchiveRow& row, std::int64_t interval) override;
    void commit() override;
    void rollback() override;
    void copyLogAlongside() override;
    void stopCopyingLog() override;
    std::int64_t rowCount() override;
    void scanRows(std::int64_t from, std::int64_t to,
                  const std::function<bool(const ArchiveRow&)>& take, RowParts parts) override;
    void rebuildSummaries() override;
    // A file holds one station: it has no name of its own.
    std::vector<std::string> stations() override { return {}; }
    std::string station() const override { return {}; }

  protected:
    ArchiveError failure(const std::exception& e) const override;
    std::vector<archive_parts::StoredDay> storedDays(const std::string& first,
                                                     const std::string& last) override;
    std::string integrity() override;
    RowTotals::DayMap recount() override;
    LocalZone& zone() override { return *zone_; }

  private:
    using DayMap = RowTotals::DayMap;
    void open(Mode mode, int busyMilliseconds);
    void migrate();
    void bindRow(sqlite::Statement& s, int first, const ArchiveRow& row, std::int64_t sourceId);
    // The eleven readings from parameter `first` on.
    void bindReadings(sqlite::Statement& s, int first, const ArchiveRow& row);
    // The rows from `from` to `to` handed to `take` (the same object each time) while it says
    // true.
    void readRows(std::int64_t from, std::int64_t to, RowParts parts,
                  const std::function<bool(const ArchiveRow&)>& take);
    const std::string& sourceName(std::int64_t id);
    // The id of source `name`, added to table `source` when new (within the open batch).
    std::int64_t sourceId(const std::string& name);
    // Schema version 4: table `source`, and the rows in the new table, each reading compact.
    void storeSourcesOnce();
    void flushTotals();
    // The stored readings' columns the rows' table lacks, added (the derived ones reckoned for
    // every row).
    void addMissingColumns(const std::vector<size_t>& missing);
    std::vector<size_t> missingColumns();
    bool lacksColumns();
    // View `archive` is missing (a new file, one of an earlier version, or of version 4 made
    // while table `archive` held the compact rows).
    bool lacksView();
    bool isTable(const char* name);
    // The table that holds the rows.
    std::string rowsTable();

    std::string path_;
    std::unique_ptr<sqlite::Database> db_;
    std::unique_ptr<sqlite::Statement> insert_, upsert_, near_, insertMany_, insertShared_,
        countRange_, addSource_, findSource_;
    std::unique_ptr<LocalZone> zone_;
    std::unique_ptr<LogCopier> copier_;
};

}  // namespace nimbrel
