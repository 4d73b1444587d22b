// nimbrel-tools archive: bringing D files into the station archive and asking it.
#include "logdata/csv_export.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "service/archive.h"
#include "service/archive_history.h"
#include "station/conversion.h"
#include "station/live_display.h"
#include "tools/tool_program.h"
#include "tools/tools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>

namespace nimbrel {

namespace {

const char* const ArchiveUsage =
    "usage: nimbrel-tools archive import D-FILE... [--archive PATH] [--settings FILE]\n"
    "       nimbrel-tools archive export [--from TIME] [--to TIME] [--out FILE] [--archive PATH]\n"
    "       nimbrel-tools archive summary [--day | --month | --year] [--from TIME] [--to TIME]\n"
    "                                     [--csv] [--archive PATH]\n"
    "       nimbrel-tools archive check [--archive PATH]\n"
    "       nimbrel-tools archive rebuild [--archive PATH]\n"
    "\n"
    "The station archive, NimbrelArchive.sqlite in the program folder unless --archive PATH\n"
    "names another (a relative PATH is taken from the folder the command is started in, as\n"
    "every file on the command line): one row per archived interval (the means of its polls)\n"
    "with summaries per local calendar day and reading, kept with the rows.\n"
    "\n"
    "  import   adds the samples of live and download D files, with the times and values of\n"
    "           the CSV export (one row per sample; the samples of one second of a free-run\n"
    "           file make one row, their mean). A sample the archive holds already (the same\n"
    "           time, or a download's same record) is not added again. Damaged lines are named\n"
    "           on standard error and skipped (exit status 2).\n"
    "  export   the rows as the CSV export writes its table (same columns and time format;\n"
    "           Fahrenheit, mph and Beaufort computed from the stored readings)\n"
    "  summary  one row per period (--day, the default, --month or --year) and reading:\n"
    "           period, reading, min, min_time, max, max_time, mean, count; a table, or CSV\n"
    "           with a header line with --csv. --from and --to select the days.\n"
    "  check    PRAGMA integrity_check and the summaries against a recount of the rows\n"
    "  rebuild  recomputes the summaries from the rows\n"
    "\n"
    "TIME as for export: 2003-07-05 (the whole day) or 2003-07-05T14:30[:59], local unless it\n"
    "ends in Z or an offset. A file that cannot serve as the archive is named with what is wrong\n"
    "(exit status 1, the file unchanged); bad options exit with 2.\n";

const char* const SummaryHeader = "period,reading,min,min_time,max,max_time,mean,count";

// One line, as every command's misuse: `archive --help` gives the whole usage.
int usageError(const std::string& text) {
    std::fprintf(stderr, "nimbrel-tools archive: %s\n", text.c_str());
    return 2;
}

int archiveError(const std::string& text) {
    std::fprintf(stderr, "nimbrel-tools archive: %s\n", text.c_str());
    return 1;
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct ArchiveArgs {
    std::vector<std::string> files;
    std::string archive = ArchiveFileName;
    std::string out, settings, from, to;
    SummaryPeriod period = SummaryPeriod::Day;
    bool csv = false;
};

// The values of an exported sample, as its CSV row has them.
ArchiveRow rowOfSample(const ExportSample& s) {
    const PValues& p = s.p;
    ArchiveRow r;
    r.humidity_pct = 100 - p[0];
    r.soil_pct = p[1];
    r.light_pct = p[2];
    r.water_pct = p[3];
    r.temperature_c = p[4];
    r.pressure_mb = p[5];
    r.wind_kph = p[6];
    r.wind_direction_deg = p[7];
    r.chill_c = p[9];
    r.rain_flag = p[10] != 0 ? 1.0 : 0.0;
    return r;
}

// Progress of a long import on a terminal, at most a few times a second.
class Progress {
  public:
    Progress() : shown_(::isatty(STDERR_FILENO) == 1) {}
    void update(long samples, long added) {
        if (!shown_ || (samples & 0x3fff) != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        std::fprintf(stderr, "\r%ld samples read, %ld rows added", samples, added);
        std::fflush(stderr);
        dirty_ = true;
    }
    void done() {
        if (dirty_) std::fputs("\r\033[K", stderr);
    }

  private:
    bool shown_;
    bool dirty_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// A batch of an import's rows in time order; `near` is a download's sample interval (the
// same record of another download lies within it), 0 for a live row. The first `size` rows
// count; the rest are kept for the next use, their texts' room with them, so a long import
// allocates nothing a row.
struct ImportBatch {
    std::vector<ArchiveRow> rows;
    std::vector<std::int64_t> near;
    size_t size = 0;
    RowTotals totals;  // of the rows, when none is a download's

    ArchiveRow& append(std::int64_t nearInterval) {
        if (size == rows.size()) {
            rows.emplace_back();
            near.push_back(0);
        }
        near[size] = nearInterval;
        return rows[size++];
    }
};

// Stores an import's rows on a thread of its own while this one reads and converts the files,
// committing every BatchRows rows.
class ImportWriter {
  public:
    static constexpr long BatchRows = 50000;

    explicit ImportWriter(Archive& archive) : archive_(archive), thread_([this] { run(); }) {}
    ~ImportWriter() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Hands over a batch and gives back an empty one; throws what ended the writer.
    ImportBatch push(ImportBatch&& batch) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() < 3 || error_; });
        if (error_) std::rethrow_exception(error_);
        queue_.push_back(std::move(batch));
        changed_.notify_all();
        ImportBatch next;
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        next.size = 0;
        next.totals.clear();
        return next;
    }
    // Stores the rest and commits; throws what ended the writer.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (error_) std::rethrow_exception(error_);
    }
    std::atomic<long> added{0}, already{0};

