#include "platform/device_binding.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace nimbrel {

const char* const DeviceBindingHelp =
    "  --com1 PATH     serial device that stands for COM1 (default /dev/ttyS0)\n"
    "  --com2 PATH     serial device that stands for COM2 (default /dev/ttyS1)\n"
    "  --simulate      put both ports on the built-in simulated unit\n"
    "  --folder DIR    work in DIR instead of the program's own folder\n"
    "  --help          show this help\n";

std::optional<std::string> parseDeviceBinding(const std::vector<std::string>& args,
                                              DeviceBinding& binding,
                                              std::vector<std::string>& rest) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) -> std::optional<std::string> {
            if (i + 1 >= args.size() || args[i + 1].empty()) return a + " needs a value";
            into = args[++i];
            return std::nullopt;
        };
        if (a == "--com1") {
            if (auto e = value(binding.com1)) return e;
        } else if (a == "--com2") {
            if (auto e = value(binding.com2)) return e;
        } else if (a == "--folder") {
            if (auto e = value(binding.folder)) return e;
        } else if (a == "--simulate") {
            binding.simulate = true;
        } else if (a == "--help" || a == "-h") {
            binding.help = true;
        } else {
            rest.push_back(a);
        }
    }
    return std::nullopt;
}

std::optional<std::string> enterProgramFolder(const DeviceBinding& binding, const char* argv0) {
    namespace fs = std::filesystem;
    fs::path folder;
    if (!binding.folder.empty()) {
        folder = binding.folder;
    } else {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = 0;
            folder = fs::path(buf).parent_path();
        } else if (argv0) {
            folder = fs::absolute(argv0).parent_path();
        }
    }
    if (folder.empty()) return std::nullopt;
    if (chdir(folder.c_str()) != 0)
        return "cannot work in the folder " + folder.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace nimbrel
