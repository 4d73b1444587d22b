// nimbrel-unit-sim: the simulated sensor unit on a pseudo-terminal. Prints the terminal's path as
// its first line, then streams live frames at the 9600-baud pace until the PC sends "G"; then it
// answers the handshake and each "B" with the next block of its EEPROM log. When the PC has been
// quiet for a while it goes back to the live stream. Ends on SIGTERM or SIGINT.
#include "platform/clock.h"
#include "platform/device_binding.h"
#include "unitsim/pseudo_terminal.h"
#include "unitsim/simulated_unit.h"
#include "unitsim/unit_line.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace nimbrel::unitsim;

namespace {

const char* const Usage =
    "usage: nimbrel-unit-sim [--seed N] [--frame-ms MS] [--chips N] [--position P] [--rate R]\n"
    "  --seed N        weather scenario seed (default 1)\n"
    "  --frame-ms MS   milliseconds from one live frame to the next (default 24)\n"
    "  --chips N       EEPROM chips fitted, 1 to 9 (default 2)\n"
    "  --position P    log position reported in the handshake, a byte offset (default 200)\n"
    "  --rate R        sample-rate code: the unit logs every R + 1 minutes, 0 to 255 (default 4)\n"
    "  --help          show this help\n"
    "Prints the pseudo-terminal's path on the first line; bind it with --com1 or --com2.\n";

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}

bool parseNumber(const std::string& text, long lo, long hi, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (nimbrel::printVersionIfAsked(argc, argv, "nimbrel-unit-sim")) return 0;
    UnitOptions options;
    long frameMs = 24;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        struct Option {
            const char* name;
            long lo, hi;
        };
        static const Option known[] = {{"--seed", 0, 4294967295L},
                                       {"--frame-ms", 1, 60000},
                                       {"--chips", 1, 9},
                                       {"--position", 0, 256L * ChipBytes - 1},
                                       {"--rate", 0, 255}};
        const Option* opt = nullptr;
        for (const Option& k : known)
            if (a == k.name) opt = &k;
        if (!opt) {
            std::fprintf(stderr, "nimbrel-unit-sim: unknown option %s\n%s", a.c_str(), Usage);
            return 2;
        }
        long v = 0;
        if (i + 1 >= argc || !parseNumber(argv[i + 1], opt->lo, opt->hi, v)) {
            std::fprintf(stderr, "nimbrel-unit-sim: %s needs a whole number from %ld to %ld\n",
                         a.c_str(), opt->lo, opt->hi);
            return 2;
        }
        ++i;
        if (a == "--seed") options.seed = static_cast<std::uint32_t>(v);
        if (a == "--frame-ms") frameMs = v;
        if (a == "--chips") options.chips = static_cast<int>(v);
        if (a == "--position") options.position = static_cast<int>(v);
        if (a == "--rate") options.rate = static_cast<int>(v);
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        SimulatedUnit unit(options);
        PseudoTerminal pty;
        std::printf("%s\n", pty.slavePath().c_str());
        std::fflush(stdout);

        nimbrel::RealClock clock;
        UnitLine line(unit, pty, clock, frameMs / 1000.0);
        while (!stopRequested) {
            char in[512];
            ssize_t n;
            while ((n = ::read(pty.master(), in, sizeof in)) > 0)
                line.fromPc(std::string_view(in, static_cast<size_t>(n)));
            line.send();
            int ms = static_cast<int>(std::ceil(line.secondsToWait() * 1000));
            pollfd pfd{pty.master(), POLLIN, 0};
            ::poll(&pfd, 1, ms);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nimbrel-unit-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
