// nimbrel-tools record: a live recording without a window, made by the recorder of the main
// window's Recording button: the LD file, a line per due poll, the trailer and the LP file.
#include "program/port_binding.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "program/timing_list.h"
#include "service/archive.h"
#include "service/station.h"
#include "service/station_file.h"
#include "service/station_options.h"
#include "tools/hub_options.h"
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

// Not an option of the user's: the build asks for the manual's list of the station file's keys.
const char* const ManualOfKeysOption = "--manual-of-keys";
const char* const StationFileManual =
    "[STATION FILE]\n"
    ".I NimbrelStation.conf\n"
    "in the program folder gives the station's services their options as\n"
    ".B key = value\n"
    "lines under a\n"
    ".B [section]\n"
    "header each (the command line wins); the alarms are sections of their own,\n"
    ".BR \"[alarm NAME]\" .\n"
    "The keys of each section:\n";

// The command's own options (the station's come from its services), and its --help around them.
class RecordArguments {
  public:
    RecordOptions options;
    std::string rate;
    bool rateGiven = false;
    OptionTable table{
        "record",
        "usage: nimbrel-tools record [--seconds N] [--rate ENTRY] [--daily] [--keep-going]\n"
        "                            [--no-record] [station options] [device binding options]\n"
        "\n"
        "Records live data from the unit on the port of NimbrelSettings.txt (COM2 when there is\n"
        "none), as the main window's Start Record does: a NimbrelLD file in the program folder "
        "with\n"
        "its four header lines and one line of raw readings per due poll; at the end the line\n"
        "\"Recording ended at\" and the NimbrelLP file compiled from it with the settings file's\n"
        "calibration. Prints the full path of the LD file when it starts and of the LP file at "
        "the\n"
        "end.\n"
        "\n",
        17,
        "\n"
        "\n"
        "The LD file is made with the first frame the unit sends, so a port that never answers\n"
        "leaves no file. No file replaces one made before: a name already taken waits for the\n"
        "next second's stamp.\n"
        "\n"
        "Exit status 0 when the recording ended normally and every file was written whole.\n"
        "Without --keep-going a link time-out ends it as the link failure does: the LD file "
        "keeps\n"
        "its lines, without trailer and without LP file; the failure goes to standard error and\n"
        "the exit status is 1. A file that cannot be written whole (the LD file, its trailer,\n"
        "the LP file), a device or a web page port another program holds exits with 1; bad "
        "options\n"
        "with 2.\n"
        "A D file that cannot be written ends the recording but not the station's services (the\n"
        "archive, the web page, MQTT), which go on until the run ends; the exit status is then "
        "1.\n"
        "An archive that is off for a while (a full disk) or that loses rows also makes it 1; an\n"
        "archive that can never be written as it is (another recorder's, a device, a FIFO, a "
        "file\n"
        "that is no archive) is refused at the start with 2.\n",
        {
            {.flag = "--seconds",
             .value = "N",
             .number = OptionNumber::Seconds,
             .help = "stop after N seconds, N from 0, a fraction allowed (default: until\n"
                     "SIGINT or SIGTERM, which end the recording the same way)",
             .example = "1.5",
             .take =
                 [this](const OptionValue& v) {
                     options.seconds = v.number;
                     return true;
                 }},
            {.flag = "--rate",
             .value = "ENTRY",
             .help = "the interval between recorded lines, an entry of the timing list, such\n"
                     "as \"5 secs\" or \"0 secs (free run)\" (blanks need not match) (default:\n"
                     "the rate of the settings file)",
             .example = "5 secs",
             .take =
                 [this](const OptionValue& v) {
                     rate = v.text;
                     rateGiven = true;
                     return true;
                 }},
            {.flag = "--daily",
             .kind = OptionKind::Switch,
             .help = "at local midnight the recording ends (trailer, LP file) and the next\n"
                     "one starts with the first poll of the new day: one LD/LP pair a day",
             .take =
                 [this](const OptionValue&) {
                     options.daily = true;
                     return true;
                 }},
            {.flag = "--keep-going",
             .kind = OptionKind::Switch,
             .help = "a unit that stops answering ends the recording with its trailer and LP\n"
                     "file; the port is tried again every 10 seconds and a new recording starts\n"
                     "when frames come back. One line on standard error when the link is lost\n"
                     "and one when it is back",
             .take =
                 [this](const OptionValue&) {
                     options.keepGoing = true;
                     return true;
                 }},
            {.flag = "--no-record",
             .kind = OptionKind::Switch,
             .help = "poll without writing files (with --mqtt: publish only)",
             .take =
                 [this](const OptionValue&) {
                     options.record = false;
                     return true;
                 }},
        }};
};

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

