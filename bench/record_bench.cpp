// CPU seconds per wall second of `nimbrel-tools record` at free run on the streaming
// nimbrel-unit-sim over a pseudo-terminal, without and with MQTT publishing to Debian's mosquitto
// on a free port of 127.0.0.1 (a state a second, --mqtt-interval 1, and one at every poll,
// --mqtt-interval 0): the tool runs as a child for a fixed time and its own CPU time comes from
// wait4. Prints figures only.
#include "bench/build_folder.h"
#include "support/mqtt_broker.h"
#include "unitsim/unit_sim_process.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int RunSeconds = 20;

using bench::buildDir;

struct Run {
    bool ok = false;
    double cpu = 0, wall = 0;
    int status = -1;
};

// Runs `args` to its end and returns its CPU and wall time.
Run timed(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return r;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid) return r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    r.cpu = s(u.ru_utime) + s(u.ru_stime);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.ok = r.status == 0;
    return r;
}

}  // namespace

int main() {
    const auto dir = buildDir();
    char folderTemplate[] = "/tmp/nimbrel-record-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::string folder = folderTemplate;
    try {
        nimbrel::unitsim::UnitSimProcess sim((dir / "nimbrel-unit-sim").string(), {"--seed", "1"});
        Run r = timed({(dir / "nimbrel-tools").string(), "record", "--com2", sim.devicePath(),
                       "--folder", folder, "--seconds", std::to_string(RunSeconds)});
        if (!r.ok)
            std::printf("record cpu (free run): the tool failed, status %d\n", r.status);
        else
            std::printf("record cpu (free run): %.4f cpu-s/s over %.1f s (target < 0.01)\n",
                        r.cpu / r.wall, r.wall);
    } catch (const std::exception& e) {
        std::printf("record cpu (free run): not measured: %s\n", e.what());
    }
    // The same publishing to a broker on a free local port.
    {
        nimbrel::test::Broker broker(folder);
        if (!broker.available() || !broker.start()) {
            std::printf("record cpu (free run, --mqtt): not measured: no mosquitto\n");
        } else {
            for (const char* interval : {"1", "0"}) {
                const std::string what =
                    std::string("record cpu (free run, --mqtt --mqtt-interval ") + interval + ")";
                try {
                    nimbrel::unitsim::UnitSimProcess sim((dir / "nimbrel-unit-sim").string(),
                                                         {"--seed", "1"});
                    Run r = timed({(dir / "nimbrel-tools").string(), "record", "--com2",
                                   sim.devicePath(), "--folder", folder, "--seconds",
                                   std::to_string(RunSeconds), "--mqtt", broker.address(),
                                   "--mqtt-interval", interval});
                    if (!r.ok)
                        std::printf("%s: the tool failed, status %d\n", what.c_str(), r.status);
                    else
                        std::printf("%s: %.4f cpu-s/s over %.1f s (target < 0.01)\n", what.c_str(),
                                    r.cpu / r.wall, r.wall);
                } catch (const std::exception& e) {
                    std::printf("%s: not measured: %s\n", what.c_str(), e.what());
                }
            }
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
