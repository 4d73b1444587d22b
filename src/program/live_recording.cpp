#include "program/live_recording.h"

#include "logdata/data_files.h"
#include "platform/clock.h"
#include "platform/failure.h"

#include <charconv>
#include <limits>

namespace nimbrel {

const char* const DownloadQuestion = "Do you wish to download all EEPROM data from Nimbrel unit?"
                                     "\n\r\r"
                                     "Click YES for full downloading"
                                     "\n\r\r"
                                     "Click NO for live recording direct from PIC";

namespace {
void appendNumber(std::string& s, long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}
}  // namespace

std::string recordedLineText(long count, const std::array<std::uint8_t, FrameLength>& frame,
                             const std::string& timeOfDay) {
    std::string line;
    line.reserve(80);
    appendNumber(line, count);
    line += '\t';
    for (size_t k = 2; k < 22; k += 2) {
        appendNumber(line, 128L * frame[k] + frame[k + 1]);
        line += '\t';
    }
    line += timeOfDay;
    return line;
}

void LiveRecorder::restartInterval() {
    state_.NextDiskTime = clock_.elapsedSeconds();
}

void LiveRecorder::start(const std::array<std::string, 13>& monthNames,
                         const std::string& sampleText) {
    file_.close();
    state_.RecordingOn = 0;
    monthNames_ = monthNames;
    const std::string stamp = FreshFileStamp(
        clock_, monthNames, [](const std::string& s) { return plainFileAt(liveDFileName(s)); });
    startStamp_ = stamp;
    dPath_ = liveDFileName(stamp);
    try {
        file_.create(dPath_);
        file_.writeLine(LiveStartedPrefix + stamp);
        file_.writeLine(sampleText);
        file_.writeLine(LiveRecordingLine);
        file_.writeLine(LiveDColumnHeader);
    } catch (const Failure&) {
        file_.close();
        throw;
    }
    state_.RecordingOn = 1;
    state_.RecordCount = 0;
    state_.NextDiskTime = clock_.elapsedSeconds() + state_.DiskRate;
}

bool LiveRecorder::recordLine(const std::array<std::uint8_t, FrameLength>& frame) {
    if (state_.RecordingOn != 1) return false;
    const double now = clock_.elapsedSeconds();
    if (!(now > state_.NextDiskTime)) return false;
    line_ = recordedLineText(state_.RecordCount, frame, timeOfDayText(clock_.now()));
    try {
        file_.writeLine(line_);
    } catch (const Failure&) {
        // The disk took no whole line: the recording ends here rather than fail at every poll.
        state_.RecordingOn = 0;
        try {
            file_.writeLine(LiveEndedPrefix + MakeFileStamp(clock_, monthNames_));
        } catch (const Failure&) {
        }
        file_.close();
        throw;
    }
    state_.RecordCount += 1;
    state_.NextDiskTime = now + state_.DiskRate;
    return true;
}

LiveRecorder::Ended LiveRecorder::end(const std::array<std::string, 13>& monthNames) {
    Ended e;
    // The P file of this recording is made from it next: its name must be free too.
    try {
        e.stamp = FreshFileStamp(
            clock_, monthNames, [](const std::string& s) { return plainFileAt(livePFileName(s)); });
    } catch (const Failure&) {
        e.stamp = MakeFileStamp(clock_, monthNames);
    }
    e.dPath = dPath_;
    e.pPath = livePFileName(e.stamp);
    state_.RecordingOn = 0;
    try {
        file_.writeLine(LiveEndedPrefix + e.stamp);
    } catch (const Failure& f) {
        e.failure = f;
    }
    file_.close();
    return e;
}

void LiveRecorder::makeLineDue() {
    state_.NextDiskTime = -std::numeric_limits<double>::infinity();
}

void LiveRecorder::cutOff() {
    state_.RecordingOn = 0;
    file_.close();
}

}  // namespace nimbrel