  private:
    void run() {
        try {
            archive_.copyLogAlongside();
            archive_.begin();
            long inBatch = 0;
            std::vector<ArchiveRow> kept;
            for (;;) {
                ImportBatch b;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] { return !queue_.empty() || done_; });
                    if (queue_.empty()) break;
                    b = std::move(queue_.front());
                    queue_.pop_front();
                }
                changed_.notify_all();
                const std::span<const std::int64_t> near(b.near.data(), b.size);
                const bool anyNear =
                    std::any_of(near.begin(), near.end(), [](std::int64_t n) { return n > 0; });
                size_t skipped = 0;
                if (anyNear) {
                    kept.clear();
                    for (size_t i = 0; i < b.size; ++i) {
                        if (near[i] > 0 && archive_.hasNear(b.rows[i], near[i])) {
                            ++skipped;
                        } else {
                            kept.push_back(b.rows[i]);
                        }
                    }
                }
                const std::span<const ArchiveRow> rows =
                    anyNear ? std::span<const ArchiveRow>(kept)
                            : std::span<const ArchiveRow>(b.rows.data(), b.size);
                const size_t n = archive_.addAll(rows, anyNear ? nullptr : &b.totals);
                added += static_cast<long>(n);
                already += static_cast<long>(rows.size() - n + skipped);
                inBatch += static_cast<long>(b.size);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    spare_.push_back(std::move(b));
                }
                if (inBatch >= BatchRows) {
                    archive_.commit();
                    archive_.begin();
                    inBatch = 0;
                }
            }
            archive_.commit();
            archive_.stopCopyingLog();
        } catch (...) {
            archive_.rollback();
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
            queue_.clear();
        }
        changed_.notify_all();
    }

    Archive& archive_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ImportBatch> queue_;
    std::vector<ImportBatch> spare_;  // used batches, for the reader to fill again
    bool done_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: starts once the rest is ready
};

int runImport(const ArchiveArgs& a, const DeviceBinding& binding) {
    if (a.files.empty()) return usageError("import needs at least one D file");
    ToolProgram tool(binding, a.settings.empty() ? SettingsFileName : a.settings);
    if (!a.settings.empty() && !tool.settingsRead)
        return archiveError("the settings file " + a.settings + " cannot be read");
    long added = 0, already = 0, samples = 0;
    ExportCounts counts;
    Progress progress;
    try {
        Archive archive(a.archive, Archive::Mode::Write);
        ExportJob job{a.files, {}, tool.program.calibration, tool.program.station, {}, {}};
        job.problem = [](const std::string& text) {
            std::fprintf(stderr, "nimbrel-tools archive: %s\n", text.c_str());
        };
        std::vector<std::string> sources;
        for (const std::string& f : a.files)
            sources.push_back(baseName(f));
        long sameSecond = 0;  // rows of another file at a second that has one already
        {
            ImportWriter writer(archive);
            constexpr size_t BatchSize = 4096;
            ImportBatch batch;
            std::int64_t lastTime = INT64_MIN;
            // The samples of one second of one file make one row: the first sample's row as
            // it is, their mean when more come.
            IntervalMeans group;
            ExportSample head;
            ArchiveRow row;
            long inGroup = 0;
            auto flush = [&] {
                if (inGroup == 0) return;
                const std::int64_t interval = head.interval > 0 ? head.interval
                                              : head.rate > 0   ? head.rate
                                                                : 1;
                if (inGroup > 1) {
                    row = group.row(head.instant, interval, {});
                    group.clear();
                } else {
                    row.time = head.instant;
                    row.interval_s = interval;
                    row.polls = 1;
                    row.wind_gust_kph = row.wind_kph;
                }
                inGroup = 0;
                if (row.time <= lastTime) {
                    ++sameSecond;
                    return;
                }
                lastTime = row.time;
                ArchiveRow& stored = batch.append(head.interval);
                stored = row;
                stored.source = sources[static_cast<size_t>(head.source)];
                if (head.interval == 0) batch.totals.add(stored);
                if (batch.size >= BatchSize) batch = writer.push(std::move(batch));
            };
            counts = exportSamples(job, [&](const ExportSample& s, std::string_view) {
                if (inGroup > 0 && (s.instant != head.instant || s.source != head.source)) flush();
                if (inGroup == 0) {
                    head = s;
                    row = rowOfSample(s);
                } else {
                    if (inGroup == 1) group.add(row);
                    group.add(rowOfSample(s));
                }
                ++inGroup;
                progress.update(++samples, writer.added);
            });
            flush();
            writer.push(std::move(batch));
            writer.finish();
            added = writer.added;
            already = writer.already + sameSecond;
        }
    } catch (const ArchiveError& e) {
        progress.done();
        return archiveError(e.what());
    }
    progress.done();
    std::fprintf(stderr, "nimbrel-tools archive: %s: %ld rows added, %ld already in it\n",
                 a.archive.c_str(), added, already);
    if (counts.problems == 0) return 0;
    return counts.samplesRead == 0 ? 1 : 2;
}

