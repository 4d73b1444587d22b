// The files the ratio figures read (bench/ratios.py makes them once):
//   bench_files live PATH LINES   a live D file of LINES lines
//   bench_files year DIR          a year (2005) of daily one-minute D files in DIR and their
//                                 archive DIR/year.sqlite (525,600 rows, TZ=Europe/Berlin)
#include "bench/live_d_file.h"
#include "platform/device_binding.h"
#include "tools/tools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "live")) {
        bench::writeLiveDFile(argv[2], std::atol(argv[3]));
        return 0;
    }
    if (argc == 3 && !std::strcmp(argv[1], "year")) {
        setenv("TZ", "Europe/Berlin", 1);
        const std::filesystem::path dir = argv[2];
        std::filesystem::create_directories(dir);
        std::vector<std::string> args = {"import"};
        for (const std::string& f : bench::writeYearOfDays(dir))
            args.push_back(f);
        args.insert(args.end(), {"--archive", (dir / "year.sqlite").string()});
        return nimbrel::runArchiveTool(args, nimbrel::DeviceBinding{});
    }
    std::fputs("usage: bench_files live PATH LINES | bench_files year DIR\n", stderr);
    return 2;
}
