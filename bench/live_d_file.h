#pragma once
// The live D file the benchmarks read.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace bench {

// A plausible live recording: readings inside the default spans, wind now and then, the rain
// flag in the temperature pair, the time of day last.
inline void writeLiveDFile(const std::string& path, long lines) {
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

inline const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline const int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A year (2005) of daily live recordings at one line a minute.
inline std::vector<std::string> writeYearOfDays(const std::filesystem::path& dir) {
    std::vector<std::string> files;
    std::mt19937 rng(2);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int m = 0; m < 12; ++m) {
        for (int d = 1; d <= MonthDays[m]; ++d) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "05%s%02d 00-00-00", Months[m], d);
            const std::string path = (dir / (std::string("NimbrelLD ") + stamp + ".txt")).string();
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fprintf(
                f,
                "Recording started at %s\r\nRate = 1  min\r\nLive recording\r\nCount\tHumid\t"
                "Soil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime\r\n",
                stamp);
            for (int n = 0; n < 1440; ++n) {
                const int wind = in(0, 3) == 0 ? 0 : in(0, 400);
                std::fprintf(f, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%02d:%02d:00\r\n", n,
                             in(4617, 5427), in(36, 8192), in(978, 4077), in(23, 822), wind,
                             wind / 3, in(0, 50), in(0, 50),
                             in(40, 600) + (in(0, 9) == 0 ? 4096 : 0), in(2900, 3400), n / 60,
                             n % 60);
            }
            std::fputs("Recording ended at 05Jan01 23-59-59\r\n", f);
            std::fclose(f);
            files.push_back(path);
        }
    }
    return files;
}

}  // namespace bench
