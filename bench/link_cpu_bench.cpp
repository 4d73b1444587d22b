// CPU seconds spent per wall second while the live link polls: receiveFrame with a real clock
// through the serial device backend, (a) on the streaming nimbrel-unit-sim over a pseudo-terminal,
// (b) on a silent pseudo-terminal (one 2-second time-out after another), and (c) through the
// in-process simulated port of --simulate. Prints figures only.
#include "platform/clock.h"
#include "platform/serial_device_port_io.h"
#include "station/unit_link.h"
#include "unitsim/pseudo_terminal.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"
#include "unitsim/unit_sim_process.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace nimbrel;

namespace {

constexpr double RunSeconds = 10;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// CPU seconds a child has used so far, from /proc.
double childCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) {
            stime = std::stol(f);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figures {
    double cpu = 0, wall = 0;
    long frames = 0, timeouts = 0;
};

// Polls as the timer would, one receiveFrame after another, for RunSeconds.
Figures pollFor(PortIo& port, const Clock& clock, const LinkState& link) {
    StationData s;
    Figures f;
    const double cpu0 = cpuSeconds();
    const double t0 = clock.elapsedSeconds();
    while (clock.elapsedSeconds() - t0 < RunSeconds) {
        if (receiveFrame(port, clock, link, s, [&] {
                ++f.timeouts;
                return false;
            }))
            ++f.frames;
    }
    f.wall = clock.elapsedSeconds() - t0;
    f.cpu = cpuSeconds() - cpu0;
    return f;
}

void print(const char* what, const Figures& f, const char* target) {
    std::printf("link cpu (%s): %.4f cpu-s/s over %.1f s, %ld frames, %ld time-outs (target %s)\n",
                what, f.cpu / f.wall, f.wall, f.frames, f.timeouts, target);
    std::fflush(stdout);
}

std::string unitSimPath() {
    namespace fs = std::filesystem;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "nimbrel-unit-sim";
    buf[n] = 0;
    return (fs::path(buf).parent_path().parent_path() / "nimbrel-unit-sim").string();
}

}  // namespace

int main() {
    RealClock clock;
    LinkState link;
    link.setPortBase(Com1Base);
    try {
        unitsim::UnitSimProcess sim(unitSimPath(), {"--seed", "1"});
        DeviceBinding binding;
        binding.com1 = sim.devicePath();
        std::ostringstream errors;
        SerialDevicePortIo port(binding, clock, errors);
        double simCpu0 = childCpuSeconds(sim.pid());
        Figures f = pollFor(port, clock, link);
        print("streaming unit", f, "< 0.02");
        std::printf("unit-sim's own cpu: %.4f cpu-s/s\n",
                    (childCpuSeconds(sim.pid()) - simCpu0) / f.wall);
        if (!errors.str().empty()) std::cout << errors.str();
    } catch (const std::exception& e) {
        std::printf("link cpu (streaming unit): not measured: %s\n", e.what());
    }
    try {
        unitsim::PseudoTerminal silent;
        DeviceBinding binding;
        binding.com1 = silent.slavePath();
        std::ostringstream errors;
        SerialDevicePortIo port(binding, clock, errors);
        print("silent pty", pollFor(port, clock, link), "< 0.005");
    } catch (const std::exception& e) {
        std::printf("link cpu (silent pty): not measured: %s\n", e.what());
    }
    {
        unitsim::SimulatedUnit unit;
        unitsim::SimPortIo port(unit, clock);
        print("in-process simulated unit", pollFor(port, clock, link), "none");
    }
    return 0;
}
