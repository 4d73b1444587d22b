#include "shell/desktop_program_ui.h"

#include "platform/app_font_ui.h"
#include "platform/clock.h"
#include "platform/editor.h"
#include "platform/event_loop_waiter_ui.h"
#include "platform/live_pace_ui.h"
#include "platform/qt_dialogs_ui.h"
#include "program/port_binding.h"
#include "program/program.h"
#include "program/startup.h"
#include "service/alarm_board.h"
#include "service/alarm_notifier_ui.h"
#include "service/station_file.h"
#include "service/station_setup.h"
#include "shell/display_ui.h"
#include "shell/program_windows_ui.h"
#include "shell/signal_ending_ui.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

namespace nimbrel {

namespace {

const char* const Usage = "usage: nimbrel [options]\n"
                          "\n"
                          "Opens Nimbrel, the program for the Nimbrel weather sensor unit.\n"
                          "COM1 and COM2 of its settings stand for serial devices:\n"
                          "\n";
const char* const StationHelp =
    "\n"
    "Station options: while the program polls (Run, the live graph, a recording) it serves\n"
    "the station's services as nimbrel-tools record does. They are read from NimbrelStation.conf\n"
    "in the program folder ([section] headers, key = value lines, # comments) and from these\n"
    "options, which win over the file:\n";

// The station configured from the program folder's station file and the command line; the
// problem with the file, if any, to be told once the windows are up.
std::optional<int> configureDesktopStation(Station& station, const DesktopOptions& options,
                                           std::string& problem) {
    try {
        problem = configureStation(
            station, (std::filesystem::current_path() / StationFileName).string(), options.station);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "nimbrel: %s\n", e.what());
        return 2;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> readDesktopOptions(int argc, char** argv, DesktopOptions& options) {
    if (printVersionIfAsked(argc, argv, "nimbrel")) return 0;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> rest;
    if (auto error = parseDeviceBinding(args, options.binding, rest)) {
        std::fprintf(stderr, "nimbrel: %s\n", error->c_str());
        return 2;
    }
    // The files the station's options name are taken from the folder the program is started
    // in; the program then works in its program folder.
    std::error_code cwdError;
    const auto startFolder = std::filesystem::current_path(cwdError);
    options.station = cwdError ? rest : stationPathsFrom(rest, startFolder.string());
    try {
        rest = withoutStationOptions(rest);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "nimbrel: %s\n", e.what());
        return 2;
    }
    const bool help = options.binding.help;
    if (!help && rest.empty()) return std::nullopt;
    if (!rest.empty()) std::fprintf(stderr, "nimbrel: unknown option %s\n", rest[0].c_str());
    std::FILE* out = help ? stdout : stderr;
    std::fputs(Usage, out);
    std::fputs(DeviceBindingHelp, out);
    std::fputs(StationHelp, out);
    std::fputs(Station().help().c_str(), out);
    return help ? 0 : 2;
}

void endAsClosingTheMainWindow(Program& program, ProgramWindows& windows) {
    program.endProgram = [&windows] { windows.main.close(); };
}

int runUntilTheEnd(Station& station, AlarmBoard* alarms, AlarmNotifier* notifier) {
    const int status = QApplication::exec();
    if (alarms && notifier) alarms->forget(notifier);
    station.stop();  // its listeners leave the poller before the program goes
    return status;
}

int runDesktopProgram(int argc, char** argv) {
    // The options are read before the display is opened: --help and a wrong option need none.
    DesktopOptions options;
    if (const auto status = readDesktopOptions(argc, argv, options)) return *status;
    const DeviceBinding& binding = options.binding;
    fixFontResolution();
    useWaitingEventLoop();
    DisplayGuard display;
    QApplication app(argc, argv);
    display.opened();
    eventLoopChosen();
    useApplicationFont();
    if (auto error = enterProgramFolder(binding, argv[0])) {
        std::fprintf(stderr, "nimbrel: %s\n", error->c_str());
        return 1;
    }

    Station station;
    std::string stationProblem;
    if (const auto status = configureDesktopStation(station, options, stationProblem))
        return *status;

    RealClock clock;
    BoundPort bound = bindPort(binding, clock, std::cerr);
    QtDialogs dialogs;
    DesktopEditor editor;
    Program program(Platform{*bound.port, clock, dialogs, editor, binding});
    ProgramWindows windows(program);
    endAsClosingTheMainWindow(program, windows);
    // A shutdown or a logout ends the program as closing its main window does.
    EndOnSignals ending({SIGTERM, SIGHUP}, [&windows](int) { windows.main.close(); });
    // Live values reach the screen at a pace the eye follows.
    windows.setLivePace(LiveShowingsPerSecond);
    const StartupResult started = windows.start();
    if (started.ended) return 0;
    if (const std::string hint = portHint(binding, program.link.ComPortNumber); !hint.empty())
        std::cerr << hint << "\n";
    if (started.completed) windows.main.show();
    // The station's services listen to every poll the windows make.
    if (!stationProblem.empty()) {
        std::fprintf(stderr, "nimbrel: %s\n", stationProblem.c_str());
        dialogs.warn(stationProblem);
    }
    if (const std::string e = startStation(station, program.poller, clock, stderr,
                                           std::filesystem::current_path().string());
        !e.empty()) {
        std::fprintf(stderr, "nimbrel: %s\n", e.c_str());
        dialogs.warn(e);
    }
    // The alarms tell the desktop (the session bus only where there are alarms).
    std::unique_ptr<AlarmNotifier> notifier;
    AlarmBoard* alarms = findAlarmBoard(station.started());
    if (alarms) {
        notifier = std::make_unique<AlarmNotifier>(QDBusConnection::sessionBus(), stderr);
        alarms->observe(notifier.get());
        if (!alarms->problems().empty()) dialogs.warn(alarms->problems());
    }
    return runUntilTheEnd(station, alarms, notifier.get());
}

}  // namespace nimbrel
