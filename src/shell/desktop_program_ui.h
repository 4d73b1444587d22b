#pragma once
// The desktop program from its command line to its end: the options (read before a display is
// opened), the windows on the bound port, the station serving their polls, and the end, which
// always stops the station before the program goes.
#include "platform/device_binding.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

class AlarmBoard;
class AlarmNotifier;
struct Program;
class ProgramWindows;
class Station;

struct DesktopOptions {
    DeviceBinding binding;
    // The station's options, their files taken from the folder the program was started in.
    std::vector<std::string> station;
};

// Reads the command line. Returns the exit status when the program ends here (--version,
// --help, a wrong option: said on standard output or error), nothing when it is to open.
std::optional<int> readDesktopOptions(int argc, char** argv, DesktopOptions& options);

// The End after a failed save ends the program as closing its main window ends it: both
// timers off and the listeners told, every file closed, nothing saved, the event loop left
// with 0. What follows the event loop (the station's stop, the device given up) still runs.
void endAsClosingTheMainWindow(Program& program, ProgramWindows& windows);

// Runs the event loop until the program's end, however it comes (the main window closed, a
// signal of the session, the End), then stops the station: its open interval written, its
// listeners off the poller, MQTT's "offline" its last word. Returns the event loop's status.
int runUntilTheEnd(Station& station, AlarmBoard* alarms, AlarmNotifier* notifier);

// The whole desktop program: main()'s work.
int runDesktopProgram(int argc, char** argv);

}  // namespace nimbrel
