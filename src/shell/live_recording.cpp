#include "shell/live_recording.h"

#include "logdata/data_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "shell/program.h"

#include <charconv>

namespace nimbrel {

const char* const DownloadQuestion = "Do you wish to download all EEPROM data from Nimbrel unit?"
                                     "\n\r\r"
                                     "Click YES for full downloading"
                                     "\n\r\r"
                                     "Click NO for live recording direct from PIC";

void startLiveRecording(Program& p, LiveRecorder& r) {
    p.openFiles.closeAll();
    r.file.reset();
    p.files.FileStamp = MakeFileStamp(p.platform.clock, p.files.MonthNames);
    p.files.DFileName = liveDFileName(p.files.FileStamp);
    auto file =
        std::make_unique<TextOutput>(p.openFiles, p.files.DFileName, TextOutput::Mode::Direct);
    file->writeLine(LiveStartedPrefix + p.files.FileStamp);
    file->writeLine(p.timings.SampleText);
    file->writeLine(LiveRecordingLine);
    file->writeLine(LiveDColumnHeader);
    file->flush();
    r.file = std::move(file);
    p.recording.RecordingOn = 1;
    p.recording.RecordCount = 0;
    p.recording.NextDiskTime = p.platform.clock.elapsedSeconds() + p.recording.DiskRate;
}

void recordLine(Program& p, LiveRecorder& r) {
    RecordingState& rec = p.recording;
    if (rec.RecordingOn != 1) return;
    const double now = p.platform.clock.elapsedSeconds();
    if (!(now > rec.NextDiskTime)) return;
    if (!r.file || !r.file->isOpen())
        r.file =
            std::make_unique<TextOutput>(p.openFiles, p.files.DFileName, TextOutput::Mode::Append);
    std::string line = std::to_string(rec.RecordCount);
    line += '\t';
    const auto& f = p.station.RawFrame;
    for (int k = 2; k < 22; k += 2) {
        line += std::to_string(128 * f[static_cast<size_t>(k)] + f[static_cast<size_t>(k + 1)]);
        line += '\t';
    }
    line += timeOfDayText(p.platform.clock.now());
    r.file->writeLine(line);
    r.file->flush();
    rec.RecordCount += 1;
    rec.NextDiskTime = now + rec.DiskRate;
}

void endLiveRecording(Program& p, LiveRecorder& r) {
    p.files.FileStamp = MakeFileStamp(p.platform.clock, p.files.MonthNames);
    // The recording is over and its P file named before the trailer is written: should the
    // trailer fail, the compilation that follows still reads this D file, not an earlier one.
    p.recording.RecordingOn = 0;
    p.files.ViewPath = p.files.DFileName;
    p.files.PFileName = livePFileName(p.files.FileStamp);
    try {
        if (!r.file || !r.file->isOpen())
            r.file = std::make_unique<TextOutput>(p.openFiles, p.files.DFileName,
                                                  TextOutput::Mode::Append);
        r.file->writeLine(LiveEndedPrefix + p.files.FileStamp);
        r.file->commit();  // a trailer that cannot be written is reported, not dropped
    } catch (...) {
        p.openFiles.closeAll();
        r.file.reset();
        throw;
    }
    p.openFiles.closeAll();
    r.file.reset();
}

}  // namespace nimbrel
