#pragma once
// The one owner of the program-wide state, created by main and handed to the windows by
// reference. Platform services are held by reference to their backends.
#include "browser/browser_state.h"
#include "platform/device_binding.h"
#include "platform/files.h"
#include "station/shared_state.h"
#include "station/station_data.h"
#include "station/unit_link.h"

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

struct Program {
    explicit Program(Platform p) : platform(std::move(p)) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Platform platform;
    StationData station;
    Calibration calibration;
    GraphTable graph;
    LinkState link;
    RecordingState recording;
    FileNames files;
    MessageState messages;
    TimingState timings;
    BrowserState browser;
    FileTable openFiles;  // every file the program has open; closeAll is the close-all
};

}  // namespace nimbrel
