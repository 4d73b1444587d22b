// nimbrel-tools record: a live recording without a window, made by the recorder of the main
// window's Recording button: the LD file, a line per due poll, the trailer and the LP file.
#include "program/port_binding.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "program/timing_list.h"
#include "service/station.h"
#include "service/station_file.h"
#include "tools/record_session.h"
#include "tools/tool_program.h"
#include "tools/tools.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace nimbrel {

namespace {

const char* const RecordUsage =
    "usage: nimbrel-tools record [--seconds N] [--rate ENTRY] [--daily] [--keep-going]\n"
    "                            [--no-record] [station options] [device binding options]\n"
    "\n"
    "Records live data from the unit on the port of NimbrelSettings.txt (COM2 when there is\n"
    "none), as the main window's Start Record does: a NimbrelLD file in the program folder with\n"
    "its four header lines and one line of raw readings per due poll; at the end the line\n"
    "\"Recording ended at\" and the NimbrelLP file compiled from it with the settings file's\n"
    "calibration. Prints the full path of the LD file when it starts and of the LP file at the\n"
    "end.\n"
    "\n"
    "  --seconds N    stop after N seconds (default: until SIGINT or SIGTERM, which end the\n"
    "                 recording the same way)\n"
    "  --rate ENTRY   the interval between recorded lines, an entry of the timing list exactly\n"
    "                 as it stands there, such as \"5  secs\" or \"0  secs (free run)\" (default:\n"
    "                 the rate of the settings file)\n"
    "  --daily        at local midnight the recording ends (trailer, LP file) and the next\n"
    "                 one starts with the first poll of the new day: one LD/LP pair a day\n"
    "  --keep-going   a unit that stops answering ends the recording with its trailer and LP\n"
    "                 file; the port is tried again every 10 seconds and a new recording starts\n"
    "                 when frames come back. One line on standard error when the link is lost\n"
    "                 and one when it is back\n"
    "  --no-record    poll without writing files (with --mqtt: publish only)\n"
    "\n"
    "\n"
    "Exit status 0 when the recording ended normally. Without --keep-going a link time-out\n"
    "ends it as the link failure does: the LD file keeps its lines, without trailer and\n"
    "without LP file; the failure goes to standard error and the exit status is 1. Bad\n"
    "options exit with 2.\n";

volatile std::sig_atomic_t stopRequested = 0;
void onStopSignal(int) {
    stopRequested = 1;
}

// Waits on the real clock in short steps, so that a stop is seen at once.
class SleepingWaiter : public Waiter {
  public:
    void wait(double seconds) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!stopRequested && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

bool wholeSeconds(const std::string& text, double& out) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0) return false;
    out = v;
    return true;
}

}  // namespace

int runRecordTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(RecordUsage, stdout);
        std::fputs(Station().help().c_str(), stdout);
        std::fputs(DeviceBindingHelp, stdout);
        return 0;
    }
    RecordOptions options;
    std::string rate;
    bool rateGiven = false;
    Station station;
    std::vector<std::string> rest;
    try {
        station.readFile((std::filesystem::current_path() / StationFileName).string());
        rest = station.takeOptions(args);
    } catch (const StationFileError& e) {
        std::fprintf(stderr, "record: %s\n", e.what());
        return 2;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "record: %s\n", e.what());
        return 2;
    }
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        const bool hasValue = i + 1 < rest.size();
        if (a == "--seconds" && hasValue && wholeSeconds(rest[i + 1], options.seconds)) {
            ++i;
        } else if (a == "--daily") {
            options.daily = true;
        } else if (a == "--keep-going") {
            options.keepGoing = true;
        } else if (a == "--no-record") {
            options.record = false;
        } else if (a == "--rate" && hasValue) {
            rate = rest[++i];
            rateGiven = true;
        } else {
            const bool known = a == "--seconds" || a == "--rate";
            std::fprintf(stderr, "record: %s %s\n%s", known ? "needs a value:" : "unknown option",
                         a.c_str(), RecordUsage);
            return 2;
        }
    }
    try {
        station.check();
    } catch (const UsageError& e) {
        std::fprintf(stderr, "record: %s\n", e.what());
        return 2;
    }

    auto app = ensureApplication();
    RealClock portClock;
    BoundPort bound = bindPort(binding, portClock, std::cerr);
    ToolProgram tool(binding, SettingsFileName, bound.port.get());
    Program& p = tool.program;
    if (p.timings.List1.empty()) p.timings.List1 = defaultTimingList();
    if (rateGiven) {
        int row = -1;
        for (size_t k = 0; k < p.timings.List1.size(); ++k)
            if (p.timings.List1[k] == rate) row = static_cast<int>(k);
        if (row < 0 || List1Click(p, row) != ListClick::Apply) {
            std::fprintf(stderr,
                         "record: \"%s\" is no rate entry of the timing list; the entries "
                         "are:\n",
                         rate.c_str());
            for (size_t k = 4; k < p.timings.List1.size(); ++k)
                std::fprintf(stderr, "  \"%s\"\n", p.timings.List1[k].c_str());
            return 2;
        }
    }
    p.recorder.restartInterval();

    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sa.sa_flags = SA_RESTART;  // the paths printed at the end are not cut off by the signal
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    SleepingWaiter waiter;
    RecordSession session(p, options, stopRequested, waiter, stdout, stderr);
    std::string error;
    if (!station.start(p.platform.clock, stderr, std::filesystem::current_path().string(), error)) {
        std::fprintf(stderr, "record: %s\n", error.c_str());
        return 2;
    }
    for (PollListener* l : station.listeners())
        session.addListener(l);
    const int status = session.run();
    station.stop();
    return status;
}

}  // namespace nimbrel
