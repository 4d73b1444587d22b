#pragma once
// Which devices stand for COM1 and COM2, and the program's folder. These options configure the
// platform layer only; the program's own configuration is its settings file.
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

struct DeviceBinding {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
    bool simulate = false;  // both ports on the built-in simulated unit
    std::string folder;     // empty: the program folder by the rule of program_folder.h
    bool help = false;

    // The device bound to a COM number (1 or 2).
    const std::string& device(int comPort) const { return comPort == 1 ? com1 : com2; }
};

// Parses --com1 PATH, --com2 PATH, --simulate, --folder DIR and --help out of `args`.
// Options it does not know are left in `rest` (for the tools' own options); returns an error
// text for a malformed option.
std::optional<std::string> parseDeviceBinding(const std::vector<std::string>& args,
                                              DeviceBinding& binding,
                                              std::vector<std::string>& rest);

extern const char* const DeviceBindingHelp;

// Makes the program's folder the current folder: `folder`, or else the folder that
// chooseProgramFolder (program_folder.h) gives for this executable, made when it is missing.
// Returns an error text when it cannot.
std::optional<std::string> enterProgramFolder(const DeviceBinding& binding, const char* argv0);

// The project's version, from the top-level CMakeLists.txt.
extern const char* const NimbrelVersion;

// When the command line holds --version: prints "PROGRAM VERSION" and returns true.
bool printVersionIfAsked(int argc, char** argv, const char* program);

}  // namespace nimbrel
