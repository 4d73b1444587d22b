// The archive as a station service: its options, its [archive] keys, and the listener that
// keeps the open interval's means and writes one row per interval.
#include "logdata/export_time.h"
#include "service/archive.h"
#include "service/archive_history.h"
#include "service/archive_recorder.h"
#include "service/option_values.h"
#include "service/service_health.h"
#include "service/station_service.h"
#include "station/readings.h"

#include <memory>
#include <mutex>

namespace nimbrel {

// ---- ArchiveRecorder ----

ArchiveRecorder::ArchiveRecorder(std::string path, std::int64_t interval, std::FILE* err,
                                 StationMetrics* metrics)
    : path_(std::move(path)), interval_(interval), err_(err), metrics_(metrics),
      zone_(std::make_unique<LocalZone>()) {}

ArchiveRecorder::~ArchiveRecorder() {
    finish();
}

bool ArchiveRecorder::start(std::string& error) {
    try {
        archive_ = std::make_unique<Archive>(path_, Archive::Mode::Write, RecorderBusyMilliseconds);
        return true;
    } catch (const ArchiveError& e) {
        error = std::string("archive: ") + e.what();
    } catch (const std::exception& e) {
        error = "archive: " + path_ + ": " + e.what();
    }
    return false;
}

std::int64_t ArchiveRecorder::instantOf(const LocalTime& t) {
    const std::int64_t local = daysFromCivil(t.year, t.month, t.day) * SecondsPerDay +
                               t.hour * 3600 + t.minute * 60 + t.second;
    // A wall-clock time of the hour that the end of summer time repeats stands for two
    // instants: the first one the polls have not passed yet, so that the repeated hour gets
    // rows of its own instead of falling onto the first one's times.
    const std::int64_t given = zone_->instantOfLocal(local);
    std::int64_t chosen = given;
    bool found = false;
    for (std::int64_t shift : {-3600, 0, 3600}) {
        const std::int64_t candidate = given + shift;
        if (zone_->localOfInstant(candidate) != local || candidate < lastInstant_) continue;
        if (!found || candidate < chosen) chosen = candidate;
        found = true;
    }
    lastInstant_ = chosen;
    return chosen;
}

void ArchiveRecorder::polled(const LiveDisplay& display, const LocalTime& at) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!archive_) return;
    try {
        const std::int64_t instant = instantOf(at);
        const std::int64_t end = floorDiv(instant, interval_) * interval_ + interval_;
        if (!means_.empty() && end != openEnd_) writeOpen();
        if (!archive_) return;
        openEnd_ = end;
        const Readings r = readingsOf(display);
        ArchiveRow poll;
        poll.humidity_pct = r.humidity_pct;
        poll.soil_pct = r.soil_pct;
        poll.light_pct = r.light_pct;
        poll.water_pct = r.water_pct;
        poll.temperature_c = r.temperature_c;
        poll.pressure_mb = r.pressure_mb;
        poll.wind_kph = r.wind_kph;
        poll.wind_direction_deg = r.wind_direction_deg;
        poll.chill_c = r.chill_c;
        poll.rain_flag = r.rain_flag;
        means_.add(poll);
    } catch (const std::exception& e) {
        end(e.what());
    } catch (...) {
        end("an unexpected failure");
    }
}

void ArchiveRecorder::writeOpen() {
    const ArchiveRow row = means_.row(openEnd_, interval_, LiveSource);
    means_.clear();
    try {
        if (archive_->add(row)) {
            ++rowsWritten_;
            if (metrics_)
                metrics_->add("nimbrel_archive_rows_total", 1, "Rows written to the archive",
                              StationMetrics::Kind::Counter);
        }
    } catch (const std::exception& e) {
        end(e.what());
    }
}

