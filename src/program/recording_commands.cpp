#include "program/recording_commands.h"

#include "platform/port_io.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "station/numbers.h"

namespace nimbrel {

const char* recordingRefusal(const ShellState& shell) {
    return shell.settingsMode ? RecordingRefusal : nullptr;
}

RecordingOutcome RecordingClick(Program& p) {
    FileNames& files = p.files;
    if (p.recorder.running()) {
        LiveRecorder::Ended e = p.recorder.end(files.MonthNames);
        p.openFiles.closeAll();
        files.FileStamp = e.stamp;
        files.ViewPath = e.dPath;  // this recording's own D file, whatever DFileName says now
        files.PFileName = e.pPath;
        files.FileGraphMode = 0;
        return {RecordingAction::Ended, e.failure, OutputtingPrefix + files.PFileName};
    }
    if (p.platform.dialogs.message(DownloadQuestion, Buttons::YesNo, Icon::Question, AppTitle,
                                   Answer::Yes) == Answer::Yes)
        return {RecordingAction::OpenDownload, std::nullopt, {}};
    p.openFiles.closeAll();
    try {
        p.recorder.start(files.MonthNames, p.timings.SampleText);
    } catch (const Failure& f) {
        return {RecordingAction::StartFailed, f, {}};
    }
    files.DFileName = p.recorder.dPath();
    files.FileStamp = p.recorder.startStamp();
    return {RecordingAction::Started, std::nullopt, {}};
}

RecordedLine recordLineOfPoll(Program& p) {
    RecordedLine r;
    try {
        r.written = p.recorder.recordLine(p.station.RawFrame);
    } catch (const Failure& f) {
        r.failure = f;
    }
    return r;
}

PortForDownload portForDownload(const Program& p) {
    return p.recorder.running() ? PortForDownload::Refused : PortForDownload::StopPollingFirst;
}

std::string linkFailureText(int portBase, const LocalTime& at) {
    return "Serial link via Com Port " + hexText(portBase) + "h failed at " + timeOfDayText(at) +
           "\r\r\n"
           "Click YES to try the other Com Port address"
           "\r\r\n"
           "Click NO to retry same Com Port address"
           "\r\n"
           "after checking PSU and cable connections"
           "\r\r\n"
           "Click CANCEL to abort the running";
}

int otherPortBase(int portBase) {
    return portBase == Com1Base ? Com2Base : Com1Base;
}

void endOnLinkFailure(Program& p) {
    p.openFiles.closeAll();
    p.recorder.cutOff();
}

LinkFailureOutcome SerialFail(Program& p, LinkFailureView& view) {
    Dialogs& dialogs = p.platform.dialogs;
    dialogs.beep();
    endOnLinkFailure(p);
    view.stopPolling();
    view.disableDownloadWindow();
    view.showIdle();
    const int failed = p.link.PortBase;
    // The cause the port backend knows (no device, permission, another program) as the detail.
    const Answer a = dialogs.messageWithDetail(
        linkFailureText(failed, p.platform.clock.now()), p.platform.port.silenceReason(failed),
        Buttons::YesNoCancel, Icon::Critical, AppTitle, Answer::No);
    view.hideGraph();
    view.enableDownloadWindow();
    if (a == Answer::Yes) {
        p.link.setPortBase(otherPortBase(failed));
        view.showPort(p.link.ComPortNumber);
        SaveSettings(p);
    } else if (a == Answer::No) {
        view.startPolling();
    }
    return {a, a == Answer::No};
}

}  // namespace nimbrel
