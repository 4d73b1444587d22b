// Compiling a live D file of 1,000,000 lines: lines per second, peak memory, and the time
// against `wc -l` reading the same file.
#include "bench/live_d_file.h"
#include "logdata/compile.h"
#include "logdata/data_files.h"
#include "platform/files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>

namespace {

using Steady = std::chrono::steady_clock;

long peakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double secondsOf(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
    using namespace nimbrel;
    const long lines = 1000000;
    auto dir = std::filesystem::temp_directory_path() / "nimbrel-compile-bench";
    std::filesystem::create_directories(dir);
    const std::string dPath = (dir / "NimbrelLD 03Jul05 14-30-59.txt").string();
    const std::string pPath = (dir / "NimbrelLP 03Jul05 20-00-00.txt").string();
    bench::writeLiveDFile(dPath, lines);
    const auto bytes = std::filesystem::file_size(dPath);
    const long before = peakKilobytes();

    StationData station;
    Calibration calibration;
    FileNames files;
    FileTable openFiles;
    SilentProgress progress;
    files.ViewPath = dPath;
    files.PFileName = pPath;
    CompileContext c{.station = station,
                     .calibration = calibration,
                     .files = files,
                     .openFiles = openFiles,
                     .progress = progress,
                     .reportFailure = {},
                     .revisedName = {}};

    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Steady::now();
        if (!CompileIt(c)) {
            std::fprintf(stderr, "compilation failed\n");
            return 1;
        }
        best = std::min(best, secondsOf(t0, Steady::now()));
    }
    const long after = peakKilobytes();

    const std::string wc = "wc -l < '" + dPath + "' > /dev/null";
    double wcBest = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Steady::now();
        if (std::system(wc.c_str()) != 0) return 1;
        wcBest = std::min(wcBest, secondsOf(t0, Steady::now()));
    }

    std::printf("D file: %ld lines, %.1f MB\n", lines, bytes / 1e6);
    std::printf("compile: %.3f s, %.0f lines/s (best of 3, one core)\n", best, lines / best);
    std::printf(
        "peak memory: %.1f MB before compiling, %.1f MB after (the compilation adds %.1f MB)\n",
        before / 1024.0, after / 1024.0, (after - before) / 1024.0);
    std::printf("wc -l: %.3f s; compile / wc -l = %.1fx\n", wcBest, best / wcBest);
    std::filesystem::remove_all(dir);
    return 0;
}
