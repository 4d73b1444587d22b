#pragma once
// The archive in a PostgreSQL database that holds many stations: tables `archive` and
// `day_summary` as in the SQLite file, each keyed by station first, and the schema's version
// in `nimbrel_archive_schema`. A connection reads and writes one station at a time.
#include "service/archive.h"
#include "service/archive_parts.h"

#include <memory>
#include <string>

namespace nimbrel {

namespace pg {
class Connection;
}

class PostgresArchive : public ArchiveStore {
  public:
    using Mode = Archive::Mode;
    PostgresArchive(const std::string& conninfo, Mode mode, int busyMilliseconds,
                    const ArchiveStation& station);
    ~PostgresArchive() override;

    int schemaVersion() const override { return version_; }
    void setBusyTimeout(int milliseconds) override;
    void begin() override;
    bool add(const ArchiveRow& row) override;
    size_t addAll(std::span<const ArchiveRow> rows, const RowTotals* totals) override;
    bool hasNear(const ArchiveRow& row, std::int64_t interval) override;
    void commit() override;
    void rollback() override;
    std::int64_t rowCount() override;
    ArchiveRowPage rows(std::int64_t from, std::int64_t to, size_t limit, RowParts parts) override;
    void scanRows(std::int64_t from, std::int64_t to,
                  const std::function<bool(const ArchiveRow&)>& take, RowParts parts) override;
    std::vector<ArchiveSummary> summaries(SummaryPeriod period, std::optional<std::int64_t> from,
                                          std::optional<std::int64_t> to) override;
    ArchiveCheck check() override;
    void rebuildSummaries() override;
    std::vector<std::string> stations() override;
    std::string station() const override { return station_; }
    void useStation(const std::string& node) override;

  private:
    void open(Mode mode, int busyMilliseconds, const ArchiveStation& station);
    void makeSchema();
    void addDerivedColumns();
    void recountAll();
    void storeSourcesOnce();
    // The id of source `name`, added to table `source` when new (within the open batch).
    std::int64_t sourceId(const std::string& name);
    RowTotals::DayMap recount();
    void flushTotals();
    [[noreturn]] void fail(const std::exception& e);

    std::string where_;  // the connection string, for the messages
    std::string station_;
    int version_ = 0;
    bool writing_ = false;
    std::unique_ptr<pg::Connection> db_;
    std::unique_ptr<LocalZone> zone_;
    RowTotals pending_;  // the open batch's summaries, written at its commit
    archive_parts::SourceNames sources_;
    bool inBatch_ = false;
};

}  // namespace nimbrel
