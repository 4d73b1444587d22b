// The archive as a station service: its options, its [archive] keys, and its recorder.
#include "service/archive.h"
#include "service/archive_history.h"
#include "service/archive_recorder.h"
#include "service/mqtt_publisher.h"
#include "service/node_name.h"
#include "service/service_health.h"
#include "service/station_service.h"

#include <memory>
#include <unistd.h>

namespace nimbrel {

// ---- The service ----

namespace {

class ArchiveService : public StationService,
                       public ArchiveProvider,
                       public HistoryService,
                       public ServiceHealth {
  public:
    Kind healthKind() const override { return Kind::Archive; }
    bool failing() const override { return recorder_ && !recorder_->running(); }
    OptionTable& options() override { return table_; }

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
    std::string startedPath_;
    std::unique_ptr<ArchiveHistory> history_;
    std::unique_ptr<ArchiveRecorder> recorder_;
    OptionTable table_{
        "archive",
        "Archive options (every reading in one SQLite database, with day summaries):\n",
        29,
        nullptr,
        {
            {.key = "enabled",
             .keyHelp = "yes or no: whether the readings are archived",
             .example = "yes",
             .take =
                 [this](const OptionValue& v) {
                     if (!yesOrNo(v.text, enabled_))
                         throw UsageError("enabled needs yes or no, not \"" + v.text + "\"");
                     return true;
                 }},
            {.flag = "--archive",
             .value = "[PATH]",
             .key = "path",
             .kind = OptionKind::MaybeValue,
             .fallback = ArchiveFileName,
             .help = "archive the readings into PATH (default\n"
                     "NimbrelArchive.sqlite in the program folder)",
             .userPath = true,
             .example = "garden.sqlite",
             .take =
                 [this](const OptionValue& v) {
                     if (v.from == OptionFrom::Line) enabled_ = true;
                     if (v.from == OptionFrom::File && v.text.empty())
                         throw UsageError(v.shown + " needs a value");
                     if (!v.text.empty()) path_ = v.text;
                     return true;
                 }},
            {.flag = "--archive-interval",
             .value = "S",
             .key = "interval",
             .number = OptionNumber::Whole,
             .least = 1,
             .most = 86400,
             .fallback = "60",
             .help = "one row every S whole seconds, the means of the interval's\n"
                     "polls at its end (default 60, at least 1)",
             .needs = "--archive",
             .needsFromFile = false,
             .example = "300",
             .take =
                 [this](const OptionValue& v) {
                     interval_ = static_cast<long>(v.number);
                     return true;
                 }},
            {.flag = "--archive-station",
             .value = "NODE",
             .key = "station",
             .help = "this station's name there (default the host name;\n"
                     "[archive] station). The password from PGPASSFILE,\n"
                     "~/.pgpass, PGPASSWORD or the file [archive] passfile names,\n"
                     "never from the connection string.",
             .before =
                 "The archive is written on a thread of its own. A database another program "
                 "holds locked\n"
                 "is tried again until it is free, the rows waiting meanwhile; an archive that "
                 "cannot be\n"
                 "opened or written (a full disk, a missing folder) is off and tried again every "
                 "minute.\n"
                 "Either way one line says so, and the recording goes on. One recorder at a time "
                 "writes\n"
                 "an archive. [archive] in NimbrelStation.conf: enabled = yes, path, interval.\n"
                 "PATH may be a PostgreSQL connection string (postgresql://USER@HOST/DB) "
                 "instead: one\n"
                 "database for many stations, the rows keyed by station and time.\n",
             .example = "roof",
             .take =
                 [this](const OptionValue& v) {
                     station_ = nodeOption(v.shown, v.text);
                     return true;
                 }},
            {.key = "passfile",
             .nonEmpty = true,
             .keyHelp = "the file of the PostgreSQL archive's password (in the program folder "
                        "unless absolute)",
             .example = "archive.pass",
             .take =
                 [this](const OptionValue& v) {
                     passfile_ = v.text;
                     return true;
                 }},
        }};
};

}  // namespace

std::unique_ptr<StationService> makeArchiveService() {
    return std::make_unique<ArchiveService>();
}

}  // namespace nimbrel