// The stored readings as the CSV export's row: Fahrenheit, mph and Beaufort computed.
void appendArchiveCsvRow(std::string& out, const ArchiveRow& r, std::string_view sourceField,
                         LocalZone& zone) {
    appendIsoTime(out, zone.localOfInstant(r.time), r.time);
    const Readings readings = readingsOfArchiveRow(r);
    for (const ReadingColumn& column : ReadingColumns) {
        out.push_back(',');
        appendCsvNumber(out, readings.*column.value);
    }
    out.push_back(',');
    out.append(sourceField);
    out.append("\r\n");
}

bool readRange(const ArchiveArgs& a, LocalZone& zone, ExportRange& range, int& status) {
    if (!a.from.empty() && !(range.from = parseIsoTime(a.from, false, zone))) {
        status = usageError("--from " + a.from + " is not an ISO 8601 date or time");
        return false;
    }
    if (!a.to.empty() && !(range.to = parseIsoTime(a.to, true, zone))) {
        status = usageError("--to " + a.to + " is not an ISO 8601 date or time");
        return false;
    }
    return true;
}

int runExport(const ArchiveArgs& a) {
    LocalZone zone;
    ExportRange range;
    int status = 0;
    if (!readRange(a, zone, range, status)) return status;
    FileTable outTable;
    std::optional<TextOutput> out;
    try {
        Archive archive(a.archive, Archive::Mode::Read);
        if (!a.out.empty()) out.emplace(outTable, a.out, TextOutput::Mode::Atomic);
        auto write = [&](std::string_view text) {
            if (out) {
                out->write(text);
            } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
                throw failureFromErrno(errno, "standard output");
            }
        };
        std::string text = std::string(CsvHeader) + "\r\n";
        text.reserve(1 << 20);
        std::string lastSource, sourceField;
        archive.scanRows(range.from.value_or(INT64_MIN), range.to.value_or(INT64_MAX),
                         [&](const ArchiveRow& r) {
                             if (r.source != lastSource || sourceField.empty()) {
                                 lastSource = r.source;
                                 sourceField = csvField(r.source);
                             }
                             appendArchiveCsvRow(text, r, sourceField, zone);
                             if (text.size() >= (1 << 20) - 512) {
                                 write(text);
                                 text.clear();
                             }
                         });
        write(text);
        if (out) {
            out->commit(false);
        } else if (std::fflush(stdout) != 0) {
            throw failureFromErrno(errno, "standard output");
        }
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    } catch (const Failure& f) {
        return archiveError((a.out.empty() ? std::string("standard output") : a.out) + ": " +
                            f.description() + " (error " + std::to_string(f.number()) + ")");
    }
    return 0;
}

std::string numberText(double v) {
    std::string s;
    appendCsvNumber(s, v);
    return s;
}

std::string timeText(std::int64_t instant, LocalZone& zone) {
    std::string s;
    appendIsoTime(s, zone.localOfInstant(instant), instant);
    return s;
}

