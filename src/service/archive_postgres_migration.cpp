// The PostgreSQL archive brought up to this version at its opening, within the opening's
// transaction and under the schema lock: the stored readings' columns an older archive lacks,
// and the day summaries counted afresh where readings were added.
#include "service/archive_parts.h"
#include "service/archive_postgres.h"
#include "service/archive_postgres_store.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace nimbrel {

using pg::Params;

namespace {

// Rows an UPDATE of addMissingColumns sets at once.
constexpr size_t RowsAtOnce = 256;

}  // namespace

std::vector<size_t> PostgresArchive::missingColumns() {
    const pg::Result r =
        db_->exec("SELECT attname FROM pg_attribute WHERE attrelid = 'archive'::regclass AND "
                  "attnum > 0 AND NOT attisdropped");
    std::set<std::string, std::less<>> have;
    for (int k = 0; k < r.rows(); ++k)
        have.emplace(r.text(k, 0));
    std::vector<size_t> missing;
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        if (!have.count(std::string_view(ArchiveColumns[c].name))) missing.push_back(c);
    return missing;
}

// The missing columns added (after the others) and, for a derived reading, reckoned for every
// row of every station from the row's stored readings, in time order; a missing measured reading
// has no value. The values the table holds stay as recorded: a derived column it has gets a
// reckoned value only where it holds none.
void PostgresArchive::addMissingColumns(const std::vector<size_t>& missing) {
    const auto isMissing = [&](size_t c) {
        return std::find(missing.begin(), missing.end(), c) != missing.end();
    };
    std::vector<size_t> present, derived;
    for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
        if (!isMissing(c)) present.push_back(c);
        if (isDerived(ArchiveColumns[c].channel)) derived.push_back(c);
    }
    for (size_t c : missing)
        db_->exec(std::string("ALTER TABLE archive ADD COLUMN ") + ArchiveColumns[c].name + " " +
                  pg::typeOf(ArchiveColumns[c]));
    if (std::none_of(derived.begin(), derived.end(), isMissing)) return;

    std::string select = "SELECT station, time, interval_s";
    for (size_t c : present)
        select += std::string(", ") + ArchiveColumns[c].name;
    const pg::Result r = db_->exec(select + " FROM archive ORDER BY station, time");
    std::string sql = "UPDATE archive AS a SET ";
    std::string names = "station, time";
    for (size_t k = 0; k < derived.size(); ++k) {
        const ArchiveColumn& c = ArchiveColumns[derived[k]];
        const std::string value = std::string("v.") + c.name + "::" + pg::castOf(c);
        sql += std::string(k ? ", " : "") + c.name + " = " +
               (isMissing(derived[k]) ? value
                                      : std::string("COALESCE(a.") + c.name + ", " + value + ")");
        names += std::string(", ") + c.name;
    }
    const size_t width = 2 + derived.size();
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
            ArchiveRow row;
            row.time = r.integer(k, 1);
            row.interval_s = r.integer(k, 2);
            for (size_t j = 0; j < present.size(); ++j)
                row.*ArchiveColumns[present[j]].value = r.real(k, 3 + static_cast<int>(j));
            reckoner.reckon(row);
            p.add(r.text(k, 0)).add(r.integer(k, 1));
            for (size_t c : derived) {
                const double v = row.*ArchiveColumns[c].value;
                if (Channels[ArchiveColumns[c].channel].kind == ChannelKind::Flag && !std::isnan(v))
                    p.add(static_cast<std::int64_t>(v));
                else
                    p.add(v);
            }
        }
        db_->exec(sql + " FROM (VALUES " + pg::valueGroups(static_cast<size_t>(n), width) +
                      ") AS v (" + names +
                      ") WHERE a.station = v.station AND a.time = v.time::bigint",
                  p);
    }
}

// Every station's day summaries counted afresh.
void PostgresArchive::recountAll() {
    db_->exec("DELETE FROM day_summary");
    const std::string kept = station_;
    for (const std::string& node : stations()) {
        station_ = node;
        pending_.assign(recount());
        flushTotals();
    }
    station_ = kept;
}

}  // namespace nimbrel
