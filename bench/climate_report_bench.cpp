// The archive's records and climatological summaries over a year (2005) of one-minute rows:
// `archive records` (the day summaries alone) and `archive report --year` (the day summaries and
// one pass over the year's rows for the minutes of rain), and `archive report --month`. The
// commands run in this process; the rows go in through the archive's batches.
#include "bench/bench_timing.h"
#include "platform/device_binding.h"
#include "service/archive.h"
#include "tools/tools.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
    using namespace nimbrel;
    namespace fs = std::filesystem;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const fs::path dir = fs::temp_directory_path() / "nimbrel-climate-report-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string db = (dir / "year.sqlite").string();

    std::tm start{};
    start.tm_year = 105;
    start.tm_mday = 1;
    start.tm_isdst = -1;
    const std::int64_t from = static_cast<std::int64_t>(std::mktime(&start)) + 60;
    const std::int64_t rows = 365 * 1440;
    auto t0 = Clock::now();
    {
        Archive archive(db, Archive::Mode::Write);
        std::mt19937 rng(29);
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<ArchiveRow> batch;
        batch.reserve(10000);
        for (std::int64_t i = 0; i < rows; ++i) {
            ArchiveRow r;
            r.time = from + 60 * i;
            r.interval_s = 60;
            r.polls = 12;
            r.source = "live";
            const double season = std::cos(2 * 3.14159265 * static_cast<double>(i) / rows);
            r.temperature_c = std::round((10 - 8 * season + 6 * u(rng)) * 10) / 10;
            r.chill_c = r.temperature_c - 1;
            r.humidity_pct = std::round(40 + 60 * u(rng));
            r.soil_pct = r.light_pct = r.water_pct = 50;
            r.pressure_mb = std::round(980 + 50 * u(rng));
            r.wind_kph = std::round(300 * u(rng) * u(rng)) / 10;
            r.wind_gust_kph = r.wind_kph + std::round(100 * u(rng)) / 10;
            r.wind_direction_deg = std::round(360 * u(rng));
            r.rain_flag = u(rng) < 0.05 ? 1 : 0;
            batch.push_back(r);
            if (batch.size() == batch.capacity() || i + 1 == rows) {
                archive.begin();
                archive.addAll(batch);
                archive.commit();
                batch.clear();
            }
        }
    }
    std::printf("a year of %lld one-minute rows written in %.1f s\n", static_cast<long long>(rows),
                std::chrono::duration<double>(Clock::now() - t0).count());

    DeviceBinding binding;
    bool ok = true;
    auto timed = [&](const std::vector<std::string>& args) {
        return bench::bestOf(
            5, [&] { ok &= bench::quietly([&] { return runArchiveTool(args, binding); }) == 0; });
    };
    const double records = timed({"records", "--archive", db});
    const double year = timed({"report", "--year", "2005", "--archive", db});
    const double month = timed({"report", "--month", "2005-07", "--archive", db});
    std::printf("archive records:               %.1f ms\n", records * 1000);
    std::printf("archive report --year 2005:    %.1f ms\n", year * 1000);
    std::printf("archive report --month 2005-07: %.1f ms\n", month * 1000);
    fs::remove_all(dir);
    if (!ok) std::printf("a command failed\n");
    return ok ? 0 : 1;
}
