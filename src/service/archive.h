#pragma once
// The station archive: every reading in one SQLite database beside the D and P files (or in a
// PostgreSQL database that holds many stations' rows, keyed by station and time). Table
// `archive` holds one row per archived interval (the interval's means, at its end); table
// `day_summary` holds per local calendar day and reading the min and its time, the max and its
// time, the sum and the count (and for the wind direction the sums of the wind vectors), kept
// in the same transaction as the rows, so the two never disagree. The schema version is
// PRAGMA user_version; an older file is migrated in one transaction when opened, for writing or
// for reading where the file can be written (a read-only older file is refused as it is). From
// version 2 the migration adds the derived readings' columns and reckons them for every row
// from its stored temperature, humidity and wind, and the running readings (the pressure's
// 3-hour change, the day's wind run and rain minutes) over the rows in time order (see
// RunningReckoner), then counts the day summaries afresh. A file of any version without some
// stored readings' columns (made while they were not yet stored) gets them the same way: those
// columns added in the table's own form and reckoned, the values it holds kept as recorded. From
// version 3 the migration stores each row's source once, in table `source` (id, name), the row
// referring to it by id, and each reading in its compact form (SqliteArchive), the values read
// back unchanged and the day summaries as they were. In SQLite the compact rows are in table
// `archive_row`, and `archive` is a view over them with the columns and values of the table
// before (archive_parts::createArchiveViewText), for users' own queries.
#include "service/archive_columns.h"
#include "station/channels.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

class LocalZone;

inline constexpr const char* ArchiveFileName = "NimbrelArchive.sqlite";
// 1: the archive table alone. 2: the day summaries. 3: the dew point, heat index, apparent
// temperature and humidex of each row (after `source`, as ALTER TABLE adds them). 4: each source
// once in table `source`, a row referring to it by id, and the readings in their compact form
// (in SQLite in table `archive_row`, under view `archive`).
inline constexpr int ArchiveSchemaVersion = 4;

// What is wrong with an archive file, in one line that names it.
class ArchiveError : public std::runtime_error {
  public:
    enum class Kind {
        Failed,    // a full disk, a missing or read-only folder, an I/O error: it may pass
        Busy,      // another program's transaction holds the database: it passes
        Unusable,  // the file cannot be an archive as it is (no database, a newer one, a FIFO)
    };
    explicit ArchiveError(const std::string& what, Kind kind = Kind::Failed)
        : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The row's dew point, heat index, apparent temperature and humidex reckoned from its
// temperature, humidity and wind by the formulas of the channel table, each rounded to its
// decimals as a poll's: for a row that has no polls' values of them (an imported sample, a row
// of an older archive, a record from MQTT, which carries the measured readings only). A live
// interval's row has instead the mean of its polls' values.
void reckonDerived(ArchiveRow& row);

// The derived readings of rows that have no polls' values of them, reckoned over one station's
// rows fed in time order, by the live station's rules: the 3-hour pressure change from the rows'
// pressures, the wind run and rain minutes since local midnight (the local day of zonedTime)
// from the rows' wind speeds and rain flags, each row adding its value over the span since the
// row before; a span longer than 1.5 times the row's interval (the archive stopped) adds
// nothing. The rest as reckonDerived.
class RunningReckoner {
  public:
    RunningReckoner();
    ~RunningReckoner();
    RunningReckoner(RunningReckoner&&) noexcept;
    RunningReckoner& operator=(RunningReckoner&&) noexcept;
    // Sets `row`'s derived readings; `row` follows the rows fed before (a row not later than
    // the one before starts afresh).
    void reckon(ArchiveRow& row);

  private:
    std::unique_ptr<DerivedState> state_;
    std::int64_t last_ = INT64_MIN;
};

// The means of an interval's polls (or of the samples of one second of a free-run file): the
// mean of each reading over the polls that gave a number; the direction as the mean of the
// wind vectors (speed-weighted; in a calm, of the vane's unit vectors); rain_flag 1 when any
// poll saw rain; the gust the highest speed; the running readings the last poll's.
class IntervalMeans {
  public:
    // One poll's values (wind_gust_kph and the counts are not read).
    void add(const ArchiveRow& poll);
    bool empty() const { return polls_ == 0; }
    long polls() const { return polls_; }
    // The row of the polls so far, with the time, interval and source given.
    ArchiveRow row(std::int64_t time, std::int64_t interval, const std::string& source) const;
    void clear() { *this = IntervalMeans(); }

