// nimbrel-tools record: a live recording without a window, made by the recorder of the main
// window's Recording button: the LD file, a line per due poll, the trailer and the LP file.
#include "shell/port_binding.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "shell/timing_list.h"
#include "tools/mqtt_publisher.h"
#include "tools/record_session.h"
#include "tools/tool_program.h"
#include "tools/tools.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace nimbrel {

namespace {

const char* const RecordUsage =
    "usage: nimbrel-tools record [--seconds N] [--rate ENTRY] [--daily] [--keep-going]\n"
    "                            [--no-record] [MQTT options] [device binding options]\n"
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
    "MQTT options (publishing for home automation, e.g. Home Assistant):\n"
    "  --mqtt HOST[:PORT]     publish to this broker (port 1883 unless given)\n"
    "  --mqtt-topic PREFIX    topics PREFIX/state and PREFIX/status (default nimbrel)\n"
    "  --mqtt-user NAME       log in as NAME; the password comes from the environment\n"
    "                         variable NIMBREL_MQTT_PASSWORD, never from the command line\n"
    "  --mqtt-cafile FILE     TLS, trusting the CA certificate in FILE\n"
    "  --mqtt-interval S      at most one state message every S seconds (default 10)\n"
    "  --mqtt-node ID         the node id of the discovery topics (default the host name)\n"
    "PREFIX/state carries a JSON object with the time and the readings as the main window\n"
    "shows them; PREFIX/status is \"online\" or \"offline\" (retained); one retained config per\n"
    "reading goes to homeassistant/sensor/ID/READING/config at every (re)connection. A broker\n"
    "that is away is tried again (1 second, doubling up to 60); the recording goes on.\n"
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
        std::fputs(DeviceBindingHelp, stdout);
        return 0;
    }
    RecordOptions options;
    MqttOptions mqtt;
    std::string rate;
    bool rateGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--seconds" && hasValue && wholeSeconds(args[i + 1], options.seconds)) {
            ++i;
        } else if (a == "--daily") {
            options.daily = true;
        } else if (a == "--keep-going") {
            options.keepGoing = true;
        } else if (a == "--no-record") {
            options.record = false;
        } else if (a == "--mqtt" && hasValue) {
            if (!parseMqttAddress(args[++i], mqtt.host, mqtt.port)) {
                std::fprintf(stderr, "record: --mqtt needs HOST or HOST:PORT, not %s\n",
                             args[i].c_str());
                return 2;
            }
        } else if (a == "--mqtt-topic" && hasValue && !args[i + 1].empty()) {
            mqtt.topic = args[++i];
        } else if (a == "--mqtt-user" && hasValue) {
            mqtt.user = args[++i];
        } else if (a == "--mqtt-cafile" && hasValue) {
            mqtt.cafile = args[++i];
        } else if (a == "--mqtt-node" && hasValue && !args[i + 1].empty()) {
            mqtt.node = args[++i];
        } else if (a == "--mqtt-interval" && hasValue && wholeSeconds(args[i + 1], mqtt.interval)) {
            ++i;
        } else if (a == "--rate" && hasValue) {
            rate = args[++i];
            rateGiven = true;
        } else {
            const bool known = a == "--seconds" || a == "--rate" || a.rfind("--mqtt", 0) == 0;
            std::fprintf(stderr, "record: %s %s\n%s", known ? "needs a value:" : "unknown option",
                         a.c_str(), RecordUsage);
            return 2;
        }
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
    std::unique_ptr<MqttPublisher> publisher;
    if (!mqtt.host.empty()) {
        if (const char* password = std::getenv(MqttPasswordVariable)) mqtt.password = password;
        publisher = std::make_unique<MqttPublisher>(mqtt, p.platform.clock, stderr);
        std::string error;
        if (!publisher->start(error)) {
            std::fprintf(stderr, "record: %s\n", error.c_str());
            return 2;
        }
        session.setListener(publisher.get());
    }
    const int status = session.run();
    if (publisher) publisher->stop();
    return status;
}

}  // namespace nimbrel
