// The archive as a station service: its options, its [archive] keys, and its recorder.
#include "service/archive.h"
#include "service/archive_history.h"
#include "service/archive_recorder.h"
#include "service/mqtt_publisher.h"
#include "service/node_name.h"
#include "service/option_values.h"
#include "service/service_health.h"
#include "service/station_service.h"

#include <memory>
#include <unistd.h>

namespace nimbrel {

// ---- The service ----

namespace {

const char* const ArchiveHelp =
    "Archive options (every reading in one SQLite database, with day summaries):\n"
    "  --archive [PATH]           archive the readings into PATH (default\n"
    "                             NimbrelArchive.sqlite in the program folder)\n"
    "  --archive-interval S       one row every S whole seconds, the means of the interval's\n"
    "                             polls at its end (default 60, at least 1)\n"
    "The archive is written on a thread of its own. A database another program holds locked\n"
    "is tried again until it is free, the rows waiting meanwhile; an archive that cannot be\n"
    "opened or written (a full disk, a missing folder) is off and tried again every minute.\n"
    "Either way one line says so, and the recording goes on. One recorder at a time writes\n"
    "an archive. [archive] in NimbrelStation.conf: enabled = yes, path, interval.\n"
    "PATH may be a PostgreSQL connection string (postgresql://USER@HOST/DB) instead: one\n"
    "database for many stations, the rows keyed by station and time.\n"
    "  --archive-station NODE     this station's name there (default the host name;\n"
    "                             [archive] station). The password from PGPASSFILE,\n"
    "                             ~/.pgpass, PGPASSWORD or the file [archive] passfile names,\n"
    "                             never from the connection string.\n";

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
        if (a == "--archive-station") {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            station_ = nodeOption(a, args[i + 1]);
            return 2;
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
        } else if (key == "station") {
            station_ = nodeOption(key, value);
        } else if (key == "passfile") {
            if (value.empty()) throw UsageError("passfile needs a value");
            passfile_ = value;
        } else {
            throw UsageError("unknown key (the keys of [archive]: enabled, path, interval, "
                             "station, passfile)");
        }
    }

    void check() const override {
        if (!enabled_ && !intervalGiven_.empty())
            throw UsageError(intervalGiven_ + " needs --archive");
    }

    bool enabled() const override { return enabled_; }

    std::string archivePath() const override { return startedPath_; }
    bool archiveFailed() const override { return recorder_ && recorder_->failed(); }
    std::int64_t archiveInterval() const override { return interval_; }
    const HistorySource* historySource() const override { return history_.get(); }

    PollListener* start(const StationContext& context, std::string& error) override {
        const std::string path = path_.empty() ? context.folder + "/" + ArchiveFileName
                                 : path_[0] == '/' || isPostgresArchive(path_)
                                     ? path_
                                     : context.folder + "/" + path_;
        startedPath_ = path;
        ArchiveRecorderOptions options;
        options.station = {
            station_.empty() ? defaultStation() : station_,
            passfile_.empty() || passfile_[0] == '/' ? passfile_ : context.folder + "/" + passfile_,
            true};
        if (!isPostgresArchive(path)) options.station = {};
        history_ = std::make_unique<ArchiveHistory>(path, options.station);
        recorder_ = std::make_unique<ArchiveRecorder>(path, interval_, context.clock, context.err,
                                                      &context.metrics, options);
        if (!recorder_->start(error, context.inputs)) {
            recorder_.reset();
            return nullptr;
        }
        return recorder_.get();
    }

    void stop() override {
        if (recorder_) recorder_->finish();
    }

  private:
    static std::string nodeOption(const std::string& name, const std::string& value) {
        if (!isNodeName(value))
            throw UsageError(name +
                             " needs a station name of 1 to 64 letters, digits, '_' and "
                             "'-', not \"" +
                             value + "\"");
        return value;
    }
    static std::string defaultStation() {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "nimbrel";
        return mqttNodeId(buf).substr(0, MaxNodeNameLength);
    }

    bool enabled_ = false;
    std::string station_, passfile_;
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
