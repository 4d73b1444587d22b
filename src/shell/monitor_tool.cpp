#include "shell/tools.h"

#include <cstdio>

namespace nimbrel {

int runMonitorTool(const std::vector<std::string>&, const DeviceBinding&) {
    std::fputs("monitor: not built yet\n", stderr);
    return 1;
}

}  // namespace nimbrel
