#include "service/archive_recorder.h"

#include "platform/files.h"

#include <algorithm>
#include <vector>

namespace nimbrel {

namespace {

// "1 row", "5 rows".
std::string rowsText(size_t n) {
    return std::to_string(n) + (n == 1 ? " row" : " rows");
}

}  // namespace

ArchiveRow archiveRowOf(const IntervalRecord& record, const std::string& source) {
    ArchiveRow row;
    row.time = record.end;
    row.interval_s = record.interval_s;
    row.polls = record.polls;
    row.source = source;
    for (const ArchiveColumn& c : ArchiveColumns)
        row.*c.value = record[c.channel];
    return row;
}

ArchiveRecorder::ArchiveRecorder(std::string path, std::int64_t interval, const Clock& clock,
                                 std::FILE* err, StationMetrics* metrics,
                                 ArchiveRecorderOptions options)
    : SampleListener(clock), path_(std::move(path)), interval_(interval), err_(err),
      metrics_(metrics), options_(options), intervals_(interval), pause_(options.firstPauseSeconds),
      worker_("archive", "polls", options.queuedPolls, err) {}

ArchiveRecorder::~ArchiveRecorder() {
    finish();
}

void ArchiveRecorder::say(const std::string& line) {
    if (!err_) return;
    std::fprintf(err_, "archive: %s\n", line.c_str());
    std::fflush(err_);
}

void ArchiveRecorder::setState(State s) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = s;
}

bool ArchiveRecorder::start(std::string& error, const std::vector<std::string>& inputs) {
    if (started_) return true;
    // A database is no file beside the others, and it keeps its stations' rows apart itself.
    const bool database = isPostgresArchive(path_);
    for (const std::string& input : inputs) {
        if (database || !sameFile(path_, input)) continue;
        error = "archive: " + path_ + " is " + (input == path_ ? "" : input + ", ") +
                "a file the program reads; nothing was written";
        return false;
    }
    now_ = clock_.elapsedSeconds();
    try {
        if (!database) checkArchivePath(path_, true);
        if (!database && !lock_.take(path_)) {
            error = "archive: " + heldArchiveText(path_, lock_.holder());
            return false;
        }
        archive_ = std::make_unique<Archive>(path_, Archive::Mode::Write, options_.busyMilliseconds,
                                             options_.station);
        setState(State::Writing);
    } catch (const ArchiveError& e) {
        if (e.kind() == ArchiveError::Kind::Unusable) {
            lock_.release();
            error = std::string("archive: ") + e.what();
            return false;
        }
        onError(e);
    }
    started_ = true;
    worker_.start([this](const std::shared_ptr<const Sample>& sample) { take(*sample); });
    return true;
}

void ArchiveRecorder::sampled(std::shared_ptr<const Sample> sample) {
    if (!started_ || finished_) return;
    worker_.push(std::move(sample));
}

void ArchiveRecorder::take(const Sample& sample) {
    now_ = sample.steadySeconds;
    if (auto record = intervals_.add(sample)) closeInterval(*record);
    if (!waiting_.empty()) writeWaiting(false);
}

void ArchiveRecorder::closeInterval(const IntervalRecord& record) {
    waiting_.push_back(archiveRowOf(record, LiveSource));
    if (waiting_.size() > options_.waitingRows) {
        waiting_.pop_front();
        ++droppedRows_;
        if (!sayingDropped_) {
            sayingDropped_ = true;
            say(path_ + ": " + std::to_string(options_.waitingRows) +
                " rows wait, the most that may; the oldest are dropped until it is written again");
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    rowsWaiting_ = waiting_.size();
}

void ArchiveRecorder::becomeOff(const std::string& why) {
    archive_.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        if (state_ == State::Off && started_) return;  // said already
        state_ = State::Off;
    }
    const std::string named = why.rfind(path_, 0) == 0 ? why : path_ + ": " + why;
    say(named + "; the archive is off and is tried again every minute, the recording goes on");
}

void ArchiveRecorder::onError(const ArchiveError& e) {
    if (e.kind() == ArchiveError::Kind::Busy) {
        State was;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            was = state_;
            state_ = State::Waiting;
        }
        if (was != State::Waiting)
            say(path_ + " is locked by another program; its rows wait and are written when it is "
                        "free");
        retryAt_ = now_ + pause_;
        pause_ = std::min(pause_ * 2, options_.longestPauseSeconds);
        return;
    }
    becomeOff(e.what());
    retryAt_ = now_ + options_.reopenSeconds;
    pause_ = options_.firstPauseSeconds;
}

