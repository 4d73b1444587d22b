// nimbrel-unit-sim: the simulated sensor unit on a pseudo-terminal. Prints the terminal's path as
// its first line, then streams live frames at the 9600-baud pace until the PC sends "G"; then it
// answers the handshake and each "B" with the next block of its EEPROM log. When the PC has been
// quiet for a while it goes back to the live stream. Ends on SIGTERM or SIGINT.
#include "platform/device_binding.h"
#include "unitsim/pseudo_terminal.h"
#include "unitsim/simulated_unit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <string>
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

constexpr double LineBytesPerSecond = 960;  // 9600 baud, 10 bits a byte
constexpr double WriteChunkBytes = 4;       // bytes handed to the terminal at a time
constexpr double QuietSecondsToResume = 5;  // PC silence after which the live stream resumes
constexpr int MaxUnreadLiveBytes = 4096;    // a backlog nobody reads is dropped beyond this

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

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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

        const double framePeriod = frameMs / 1000.0;
        // Frames go back to back at 9600 baud; a frame period shorter than a frame's 23 bytes
        // on that line speeds the line up to fit.
        const double bytesPerSecond = std::max(LineBytesPerSecond, 23 / framePeriod);
        std::string queue;  // bytes on their way to the PC
        double credit = 0;  // bytes the line could have carried since the last write
        double lastCredit = now();
        double nextFrameAt = lastCredit;
        double lastFromPc = lastCredit;

        while (!stopRequested) {
            double t = now();
            char in[512];
            ssize_t n;
            while ((n = ::read(pty.master(), in, sizeof in)) > 0) {
                lastFromPc = t;
                std::string_view sent(in, static_cast<size_t>(n));
                std::string reply = unit.receiveFromPc(sent);
                if (sent.find('G') != std::string_view::npos) {
                    // The unit stops its stream for the download: live bytes the PC has not
                    // read yet would otherwise stand in front of the handshake.
                    queue.clear();
                    pty.dropUnread();
                }
                queue += reply;
            }
            if (unit.downloading() && queue.empty() && t - lastFromPc > QuietSecondsToResume) {
                unit.resumeLive();
                nextFrameAt = t;
            }
            if (!unit.downloading() && queue.empty() && t >= nextFrameAt) {
                auto frame = unit.nextFrame();
                queue.assign(frame.begin(), frame.end());
                nextFrameAt += framePeriod;
                if (nextFrameAt < t - framePeriod) nextFrameAt = t;  // fell behind: no burst
            }

            credit = std::min(credit + (t - lastCredit) * bytesPerSecond, 2 * WriteChunkBytes);
            lastCredit = t;
            size_t ready = std::min(queue.size(), static_cast<size_t>(credit));
            if (ready > 0) {
                if (!unit.downloading() && pty.unread() > MaxUnreadLiveBytes) pty.dropUnread();
                size_t written = pty.writeSome(queue.data(), ready);
                // Only what the terminal took leaves the queue, so a block is never sent twice.
                queue.erase(0, written);
                credit -= static_cast<double>(written);
                if (written < ready && !unit.downloading())
                    pty.dropUnread();  // nobody is reading: the line does not wait for them
            }

            double wait;
            if (!queue.empty())
                wait = (std::min<double>(WriteChunkBytes, queue.size()) - credit) / bytesPerSecond;
            else if (!unit.downloading())
                wait = nextFrameAt - t;
            else
                wait = 0.05;
            int ms = static_cast<int>(std::ceil(std::clamp(wait, 0.001, 1.0) * 1000));
            pollfd pfd{pty.master(), POLLIN, 0};
            ::poll(&pfd, 1, ms);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nimbrel-unit-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
