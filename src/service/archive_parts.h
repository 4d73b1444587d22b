#pragma once
// What the archive's sources share inside the service: the row read back from a statement, the
// wind direction of a vector sum, and the summaries of stored days as both backends read them.
#include "service/archive.h"
#include "service/archive_sqlite.h"

#include <unordered_map>

namespace nimbrel::archive_parts {

inline constexpr double Pi = 3.14159265358979323846;

// The table of the compact rows (SQLite): the program reads and writes it; `archive` is the
// view over it that gives each reading's value and the source's name (createArchiveViewText).
inline constexpr const char* RowTable = "archive_row";
extern const char* const CreateSourceTable;
std::string createRowTableText();
extern const char* const CreateDaySummary;
// Adds a day's totals (?1 the day, ?2 the reading, ?3 to ?10 the totals) to those stored.
extern const char* const UpsertDay;
// The columns of a row of the row table: time, interval_s, polls, the readings, source_id.
inline constexpr int RowTableColumns = 3 + static_cast<int>(ArchiveColumns.size()) + 1;
// One row of the row table, ?1 to ?RowTableColumns, unless its time is in already.
std::string insertRowText();

// The columns of the row table in ArchiveRowColumnNames' (or MeasuredRowColumnNames')
// order, from ?1 to ?2 by time.
inline const std::string SelectRows = std::string("SELECT ") + ArchiveRowColumnNames + " FROM " +
                                      RowTable + " WHERE time >= ?1 AND time <= ?2 ORDER BY time";
inline const std::string SelectMeasured = std::string("SELECT ") + MeasuredRowColumnNames +
                                          " FROM " + RowTable +
                                          " WHERE time >= ?1 AND time <= ?2 ORDER BY time";

// The local calendar day `day` (days since 1970-01-01) as "2003-07-05".
std::string dayText(std::int64_t day);

// One day and reading of the day_summary table as stored.
struct StoredDay {
    std::string day;      // "2003-07-05"
    std::string reading;  // the column's name
    DayTotals totals;
};

// The first and last day texts of the summaries of [from, to] ("" and "~" for no bound).
std::pair<std::string, std::string> dayRange(LocalZone& zone, std::optional<std::int64_t> from,
                                             std::optional<std::int64_t> to);
// The summaries per period of stored days in day order (any reading order within a day).
std::vector<ArchiveSummary> summariesOf(SummaryPeriod period, const std::vector<StoredDay>& days);
// What disagrees between the summaries counted from the rows and those stored, one a line.
std::vector<std::string> summaryDifferences(const RowTotals::DayMap& counted,
                                            const std::vector<StoredDay>& stored);

// ---- A reading as the SQLite table keeps it ----
// The reading columns have no type, so SQLite keeps each value as it is bound: a value that is
// exactly a whole number of its channel's steps (tenths for one decimal: 21.3 as 213, 57 % as
// 57) as that number, which takes one or two bytes, not eight; a value equal to its twin's (the
// gust to the wind speed, a temperature reckoned from the temperature to that) as an empty
// blob; any other value (an interval's mean) as itself. Read back, each is the same double.

// The column whose value a column's value most often equals (one before it); -1 for none.
int twinOf(size_t column);
// Binds reading `column` of `row` to parameter i.
void bindReading(sqlite::Statement& s, int i, const ArchiveRow& row, size_t column);
// Reading `column` from result column i, its twin read into `row` before it.
double readReading(const sqlite::Statement& s, int i, const ArchiveRow& row, size_t column);
// Reading `column`'s value from its stored form in SQL, as readReading gives it (NULL for none),
// over the row table named `r`.
std::string readingSql(size_t column);
// View `archive`: the columns of the table before the compact rows (time, interval_s, polls, the
// measured readings, source, the derived readings), each reading its value and source the name.
std::string createArchiveViewText();

// The names of the rows' sources by id and the ids by name, as far as a connection has met them.
class SourceNames {
  public:
    // The id of `name`; nullopt when not met.
    std::optional<std::int64_t> idOf(const std::string& name) const;
    // The name of `id`; nullptr when not met.
    const std::string* nameOf(std::int64_t id) const;
    void remember(std::int64_t id, const std::string& name);
    // After a rollback: an id given within it may be given again to another name.
    void forget();

  private:
    std::unordered_map<std::string, std::int64_t> ids_;
    std::unordered_map<std::int64_t, std::string> names_;
};

// What both backends keep and answer alike: the schema version, the open batch's summaries and
// the sources met; a write within the open batch or in one of its own; a page of rows from a
// scan, the summaries of periods and the check from their stored days.
class BatchedStore : public ArchiveStore {
  public:
    int schemaVersion() const override { return version_; }
    bool add(const ArchiveRow& row) override {
        return addAll(std::span<const ArchiveRow>(&row, 1), nullptr) == 1;
    }
    ArchiveRowPage rows(std::int64_t from, std::int64_t to, size_t limit, RowParts parts) override;
    std::vector<ArchiveSummary> summaries(SummaryPeriod period, std::optional<std::int64_t> from,
                                          std::optional<std::int64_t> to) override;
    ArchiveCheck check() override;

  protected:
    // Runs `work` within the open batch, or within one of its own, begun here and committed
    // when it is done; a failure other than an ArchiveError rolls the batch back and is named.
    template <class Work> auto batched(Work work) -> decltype(work()) {
        const bool own = !inBatch_;
        if (own) begin();
        try {
            auto result = work();
            if (own) commit();
            return result;
        } catch (const ArchiveError&) {
            throw;
        } catch (const std::exception& e) {
            rollback();
            fail(e);
        }
    }
    // Throws ArchiveError naming the archive and what went wrong.
    [[noreturn]] void fail(const std::exception& e) { throw failure(e); }
    virtual ArchiveError failure(const std::exception& e) const = 0;
    // The stored days from `first` to `last` ("2003-07-05"), in day order.
    virtual std::vector<StoredDay> storedDays(const std::string& first,
                                              const std::string& last) = 0;
    // The database's own check: "ok", or what is wrong.
    virtual std::string integrity() = 0;
    virtual RowTotals::DayMap recount() = 0;
    virtual LocalZone& zone() = 0;

    int version_ = 0;
    RowTotals pending_;  // the open batch's summaries, written at its commit
    bool inBatch_ = false;
    SourceNames sources_;
};

// The row a statement over ArchiveRowColumnNames (or MeasuredRowColumnNames, for
// RowParts::Measured) stands on, into `r`; its source id in `sourceId` (0 for the measured
// parts).
void readRow(const sqlite::Statement& s, RowParts parts, ArchiveRow& r, std::int64_t& sourceId);
// The direction (degrees from north, 0 to 360) of the vector sum x east, y north; NaN for none.
double directionOf(double x, double y);

}  // namespace nimbrel::archive_parts
