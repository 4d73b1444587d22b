#include "shell/tools.h"

#include <cstdio>

namespace nimbrel {

int runCompileTool(const std::vector<std::string>&, const DeviceBinding&) {
    std::fputs("compile: not built yet\n", stderr);
    return 1;
}

int runDownloadTool(const std::vector<std::string>&, const DeviceBinding&) {
    std::fputs("download: not built yet\n", stderr);
    return 1;
}

}  // namespace nimbrel
