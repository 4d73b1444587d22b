#pragma once
// Live recording: the one owner of RecordingOn, RecordCount and the live D file. It keeps the
// D file's name and the P file's name of its own recording from start to end, so nothing else
// that names files (a download, Revise D File) changes what it writes or compiles. The main
// window's Recording button and `nimbrel-tools record` both drive it.
#include "platform/failure.h"
#include "platform/line_file.h"
#include "station/shared_state.h"
#include "station/station_data.h"

#include <array>
#include <optional>
#include <string>

namespace nimbrel {

class Clock;

// The question asked when Start Record is clicked.
extern const char* const DownloadQuestion;

class LiveRecorder {
  public:
    explicit LiveRecorder(const Clock& clock) : clock_(clock) {}
    LiveRecorder(const LiveRecorder&) = delete;
    LiveRecorder& operator=(const LiveRecorder&) = delete;

    const RecordingState& state() const { return state_; }
    bool running() const { return state_.RecordingOn == 1; }
    // The seconds between recorded lines, 0 for every poll (the sample-rate list).
    void setDiskRate(double seconds) { state_.DiskRate = seconds; }
    // The interval starts again now (start-up).
    void restartInterval();

    // Takes the stamp, creates the live D file "NimbrelLD <stamp>.txt" with its four header
    // lines (a name already in use waits for the next second's stamp) and starts the count and the
    // interval. Failure when the file cannot be created or its header written; the recorder then
    // stays idle.
    void start(const std::array<std::string, 13>& monthNames, const std::string& sampleText);

    // The recorded line of a poll that received `frame`. Returns true when a line was written
    // (a recording runs and its interval has passed). A line the D file cannot take is cut back,
    // the recording ends at once (the trailer follows when it can be written) and the Failure
    // is thrown; the D file ends in a whole line.
    bool recordLine(const std::array<std::uint8_t, FrameLength>& frame);

    // What End Record leaves for the compilation.
    struct Ended {
        std::string dPath;               // the D file this recording wrote
        std::string pPath;               // "NimbrelLP <ending stamp>.txt"
        std::string stamp;               // the ending stamp
        std::optional<Failure> failure;  // the trailer could not be written
    };
    // Takes the ending stamp (one whose P file name is free: a name in use waits for the next
    // second's stamp), writes the trailer "Recording ended at <stamp>" and closes the D
    // file. The recording has ended even when the trailer failed (the D file then ends in its
    // last whole line).
    Ended end(const std::array<std::string, 13>& monthNames);

    // The next poll's line is due whatever the interval (the first poll of a new day's file).
    void makeLineDue();

    // The link failed: the D file is closed as it stands, without trailer, and no P file follows.
    void cutOff();

    // The live D file of the running (or the last) recording, and its starting stamp.
    const std::string& dPath() const { return dPath_; }
    const std::string& startStamp() const { return startStamp_; }

  private:
    const Clock& clock_;
    std::array<std::string, 13> monthNames_{};
    RecordingState state_;
    LineFile file_;
    std::string dPath_;
    std::string startStamp_;
    std::string line_;
};

// One recorded line: the count, the ten raw pairs of the frame (128 x first byte + second,
// the temperature pair with its flag bits) each followed by a TAB, then hh:mm:ss.
std::string recordedLineText(long count, const std::array<std::uint8_t, FrameLength>& frame,
                             const std::string& timeOfDay);

}  // namespace nimbrel
