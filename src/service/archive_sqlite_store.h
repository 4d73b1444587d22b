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

class SqliteArchive : public ArchiveStore {
  public:
    using Mode = Archive::Mode;
    SqliteArchive(const std::string& path, Mode mode, int busyMilliseconds);
    ~SqliteArchive() override;

    int schemaVersion() const override { return version_; }
    void setBusyTimeout(int milliseconds) override;
    void begin() override;
    bool add(const ArchiveRow& row) override;
    size_t addAll(std::span<const ArchiveRow> rows, const RowTotals* totals) override;
    bool hasNear(const ArchiveRow& row, std::int64_t interval) override;
    void commit() override;
    void rollback() override;
    void copyLogAlongside() override;
    void stopCopyingLog() override;
    std::int64_t rowCount() override;
    ArchiveRowPage rows(std::int64_t from, std::int64_t to, size_t limit, RowParts parts) override;
    void scanRows(std::int64_t from, std::int64_t to,
                  const std::function<bool(const ArchiveRow&)>& take, RowParts parts) override;
    std::vector<ArchiveSummary> summaries(SummaryPeriod period, std::optional<std::int64_t> from,
                                          std::optional<std::int64_t> to) override;
    ArchiveCheck check() override;
    void rebuildSummaries() override;
    // A file holds one station: it has no name of its own.
    std::vector<std::string> stations() override { return {}; }
    std::string station() const override { return {}; }

  private:
    using DayMap = RowTotals::DayMap;
    void open(Mode mode, int busyMilliseconds);
    void migrate();
    void bindRow(sqlite::Statement& s, int first, const ArchiveRow& row, std::int64_t sourceId);
    // The eleven readings from parameter `first` on.
    void bindReadings(sqlite::Statement& s, int first, const ArchiveRow& row);
    DayMap recount();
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
    // Schema version 3: the derived readings' columns added and reckoned for every row.
    void addDerivedColumns();
    bool lacksColumns();
    std::vector<size_t> missingDerivedColumns();
    [[noreturn]] void fail(const std::exception& e);

    std::string path_;
    int version_ = 0;
    std::unique_ptr<sqlite::Database> db_;
    std::unique_ptr<sqlite::Statement> insert_, upsert_, near_, insertMany_, insertShared_,
        countRange_, addSource_, findSource_;
    archive_parts::SourceNames sources_;
    std::unique_ptr<LocalZone> zone_;
    RowTotals pending_;  // the open batch's summaries, written at its commit
    bool inBatch_ = false;
    std::unique_ptr<LogCopier> copier_;
};

}  // namespace nimbrel