// A rate entry as words: its blanks, however many, stand as one.
std::string rateWords(const std::string& text) {
    std::string words;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t';
        if (blank && (words.empty() || words.back() == ' ')) continue;
        words.push_back(blank ? ' ' : c);
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

}  // namespace

int runRecordTool(const std::vector<std::string>& arguments, const DeviceBinding& bound) {
    RecordArguments own;
    // The manual's section of the station file, made from the same tables when it is built.
    if (arguments.size() == 1 && arguments[0] == ManualOfKeysOption) {
        const Station station;
        std::vector<const OptionTable*> tables = station.optionTables();
        HubSettings hub;
        tables.push_back(&hub.table());
        std::fputs(StationFileManual, stdout);
        std::fputs(manualOfKeys(tables).c_str(), stdout);
        return 0;
    }
    if (bound.help) {
        std::fputs(own.table.help().c_str(), stdout);
        std::fputs(Station().help().c_str(), stdout);
        std::fputs(DeviceOptionHelp, stdout);
        std::fputs(DeviceBindingHelp, stdout);
        return 0;
    }
    DeviceBinding binding = bound;
    std::vector<std::string> args = arguments;
    if (auto error = takeDeviceOption(args, binding)) {
        std::fprintf(stderr, "record: %s\n", error->c_str());
        return 2;
    }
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
    try {
        for (size_t i = 0; i < rest.size();) {
            const int taken = own.table.takeFromLine(rest, i);
            if (!taken) {
                std::fprintf(stderr, "record: unknown option %s\n", rest[i].c_str());
                return 2;
            }
            i += static_cast<size_t>(taken);
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "record: %s\n", e.what());
        return 2;
    }
    const RecordOptions& options = own.options;
    const std::string& rate = own.rate;
    const bool rateGiven = own.rateGiven;
    try {
        station.check();
    } catch (const UsageError& e) {
        std::fprintf(stderr, "record: %s\n", e.what());
        return 2;
    }

    auto app = ensureApplication();
    RealClock portClock;
    BoundPort boundPort = bindPort(binding, portClock, std::cerr);
    ToolProgram tool(binding, SettingsFileName, boundPort.port.get());
    if (tool.settingsUnreadable("record")) return 1;
    Program& p = tool.program;
    if (p.timings.List1.empty()) p.timings.List1 = defaultTimingList();
    if (rateGiven) {
        int row = -1;
        for (size_t k = 0; k < p.timings.List1.size(); ++k)
            if (rateWords(p.timings.List1[k]) == rateWords(rate)) row = static_cast<int>(k);
        if (row < 0 || List1Click(p, row) != ListClick::Apply) {
            std::string entries;
            for (size_t k = 4; k < p.timings.List1.size(); ++k)
                entries += std::string(entries.empty() ? "" : ", ") + "\"" +
                           rateWords(p.timings.List1[k]) + "\"";
            std::fprintf(stderr, "record: --rate \"%s\" is no rate entry of the timing list (%s)\n",
                         rate.c_str(), entries.c_str());
            return 2;
        }
    }
    // A device another program reads would give both of them broken frames.
    if (const std::string held = p.platform.port.heldElsewhere(p.link.PortBase); !held.empty()) {
        std::fprintf(stderr, "record: %s\n", held.c_str());
        return 1;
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
    const std::string folder = std::filesystem::current_path().string();
    station.setInputs({folder + "/" + SettingsFileName, folder + "/" + StationFileName});
    if (!station.start(p.platform.clock, stderr, folder, error)) {
        std::fprintf(stderr, "record: %s\n", error.c_str());
        return station.failedAtRuntime() ? 1 : 2;  // a port another program holds: 1
    }
    for (PollListener* l : station.listeners())
        session.addListener(l);
    std::vector<const ArchiveProvider*> archives;
    for (const StationService* s : station.started())
        if (const auto* a = dynamic_cast<const ArchiveProvider*>(s)) archives.push_back(a);
    int status = session.run();
    station.stop();
    // An archive that was off for a while or lost rows is output that failed, like a D file.
    for (const ArchiveProvider* a : archives)
        if (a->archiveFailed() && status == 0) status = 1;
    return status;
}

}  // namespace nimbrel