  private:
    long polls_ = 0;
    std::array<double, ArchiveColumns.size()> sum_{};
    std::array<long, ArchiveColumns.size()> count_{};
    std::array<double, ArchiveColumns.size()> last_{};  // the last poll's values
    double x_ = 0, y_ = 0, ux_ = 0, uy_ = 0;            // wind vectors: speed-weighted and unit
    double rain_ = NAN, gust_ = NAN;
};

// ---- What the archive answers (the web page's queries) ----

// What a reader of rows takes from the table: every column, or the measured readings alone (the
// derived ones NaN, the source empty), which is all the history shows.
enum class RowParts { Whole, Measured };

struct ArchiveRowPage {
    std::vector<ArchiveRow> rows;  // in time order
    // The `from` of the next page; none when this page holds the last rows of the range.
    std::optional<std::int64_t> next;
};

enum class SummaryPeriod { Day, Month, Year };

// One period and reading.
struct ArchiveSummary {
    std::string period;   // "2003-07-05", "2003-07" or "2003" (local calendar)
    std::string reading;  // the column's name
    double min = NAN, max = NAN, mean = NAN;
    std::int64_t min_time = 0, max_time = 0;  // instants, the earliest one on a tie
    std::int64_t count = 0;
};

// The summary of one day and reading as stored: what is added up while the rows come in.
struct DayTotals {
    double min = INFINITY, max = -INFINITY;
    std::int64_t min_time = 0, max_time = 0;
    double sum = 0;
    std::int64_t count = 0;
    double xsum = 0, ysum = 0;  // wind direction only: the speed-weighted vectors (east, north)

    void add(double value, std::int64_t time, double speed);
    void add(const DayTotals& other);
};

// Day summaries gathered row by row, per local calendar day and column. Each thread that
// gathers has one of its own: an import reckons its rows' summaries on the reading thread and
// hands them to addAll with the rows.
class RowTotals {
  public:
    using DayKey = std::pair<std::int64_t, int>;  // local day number, column
    using DayMap = std::map<DayKey, DayTotals>;

    RowTotals();
    ~RowTotals();
    RowTotals(RowTotals&&) noexcept;
    RowTotals& operator=(RowTotals&&) noexcept;

    void add(const ArchiveRow& row);
    void add(const RowTotals& other);
    void clear();
    const DayMap& days() const { return days_; }
    // The totals of a recount in place of these.
    void assign(DayMap&& days);
    // Hands the totals over (a day's readings that had no value left out) and starts again.
    DayMap release();

  private:
    std::unique_ptr<LocalZone> zone_;
    DayMap days_;
    // The day of the last row added, and its totals (rows come mostly in order).
    std::int64_t day_ = INT64_MIN;
    std::array<DayTotals*, ArchiveColumns.size()> current_{};
};

struct ArchiveCheck {
    std::string integrity;                 // "ok", or what PRAGMA integrity_check said
    std::vector<std::string> differences;  // summaries that disagree with a recount, one a line
    bool ok() const { return integrity == "ok" && differences.empty(); }
};

// Which station's rows a connection holds, where the archive holds several (a PostgreSQL
// archive keys its rows by station and time; an SQLite file is one station's), and the file
// that holds the database's password.
struct ArchiveStation {
    std::string node;      // empty: the only station the archive holds
    std::string passfile;  // empty: PGPASSFILE, ~/.pgpass or PGPASSWORD
    // A recorder's hold on its station while the connection lasts, so that one recorder at a
    // time writes a station's rows (two would share their interval times and each drop the
    // other's). A database archive's only: a file has its own.
    bool exclusive = false;
};

// What every backend of the archive does: SQLite (a file of one station) and PostgreSQL (one
// database for many). The Archive below opens one and hands every question to it.
class ArchiveStore {
  public:
    virtual ~ArchiveStore() = default;
    virtual int schemaVersion() const = 0;
    virtual void setBusyTimeout(int milliseconds) = 0;
    virtual void begin() = 0;
    virtual bool add(const ArchiveRow& row) = 0;
    virtual size_t addAll(std::span<const ArchiveRow> rows, const RowTotals* totals) = 0;
    virtual bool hasNear(const ArchiveRow& row, std::int64_t interval) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void copyLogAlongside() {}
    virtual void stopCopyingLog() {}
    virtual std::int64_t rowCount() = 0;
    virtual ArchiveRowPage rows(std::int64_t from, std::int64_t to, size_t limit,
                                RowParts parts) = 0;
    // Hands the rows to `take` until it says false.
    virtual void scanRows(std::int64_t from, std::int64_t to,
                          const std::function<bool(const ArchiveRow&)>& take, RowParts parts) = 0;
    virtual std::vector<ArchiveSummary> summaries(SummaryPeriod period,
                                                  std::optional<std::int64_t> from,
                                                  std::optional<std::int64_t> to) = 0;
    virtual ArchiveCheck check() = 0;
    virtual void rebuildSummaries() = 0;
    // The stations whose rows the archive holds.
    virtual std::vector<std::string> stations() = 0;
    // The station this connection reads and writes.
    virtual std::string station() const = 0;
    // From here on the rows of station `node` (an archive of many stations; within a batch,
    // the summaries so far are kept for the station before).
    virtual void useStation(const std::string& node);
};

// Whether `path` is a PostgreSQL connection string (postgresql://..., postgres://... or
// "host=... dbname=..."), not a file.
bool isPostgresArchive(const std::string& path);

// A connection to the archive: an SQLite file, or a PostgreSQL database when `path` is a
// connection string. One thread at a time may use an Archive; a reader on another thread (the
// web page) opens one of its own with Mode::Read, which never waits for the recorder's writes
// (WAL, or PostgreSQL's own snapshots).
class Archive {
  public:
    enum class Mode {
        Read,   // an existing archive; nothing is written
        Write,  // created when missing (its folder must exist), migrated when older
    };
    // Opens the file or database; throws ArchiveError naming it (a device, a FIFO or a folder,
    // no SQLite database, a newer version, read only, a missing folder or file; a database that
    // cannot be reached, a connection string with a password in it), the file unchanged and
    // nothing made beside it. `busyMilliseconds`: how long to wait for another program's
    // transaction.
    Archive(const std::string& path, Mode mode, int busyMilliseconds = 2000,
            const ArchiveStation& station = {});
    // How long a statement waits for another program's transaction from here on.
    void setBusyTimeout(int milliseconds) { store_->setBusyTimeout(milliseconds); }
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const std::string& path() const { return path_; }
    int schemaVersion() const { return store_->schemaVersion(); }
    std::string station() const { return store_->station(); }
    std::vector<std::string> stations() { return store_->stations(); }
    void useStation(const std::string& node) { store_->useStation(node); }

