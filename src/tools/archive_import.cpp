// nimbrel-tools archive import: D files into the station archive, read and converted on one
// thread while another stores the rows.
#include "logdata/csv_export.h"
#include "service/archive.h"
#include "tools/archive_command.h"
#include "tools/tool_program.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>

namespace nimbrel::archive_command {

namespace {

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

}  // namespace

int runImport(const ArchiveArgs& a, const DeviceBinding& binding) {
    if (a.files.empty()) return usageError("import needs at least one D file");
    const std::string settings = a.settings.empty() ? SettingsFileName : a.settings;
    for (const std::string& f : a.files) {
        if (!inputThatIs(a.archive, {f}).empty())
            return usageError("--archive " + fullPathOf(a.archive) + " is the D file " +
                              fullPathOf(f) + " itself; nothing was written");
    }
    if (!inputThatIs(a.archive, {settings}).empty())
        return usageError("--archive " + fullPathOf(a.archive) + " is the settings file " +
                          fullPathOf(settings) + " itself; nothing was written");
    ToolProgram tool(binding, settings);
    if (!a.settings.empty() && !tool.settingsRead)
        return archiveError("the settings file " + a.settings + " cannot be read");
    long added = 0, already = 0, samples = 0;
    ExportCounts counts;
    Progress progress;
    try {
        Archive archive(a.archive, Archive::Mode::Write, 2000, stationOf(a));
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
            RunningReckoner reckoner;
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
                // A D file holds no derived reading: reckoned from the row's own readings and,
                // for the running ones, the import's rows before it.
                reckoner.reckon(row);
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

}  // namespace nimbrel::archive_command
