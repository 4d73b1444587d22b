#include "platform/device_binding.h"

#include "platform/program_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace nimbrel {

const char* const NimbrelVersion = NIMBREL_VERSION;

const char* const DeviceBindingHelp =
    "  --com1 PATH     serial device that stands for COM1 (default /dev/ttyS0): the one used\n"
    "                  when the settings file selects COM1 (3F8h)\n"
    "  --com2 PATH     serial device that stands for COM2 (default /dev/ttyS1): the one used\n"
    "                  when the settings file selects COM2 (2F8h), as it does when there is\n"
    "                  none\n"
    "  --simulate      put both ports on the built-in simulated unit\n"
    "  --folder DIR    work in DIR instead of the program folder (the executable's folder,\n"
    "                  or ~/Nimbrel when installed)\n"
    "  --help          show this help\n"
    "  --version       print the version\n";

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
    std::string executable;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        executable = buf;
    } else if (argv0) {
        std::error_code ec;
        executable = fs::absolute(argv0, ec).string();
    }
    const ProgramFolder folder = chooseProgramFolder(binding.folder, executable, homeFolder());
    if (!folder.path.empty()) {
        if (auto error = prepareProgramFolder(folder)) return error;
        if (chdir(folder.path.c_str()) != 0)
            return "cannot work in the folder " + folder.path + ": " + std::strerror(errno);
    }
    removeLeftoverPartialFiles();
    return std::nullopt;
}

bool printVersionIfAsked(int argc, char** argv, const char* program) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, NimbrelVersion);
            return true;
        }
    }
    return false;
}

}  // namespace nimbrel
