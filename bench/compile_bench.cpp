// Compiling a live D file of 1,000,000 lines: lines per second, peak memory, and the time
// against `wc -l` reading the same file.
#include "logdata/compile.h"
#include "platform/files.h"
#include "station/shared_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

long peakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A plausible live recording: readings inside the default spans, wind now and then, the rain
// flag in the temperature pair, the time of day last.
void writeLiveDFile(const std::string& path, long lines) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs(
        "Recording started at 03Jul05 14-30-59\r\nRate = 0 secs (free run)\r\nLive recording\r\n"
        "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime\r\n",
        f);
    std::mt19937 rng(1);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (long n = 0; n < lines; ++n) {
        int wind = in(0, 3) == 0 ? 0 : in(0, 400);
        std::fprintf(f, "%ld\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%02ld:%02ld:%02ld\r\n", n,
                     in(4617, 5427), in(36, 8192), in(978, 4077), in(23, 822), wind, wind / 3,
                     in(0, 50), in(0, 50), in(40, 600) + (in(0, 9) == 0 ? 4096 : 0), in(2900, 3400),
                     n / 3600 % 24, n / 60 % 60, n % 60);
    }
    std::fprintf(f, "Recording ended at 03Jul05 20-00-00\r\n");
    std::fclose(f);
}

double secondsOf(Clock::time_point a, Clock::time_point b) {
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
    writeLiveDFile(dPath, lines);
    const auto bytes = std::filesystem::file_size(dPath);
    const long before = peakKilobytes();

    StationData station;
    Calibration calibration;
    FileNames files;
    FileTable openFiles;
    SilentProgress progress;
    files.ViewPath = dPath;
    files.PFileName = pPath;
    CompileContext c{station, calibration, files, openFiles, progress, {}, {}, nullptr};

    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        if (!CompileIt(c)) {
            std::fprintf(stderr, "compilation failed\n");
            return 1;
        }
        best = std::min(best, secondsOf(t0, Clock::now()));
    }
    const long after = peakKilobytes();

    const std::string wc = "wc -l < '" + dPath + "' > /dev/null";
    double wcBest = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        if (std::system(wc.c_str()) != 0) return 1;
        wcBest = std::min(wcBest, secondsOf(t0, Clock::now()));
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
