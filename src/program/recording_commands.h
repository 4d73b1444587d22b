#pragma once
// The decisions of the Recording button, of a recorded line that cannot be written and of the
// link failure dialogue, without a window. The main window calls these and shows what they
// return; `nimbrel-tools record` drives the same recorder.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/failure.h"

#include <optional>
#include <string>

namespace nimbrel {

struct Program;
struct ShellState;

inline constexpr const char* RecordingRefusal =
    "You must click Save New Settings before the Recording button becomes active again";
inline constexpr const char* OutputtingPrefix = "Outputting data to ";
// How long the notice "Button cannot be used while Recording is in progress!" stays up at least.
inline constexpr double RecordingNoticeSeconds = 3;

// --- The Recording button --------------------------------------------------------------------

// The refusal text while the settings are being edited, else nullptr.
const char* recordingRefusal(const ShellState& shell);

enum class RecordingAction {
    Ended,         // the recording ended; compile ViewPath into PFileName
    OpenDownload,  // Yes to the question: the download window
    Started,       // No to the question: the live D file is open with its header
    StartFailed,   // the D file could not be made; nothing runs
};

struct RecordingOutcome {
    RecordingAction action;
    std::optional<Failure> failure;  // for the message window
    std::string compileCaption;      // "Outputting data to " + PFileName, when Ended
};

// The click, after the window has stopped polling: ends a running recording (trailer, names
// for the compilation, FileGraphMode 0) or asks the download-or-live question and acts on it.
RecordingOutcome RecordingClick(Program& p);

// The recorded line of a poll. A line that cannot be written ends the recording (the D file
// ending in its last whole line) and returns the failure to report.
struct RecordedLine {
    bool written = false;
    std::optional<Failure> failure;
};
RecordedLine recordLineOfPoll(Program& p);

// What the download window's Start may do with the port: a live recording keeps it, otherwise
// live polling stops first.
enum class PortForDownload { Refused, StopPollingFirst };
PortForDownload portForDownload(const Program& p);

// --- The link failure ------------------------------------------------------------------------

// "Serial link via Com Port 3F8h failed at 14:05:09" and the three choices.
std::string linkFailureText(int portBase, const LocalTime& at);
// The other of the two port addresses.
int otherPortBase(int portBase);

// What the windows do at the steps of the link failure; the main window implements it.
class LinkFailureView {
  public:
    virtual ~LinkFailureView() = default;
    virtual void stopPolling() = 0;  // both timers off
    virtual void disableDownloadWindow() = 0;
    virtual void showIdle() = 0;  // RunIt "Run", Recording " Start Record"
    virtual void hideGraph() = 0;
    virtual void enableDownloadWindow() = 0;  // once the dialogue is answered
    virtual void showPort(int comPort) = 0;   // the download window's port option
    virtual void startPolling() = 0;          // retry the same address
};

struct LinkFailureOutcome {
    Answer answer;
    bool retry;  // poll again at once
};

// What the link failure does to the files: every file closed; a running recording loses its D
// file, which keeps its whole lines, gets no trailer and no P file.
void endOnLinkFailure(Program& p);

// SerialFail: beep, close every file (a running recording loses its D file, which keeps its
// whole lines, no trailer, no P file), stop and show idle, ask; Yes swaps the port and saves
// the settings, No retries, Cancel stops.
LinkFailureOutcome SerialFail(Program& p, LinkFailureView& view);

}  // namespace nimbrel
