// nimbrel-tools monitor: polls the unit like the main window and prints the texts it shows.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/editor.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "shell/port_binding.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "station/numbers.h"
#include "station/poll.h"
#include "tools/tools.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace nimbrel {

namespace {
const char* const MonitorUsage =
    "usage: nimbrel-tools monitor [--count N] [--no-average] [device binding options]\n"
    "\n"
    "Polls the unit on the port of NimbrelSettings.txt (COM2 when there is none) with its\n"
    "calibration, and prints a header line and then one tab-separated line per poll with the\n"
    "texts the main window shows: humidity, soil, light, water, temperature in C and F,\n"
    "pressure, wind in km/h and mph, direction in degrees, Beaufort force, wind chill in F and C.\n"
    "--count N stops after N polls (default: until interrupted); --no-average shows each frame\n"
    "as received instead of the 16-sample average. A link time-out prints the link failure on\n"
    "standard error and exits with status 1.\n";

// The calibration, port and rate of the settings file, when there is one.
void loadSettings(Program& p) {
    try {
        TextInput in(p.openFiles, SettingsFileName);
        readSettings(p, in);
    } catch (const Failure&) {
        // No settings file, or one that ends early: keep what was read, the rest as defaults.
    }
    p.openFiles.closeAll();
    // The register addresses follow the base address read from the file.
    p.link.setPortBase(p.link.PortBase);
}
}  // namespace

int runMonitorTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(MonitorUsage, stdout);
        std::fputs(DeviceBindingHelp, stdout);
        return 0;
    }
    long count = -1;
    bool average = true;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size()) {
            count = std::strtol(args[++i].c_str(), nullptr, 10);
        } else if (args[i] == "--no-average") {
            average = false;
        } else {
            std::fprintf(stderr, "monitor: unknown option %s\n%s", args[i].c_str(), MonitorUsage);
            return 2;
        }
    }

    RealClock clock;
    BoundPort bound = bindPort(binding, clock, std::cerr);
    struct NoDialogs : Dialogs {
        void beep() override {}
        Answer message(const std::string&, Buttons, Icon, const std::string&, Answer d) override {
            return d;
        }
    } dialogs;
    DesktopEditor editor;
    Program p(Platform{*bound.port, clock, dialogs, editor, binding});
    loadSettings(p);

    LiveDisplay display;
    bool failed = false;
    PollContext poll{*bound.port, clock,   p.link,          p.station, p.calibration,
                     p.graph,     display, DisplayLimits{}, {},        {}};
    poll.serialFail = [&] {
        std::fprintf(stderr, "Serial link via Com Port %sh failed at %s\n",
                     hexText(p.link.PortBase).c_str(), timeOfDayText(clock.now()).c_str());
        failed = true;
        return false;
    };
    std::printf("%s\n", MonitorHeader);
    std::fflush(stdout);
    for (long n = 0; count < 0 || n < count; ++n) {
        if (!GetSerial(poll, average)) break;
        std::printf("%s\n", monitorLine(display).c_str());
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}

}  // namespace nimbrel
