#pragma once
// The build folder of a benchmark program (bench/'s parent), where the programs it runs are.
#include <climits>
#include <filesystem>
#include <unistd.h>

namespace bench {

inline std::filesystem::path buildDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path().parent_path();
}

}  // namespace bench