// A number for the readable table: at most two decimals, no trailing zeros.
std::string shortNumber(double v) {
    if (std::isnan(v)) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

int runSummary(const ArchiveArgs& a) {
    LocalZone zone;
    ExportRange range;
    int status = 0;
    if (!readRange(a, zone, range, status)) return status;
    std::vector<ArchiveSummary> rows;
    try {
        Archive archive(a.archive, Archive::Mode::Read);
        rows = archive.summaries(a.period, range.from, range.to);
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    }
    std::string text;
    if (a.csv) {
        text = std::string(SummaryHeader) + "\r\n";
        for (const ArchiveSummary& s : rows) {
            text += s.period + "," + s.reading + "," + numberText(s.min) + "," +
                    timeText(s.min_time, zone) + "," + numberText(s.max) + "," +
                    timeText(s.max_time, zone) + "," + numberText(s.mean) + "," +
                    std::to_string(s.count) + "\r\n";
        }
    } else {
        char line[256];
        std::snprintf(line, sizeof line, "%-10s  %-18s  %9s  %-25s  %9s  %-25s  %9s  %8s\n",
                      "period", "reading", "min", "min_time", "max", "max_time", "mean", "count");
        text = line;
        for (const ArchiveSummary& s : rows) {
            std::snprintf(line, sizeof line, "%-10s  %-18s  %9s  %-25s  %9s  %-25s  %9s  %8lld\n",
                          s.period.c_str(), s.reading.c_str(), shortNumber(s.min).c_str(),
                          timeText(s.min_time, zone).c_str(), shortNumber(s.max).c_str(),
                          timeText(s.max_time, zone).c_str(), shortNumber(s.mean).c_str(),
                          static_cast<long long>(s.count));
            text += line;
        }
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return archiveError("standard output: " + std::string(std::strerror(errno)));
    return 0;
}

int runCheck(const ArchiveArgs& a) {
    try {
        Archive archive(a.archive, Archive::Mode::Read);
        const ArchiveCheck c = archive.check();
        std::printf("%s: integrity %s\n", a.archive.c_str(), c.integrity.c_str());
        for (const std::string& d : c.differences)
            std::printf("%s: %s\n", a.archive.c_str(), d.c_str());
        if (c.differences.empty())
            std::printf("%s: %lld rows, the summaries agree with a recount\n", a.archive.c_str(),
                        static_cast<long long>(archive.rowCount()));
        return c.ok() ? 0 : 1;
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    }
}

int runRebuild(const ArchiveArgs& a) {
    std::error_code ec;
    if (!std::filesystem::exists(a.archive, ec))
        return archiveError(a.archive + ": no archive (the file does not exist)");
    try {
        Archive archive(a.archive, Archive::Mode::Write);
        archive.rebuildSummaries();
        std::printf("%s: the summaries of %lld rows rebuilt\n", a.archive.c_str(),
                    static_cast<long long>(archive.rowCount()));
        return 0;
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    }
}

}  // namespace

int runArchiveTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help || args.empty()) {
        std::fputs(ArchiveUsage, binding.help ? stdout : stderr);
        return binding.help ? 0 : 2;
    }
    const std::string& command = args[0];
    const bool known = command == "import" || command == "export" || command == "summary" ||
                       command == "check" || command == "rebuild";
    if (!known) return usageError("unknown archive command " + command);
    ArchiveArgs a;
    int periods = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* into =
            arg == "--archive"                                                 ? &a.archive
            : arg == "--out" && command == "export"                            ? &a.out
            : arg == "--settings" && command == "import"                       ? &a.settings
            : arg == "--from" && (command == "export" || command == "summary") ? &a.from
            : arg == "--to" && (command == "export" || command == "summary")   ? &a.to
                                                                               : nullptr;
        if (into) {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usageError(arg + " needs a value");
            *into = args[++i];
        } else if (command == "summary" &&
                   (arg == "--day" || arg == "--month" || arg == "--year")) {
            a.period = arg == "--day"     ? SummaryPeriod::Day
                       : arg == "--month" ? SummaryPeriod::Month
                                          : SummaryPeriod::Year;
            ++periods;
        } else if (command == "summary" && arg == "--csv") {
            a.csv = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg + " of archive " + command);
        } else if (command == "import") {
            a.files.push_back(arg);
        } else {
            return usageError("archive " + command + " takes no file (" + arg + ")");
        }
    }
    if (periods > 1) return usageError("give only one of --day, --month and --year");
    if (command == "import") return runImport(a, binding);
    if (command == "export") return runExport(a);
    if (command == "summary") return runSummary(a);
    if (command == "check") return runCheck(a);
    return runRebuild(a);
}

}  // namespace nimbrel