    // ---- Writing: rows in batches, each one transaction with its summaries ----
    void begin() { store_->begin(); }
    // Adds the row unless a row has its time already (false: nothing changed). Outside a batch
    // the row is a transaction of its own.
    bool add(const ArchiveRow& row) { return store_->add(row); }
    // Adds rows in strictly rising time order, skipping those whose time is in already; the
    // number added. Within a batch (or a transaction of its own). `totals`, when given, are
    // the rows' own summaries, taken as they are when every row is added.
    size_t addAll(std::span<const ArchiveRow> rows, const RowTotals* totals = nullptr) {
        return store_->addAll(rows, totals);
    }
    // Whether a row of one sample with the values of `row` and an `interval` of its own lies
    // within less than `interval` seconds of its time: the same record of a log downloaded at
    // another time.
    bool hasNear(const ArchiveRow& row, std::int64_t interval) {
        return store_->hasNear(row, interval);
    }
    void commit() { store_->commit(); }
    // Drops the open batch.
    void rollback() { store_->rollback(); }
    // For a long import into SQLite: a thread of its own copies the committed rows from the
    // write-ahead log into the database file while more arrive, instead of the writer doing it
    // at every thousandth page. Until stopCopyingLog() (or the end of the Archive).
    void copyLogAlongside() { store_->copyLogAlongside(); }
    void stopCopyingLog() { store_->stopCopyingLog(); }

    // ---- Asking ----
    std::int64_t rowCount() { return store_->rowCount(); }
    // At most `limit` rows with from <= time <= to, in time order.
    ArchiveRowPage rows(std::int64_t from, std::int64_t to, size_t limit,
                        RowParts parts = RowParts::Whole) {
        return store_->rows(from, to, limit, parts);
    }
    // Every row with from <= time <= to, in time order, handed to `take` one at a time (the
    // same object each time): for reading the whole archive without holding it.
    void scanRows(std::int64_t from, std::int64_t to,
                  const std::function<void(const ArchiveRow&)>& take,
                  RowParts parts = RowParts::Whole) {
        store_->scanRows(
            from, to,
            [&](const ArchiveRow& r) {
                take(r);
                return true;
            },
            parts);
    }
    // The same while `take` says true.
    void scanRowsWhile(std::int64_t from, std::int64_t to,
                       const std::function<bool(const ArchiveRow&)>& take, RowParts parts) {
        store_->scanRows(from, to, take, parts);
    }
    // One entry per period and reading, the periods in order, the readings in column order;
    // the days whose local date lies within [from, to] when given.
    std::vector<ArchiveSummary> summaries(SummaryPeriod period,
                                          std::optional<std::int64_t> from = std::nullopt,
                                          std::optional<std::int64_t> to = std::nullopt) {
        return store_->summaries(period, from, to);
    }

    // The database's own check (PRAGMA integrity_check) and the summaries against a recount
    // from the rows.
    ArchiveCheck check() { return store_->check(); }
    // Recomputes every summary from the rows, in one transaction.
    void rebuildSummaries() { store_->rebuildSummaries(); }

  private:
    std::string path_;
    std::unique_ptr<ArchiveStore> store_;
};

// What the web page looks for among the started services (StationContext::started): the
// archive's file, to open for reading; and what `record` asks at its end.
class ArchiveProvider {
  public:
    virtual ~ArchiveProvider() = default;
    virtual std::string archivePath() const = 0;
    // Whether rows were lost or left unwritten, or the archive was off for a failure.
    virtual bool archiveFailed() const { return false; }
    // The archive's interval in seconds (the interval of the records MQTT publishes).
    virtual std::int64_t archiveInterval() const { return 0; }
};

}  // namespace nimbrel
