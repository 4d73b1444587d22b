// Reassembling the log of a 9-chip unit: "store.txt" cut into records, split at the log
// position, and written as store1.txt, store2.txt and the download D file.
#include "logdata/reassembly.h"
#include "platform/files.h"
#include "unitsim/simulated_unit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {
using Clock = std::chrono::steady_clock;
double msOf(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
}  // namespace

int main() {
    using namespace nimbrel;
    unitsim::SimulatedUnit unit({.seed = 9, .chips = 9, .position = 123460, .rate = 4});
    std::string store;
    const auto& image = unit.eeprom();
    for (size_t b = 0; b < image.size(); b += 256) {
        store.append(reinterpret_cast<const char*>(image.data() + b), 256);
        store += "\r\n\r\n";
    }
    auto dir = std::filesystem::temp_directory_path() / "nimbrel-reassembly-bench";
    std::filesystem::create_directories(dir);
    FileTable files;

    double memoryBest = 1e9, filesBest = 1e9;
    long records = 0;
    for (int run = 0; run < 20; ++run) {
        auto t0 = Clock::now();
        ReassembledLog log = reassembleLog(store, unit.options().position, [](std::uint64_t) {});
        auto t1 = Clock::now();
        {
            TextOutput s1(files, (dir / Store1FileName).string());
            s1.write(log.store1);
            s1.commit();
            TextOutput s2(files, (dir / Store2FileName).string());
            s2.write(log.store2);
            s2.commit();
            TextOutput d(files, (dir / "NimbrelED 03Jul05 14-30-59.txt").string());
            d.write(downloadDHeader(9, 4));
            d.write(log.store2);
            d.write(log.store1);
            d.commit();
        }
        auto t2 = Clock::now();
        records = log.records;
        memoryBest = std::min(memoryBest, msOf(t0, t1));
        filesBest = std::min(filesBest, msOf(t0, t2));
    }
    std::printf("9-chip log: %zu bytes of store.txt, %ld records\n", store.size(), records);
    std::printf("reassembly in memory: %.2f ms (best of 20)\n", memoryBest);
    std::printf("reassembly with store1.txt, store2.txt and the D file written: %.2f ms\n",
                filesBest);
    std::filesystem::remove_all(dir);
    return 0;
}
