#pragma once
// The archive's listener of the poll. The poll's thread only puts the poll's shared Sample in
// the queue of the archive's writer (a ServiceWorker) and returns; the writer sums the samples
// up into interval records (IntervalAggregator: the intervals are whole multiples of the
// interval in Unix seconds, so a 60-second archive has its rows on the minute) and writes the
// interval's row when a sample falls in the next one, and at the end.
//
// Nothing ends the archive but the end of the run. A database another program holds locked is
// tried again with a growing pause (one line when the rows start to wait, one when they are
// written again); an archive that cannot be opened or written (a full disk, a folder that is
// not there or cannot be written) is off, says why, and is tried again every minute. Meanwhile
// the rows wait, at most `waitingRows` of them: past that the oldest go, and a line says how
// many. All timing is on the program's clock, as the polls carry it.
#include "platform/clock.h"
#include "service/archive.h"
#include "service/archive_file.h"
#include "service/sample_listener.h"
#include "service/service_worker.h"
#include "service/station_service.h"
#include "station/interval.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nimbrel {

inline constexpr const char* LiveSource = "live";

// The archive's row of an interval's record: its time, counts and stored channels.
ArchiveRow archiveRowOf(const IntervalRecord& record, const std::string& source);

struct ArchiveRecorderOptions {
    // How long one attempt waits for another program's transaction, on the writer's thread.
    int busyMilliseconds = 200;
    // The pause after a locked attempt: the first, doubled each time up to the longest.
    double firstPauseSeconds = 0.25;
    double longestPauseSeconds = 8;
    // How often an archive that is off is tried again.
    double reopenSeconds = 60;
    // The most rows that wait for the database; past it the oldest go.
    size_t waitingRows = 100000;
    // The most polls that wait for the writer; past it the oldest go.
    size_t queuedPolls = 4096;
    // How long the end of the run waits for a database another program holds.
    int stopMilliseconds = 5000;
    // The station's name and password file, for an archive on PostgreSQL.
    ArchiveStation station;
};

class ArchiveRecorder : public SampleListener {
  public:
    ArchiveRecorder(std::string path, std::int64_t interval, const Clock& clock, std::FILE* err,
                    StationMetrics* metrics = nullptr, ArchiveRecorderOptions options = {});
    ~ArchiveRecorder() override;

    // Checks the file, takes the recorder's hold on it, opens (creates, migrates) it and starts
    // the writer. False with `error` (one line naming the file) when the archive cannot be
    // written as things stand: another recorder holds it, it is a device, a FIFO or a folder,
    // a file that is no archive, or one of `inputs` (files the program reads). An archive that
    // cannot be opened now is no reason: one line says why it is off, and it is tried again.
    bool start(std::string& error, const std::vector<std::string>& inputs = {});
    // On the poll's thread: the sample goes into the writer's queue.
    void sampled(std::shared_ptr<const Sample> sample) override;
    // Ends the writer, writes the open interval's row and the rows that wait (waiting at most
    // stopMilliseconds for a locked database), closes the archive and gives up the hold.
    void finish();
    // Waits until the writer has taken every poll queued so far.
    void waitUntilIdle();

    long rowsWritten() const;
    size_t rowsWaiting() const;
    // True while the archive is open and its rows are written.
    bool running() const;
    // True when rows were lost or left unwritten, or the archive was off for a failure: the
    // run's output did not all get written. A lock another program held for a while that left
    // nothing behind is no failure.
    bool failed() const;

  private:
    enum class State { Writing, Waiting, Off };
    void take(const Sample& sample);
    void closeInterval(const IntervalRecord& record);
    // Writes the rows that wait when it is time to try; `last` tries now, whatever the pause.
    void writeWaiting(bool last);
    bool reopen(bool last);
    void onError(const ArchiveError& e);
    void becomeOff(const std::string& why);
    void say(const std::string& line);
    void setState(State s);

    const std::string path_;
    const std::int64_t interval_;
    std::FILE* err_;
    StationMetrics* metrics_;
    const ArchiveRecorderOptions options_;

    // The writer's own (and finish()'s, once the writer has ended).
    ArchiveWriterLock lock_;
    std::unique_ptr<Archive> archive_;
    IntervalAggregator intervals_;
    std::deque<ArchiveRow> waiting_;
    double now_ = 0;      // the program's clock at the last poll
    double retryAt_ = 0;  // when the next attempt is due
    double pause_ = 0;
    long droppedRows_ = 0, droppedSaid_ = 0;
    bool sayingDropped_ = false;

    mutable std::mutex mutex_;  // what other threads ask
    State state_ = State::Off;
    std::atomic<bool> started_{false}, finished_{false};
    long rowsWritten_ = 0;
    size_t rowsWaiting_ = 0;
    bool failed_ = false;

    ServiceWorker<Sample> worker_;  // last: it ends first
};

}  // namespace nimbrel
