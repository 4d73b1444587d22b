#pragma once
// The archive's listener of the poll: keeps the means of the open interval (the intervals are
// whole multiples of the interval in Unix seconds, so a 60-second archive has its rows on the
// minute) and writes the interval's row when a poll falls in the next one, and at the end. A
// failure (a full disk, a database locked by another program) ends the archive with one line
// naming the file; it never reaches the poll. A killed program loses at most the open interval.
#include "service/archive.h"
#include "service/station_service.h"
#include "station/poll_listener.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace nimbrel {

class LocalZone;

inline constexpr const char* LiveSource = "live";
// How long a write waits for another program's transaction before the archive ends: short,
// since it waits on the poll's thread.
inline constexpr int RecorderBusyMilliseconds = 500;

class ArchiveRecorder : public PollListener {
  public:
    ArchiveRecorder(std::string path, std::int64_t interval, std::FILE* err,
                    StationMetrics* metrics = nullptr);
    ~ArchiveRecorder() override;

    // Opens (creates, migrates) the archive; false with `error` (one line naming the file).
    bool start(std::string& error);
    void polled(const LiveDisplay& display, const LocalTime& at) override;
    // Writes the open interval's row and closes the archive.
    void finish();

    long rowsWritten() const;
    // False once a failure ended the archive (or before start).
    bool running() const;

  private:
    std::int64_t instantOf(const LocalTime& t);
    void writeOpen();
    void end(const std::string& what);

    std::string path_;
    std::int64_t interval_;
    std::FILE* err_;
    StationMetrics* metrics_;
    std::unique_ptr<LocalZone> zone_;
    std::unique_ptr<Archive> archive_;
    IntervalMeans means_;
    std::int64_t openEnd_ = 0;
    std::int64_t lastInstant_ = INT64_MIN;  // of the last poll
    long rowsWritten_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace nimbrel
