#pragma once
// The one owner of the program-wide state, created by main and handed to the windows by
// reference. Platform services are held by reference to their backends.
#include "browser/browser_state.h"
#include "graph/graph_plot.h"
#include "graph/graph_state.h"
#include "logdata/data_files.h"
#include "message/failure_reporter.h"
#include "message/message_response.h"
#include "platform/device_binding.h"
#include "platform/files.h"
#include "program/live_recording.h"
#include "program/timing_list.h"
#include "station/live_display.h"
#include "station/poller.h"
#include "station/station_data.h"
#include "station/unit_link.h"

#include <functional>

namespace nimbrel {

class PortIo;
class Clock;
class Dialogs;
class EditorLauncher;

struct Platform {
    PortIo& port;
    Clock& clock;
    Dialogs& dialogs;
    EditorLauncher& editor;
    DeviceBinding binding;
};

// The main window's modes, kept as state: the captions of RunIt and ChangeSettings only show them.
struct ShellState {
    bool polling = false;       // a live poll runs under the main or the graph window's timer
    bool settingsMode = false;  // the calibration boxes and the rate list are being edited
};

struct Program {
    explicit Program(Platform p) : platform(std::move(p)) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Platform platform;
    StationData station;
    Calibration calibration;
    GraphTable graph;
    LinkState link;
    LiveRecorder recorder{platform.clock};  // RecordingOn, RecordCount and the live D file
    ShellState shell;
    FileNames files;
    MessageState messages;
    TimingState timings;
    BrowserState browser;
    LiveDisplay display;     // what the last poll shows, for the main and the graph window
    int UnitSampleRate = 0;  // the unit's sample-rate code c9, as the graph reads it from a file
    FileTable openFiles;     // every file the program has open; closeAll is the close-all
    // True while start-up runs: SaveSettings then writes only what differs from the file.
    bool startingUp = false;
    // The graph window's state, kept from the start: the main window's commands write it before
    // that window exists.
    GraphWindowState graphState{.graph = graph,
                                .FileGraphMode = files.FileGraphMode,
                                .SampleText = timings.GraphSampleText,
                                .UnitSampleRate = UnitSampleRate};
    // The poll pipeline over the state above: the windows' timers and the headless recording
    // poll through it, and every user of a poll listens to it.
    Poller poller{PollContext{.port = platform.port,
                              .clock = platform.clock,
                              .link = link,
                              .station = station,
                              .calibration = calibration,
                              .graph = graph,
                              .display = display,
                              .limits = {},
                              .serialFail = {},
                              .recordLine = {}}};

    // Ends the program at once (Cancel of the settings writer's Retry/Cancel box): every window
    // closes, open files are closed, nothing is saved. Set by main; tests record the call.
    std::function<void()> endProgram;
    // Where failures go: the message window (shown, then waitresponse) once the windows are
    // wired, standard error in the tools and until then; tests keep a record.
    FailureReporter* failures = &standardErrorReporter();
    void reportFailure(const Failure& failure) { failures->reportFailure(failure); }
    // The route as a context of the logic takes it.
    std::function<void(const Failure&)> failureRoute() {
        return [this](const Failure& f) { reportFailure(f); };
    }
};

}  // namespace nimbrel