void ArchiveRecorder::end(const std::string& what) {
    const std::string named = what.rfind(path_, 0) == 0 ? what : path_ + ": " + what;
    if (err_)
        std::fprintf(err_, "archive: %s; the archive stops here, the recording goes on\n",
                     named.c_str());
    archive_.reset();
    means_.clear();
}

void ArchiveRecorder::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!archive_) return;
    try {
        if (!means_.empty()) writeOpen();
    } catch (...) {
    }
    archive_.reset();
}

long ArchiveRecorder::rowsWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rowsWritten_;
}

bool ArchiveRecorder::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return archive_ != nullptr;
}

// ---- The service ----

namespace {

const char* const ArchiveHelp =
    "Archive options (every reading in one SQLite database, with day summaries):\n"
    "  --archive [PATH]           archive the readings into PATH (default\n"
    "                             NimbrelArchive.sqlite in the program folder)\n"
    "  --archive-interval S       one row every S whole seconds, the means of the interval's\n"
    "                             polls at its end (default 60, at least 1)\n"
    "A full disk or a database another program holds locked ends the archive with one line;\n"
    "the recording goes on. [archive] in NimbrelStation.conf: enabled = yes, path, interval.\n";

class ArchiveService : public StationService,
                       public ArchiveProvider,
                       public HistoryService,
                       public ServiceHealth {
  public:
    Kind healthKind() const override { return Kind::Archive; }
    bool failing() const override { return recorder_ && !recorder_->running(); }
    const char* section() const override { return "archive"; }
    const char* help() const override { return ArchiveHelp; }

    int takeOption(const std::vector<std::string>& args, size_t i) override {
        const std::string& a = args[i];
        if (a == "--archive") {
            enabled_ = true;
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
                path_ = args[i + 1];
                return 2;
            }
            return 1;
        }
        if (a == "--archive-interval") {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            interval_ = wholeOption(a, args[i + 1], 1, 86400);
            intervalGiven_ = a;
            return 2;
        }
        return 0;
    }

    void takeKey(const std::string& key, const std::string& value) override {
        if (key == "enabled") {
            if (value == "yes" || value == "true" || value == "1") {
                enabled_ = true;
            } else if (value == "no" || value == "false" || value == "0") {
                enabled_ = false;
            } else {
                throw UsageError("enabled needs yes or no, not \"" + value + "\"");
            }
        } else if (key == "path") {
            if (value.empty()) throw UsageError("path needs a value");
            path_ = value;
        } else if (key == "interval") {
            interval_ = wholeOption(key, value, 1, 86400);
        } else {
            throw UsageError("unknown key (the keys of [archive]: enabled, path, interval)");
        }
    }

    void check() const override {
        if (!enabled_ && !intervalGiven_.empty())
            throw UsageError(intervalGiven_ + " needs --archive");
    }

    bool enabled() const override { return enabled_; }

    std::string archivePath() const override { return startedPath_; }
    const HistorySource* historySource() const override { return history_.get(); }

    PollListener* start(const StationContext& context, std::string& error) override {
        const std::string path = path_.empty()     ? context.folder + "/" + ArchiveFileName
                                 : path_[0] == '/' ? path_
                                                   : context.folder + "/" + path_;
        startedPath_ = path;
        history_ = std::make_unique<ArchiveHistory>(path);
        recorder_ =
            std::make_unique<ArchiveRecorder>(path, interval_, context.err, &context.metrics);
        if (!recorder_->start(error)) {
            recorder_.reset();
            return nullptr;
        }
        return recorder_.get();
    }

    void stop() override {
        if (recorder_) recorder_->finish();
    }

  private:
    bool enabled_ = false;
    std::string path_;
    long interval_ = 60;
    std::string intervalGiven_;
    std::string startedPath_;
    std::unique_ptr<ArchiveHistory> history_;
    std::unique_ptr<ArchiveRecorder> recorder_;
};

}  // namespace

std::unique_ptr<StationService> makeArchiveService() {
    return std::make_unique<ArchiveService>();
}

}  // namespace nimbrel
