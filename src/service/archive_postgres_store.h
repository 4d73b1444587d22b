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

class PostgresArchive : public archive_parts::BatchedStore {
  public:
    using Mode = Archive::Mode;
    PostgresArchive(const std::string& conninfo, Mode mode, int busyMilliseconds,
                    const ArchiveStation& station);
    ~PostgresArchive() override;

    void setBusyTimeout(int milliseconds) override;
    void begin() override;
    size_t addAll(std::span<const ArchiveRow> rows, const RowTotals* totals) override;
    bool hasNear(const ArchiveRow& row, std::int64_t interval) override;
    void commit() override;
    void rollback() override;
    std::int64_t rowCount() override;
    void scanRows(std::int64_t from, std::int64_t to,
                  const std::function<bool(const ArchiveRow&)>& take, RowParts parts) override;
    void rebuildSummaries() override;
    std::vector<std::string> stations() override;
    std::string station() const override { return station_; }
    void useStation(const std::string& node) override;

  protected:
    ArchiveError failure(const std::exception& e) const override;
    // The station's stored days.
    std::vector<archive_parts::StoredDay> storedDays(const std::string& first,
                                                     const std::string& last) override;
    // The server keeps its own pages whole: "ok".
    std::string integrity() override { return "ok"; }
    RowTotals::DayMap recount() override;
    LocalZone& zone() override { return *zone_; }

  private:
    void open(Mode mode, int busyMilliseconds, const ArchiveStation& station);
    void makeSchema();
    // The stored readings' columns the table lacks.
    std::vector<size_t> missingColumns();
    void addMissingColumns(const std::vector<size_t>& missing);
    void recountAll();
    void storeSourcesOnce();
    // The id of source `name`, added to table `source` when new (within the open batch).
    std::int64_t sourceId(const std::string& name);
    void flushTotals();

    std::string where_;  // the connection string, for the messages
    std::string station_;
    bool writing_ = false;
    std::unique_ptr<pg::Connection> db_;
    std::unique_ptr<LocalZone> zone_;
};

}  // namespace nimbrel