bool ArchiveRecorder::reopen(bool last) {
    try {
        if (!isPostgresArchive(path_) && !lock_.held() && !lock_.take(path_)) {
            becomeOff(heldArchiveText(path_, lock_.holder()));
            retryAt_ = now_ + options_.reopenSeconds;
            return false;
        }
        archive_ = std::make_unique<Archive>(
            path_, Archive::Mode::Write,
            last ? options_.stopMilliseconds : options_.busyMilliseconds, options_.station);
        return true;
    } catch (const ArchiveError& e) {
        onError(e);
        return false;
    }
}

void ArchiveRecorder::writeWaiting(bool last) {
    if (!last && now_ < retryAt_) return;
    if (!archive_ && !reopen(last)) return;
    try {
        if (last) archive_->setBusyTimeout(options_.stopMilliseconds);
        const std::vector<ArchiveRow> rows(waiting_.begin(), waiting_.end());
        const size_t added = archive_->addAll(rows);
        waiting_.clear();
        State was;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            was = state_;
            state_ = State::Writing;
            rowsWritten_ += static_cast<long>(added);
            rowsWaiting_ = 0;
        }
        if (metrics_ && added > 0)
            metrics_->add("nimbrel_archive_rows_total", static_cast<double>(added),
                          "Rows written to the archive", StationMetrics::Kind::Counter);
        if (was != State::Writing || droppedRows_ > droppedSaid_) {
            std::string line = path_ + " is written again; " + rowsText(rows.size()) +
                               (rows.size() == 1 ? " that waited is in" : " that waited are in");
            if (droppedRows_ > droppedSaid_)
                line += "; the oldest " +
                        rowsText(static_cast<size_t>(droppedRows_ - droppedSaid_)) +
                        " were dropped (at most " + std::to_string(options_.waitingRows) + " wait)";
            say(line);
        }
        droppedSaid_ = droppedRows_;
        sayingDropped_ = false;
        pause_ = options_.firstPauseSeconds;
        if (!last) archive_->setBusyTimeout(options_.busyMilliseconds);
    } catch (const ArchiveError& e) {
        onError(e);
    }
}

void ArchiveRecorder::finish() {
    if (!started_ || finished_) return;
    worker_.stop();  // the polls queued are taken first
    finished_ = true;
    if (auto record = intervals_.close()) closeInterval(*record);
    if (!waiting_.empty()) writeWaiting(true);
    if (!waiting_.empty()) {
        const std::string why = state_ == State::Waiting
                                    ? "the database is locked by another program"
                                    : "the archive is off";
        say(path_ + ": " + rowsText(waiting_.size()) + " could not be written at the end (" + why +
            ")");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!waiting_.empty() || droppedRows_ > 0) failed_ = true;
        rowsWaiting_ = waiting_.size();
    }
    if (droppedRows_ > droppedSaid_)
        say(path_ + ": the oldest " + rowsText(static_cast<size_t>(droppedRows_ - droppedSaid_)) +
            " were dropped (at most " + std::to_string(options_.waitingRows) + " wait)");
    archive_.reset();
    lock_.release();
}

void ArchiveRecorder::waitUntilIdle() {
    worker_.waitUntilIdle();
}

long ArchiveRecorder::rowsWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rowsWritten_;
}

size_t ArchiveRecorder::rowsWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rowsWaiting_;
}

bool ArchiveRecorder::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_ && !finished_ && state_ == State::Writing;
}

bool ArchiveRecorder::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

}  // namespace nimbrel
