#include "tools/tool_program.h"

#include "logdata/data_files.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "program/settings_file.h"
#include "station/unit_link.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

namespace nimbrel {

ToolProgram::ToolProgram(const DeviceBinding& binding, const std::string& settingsPath,
                         PortIo* livePort)
    : program(Platform{livePort ? *livePort : port, clock, dialogs, editor, binding}) {
    program.files.MonthNames = standardMonthNames();
    program.failures = this;
    // The calibration and port of the settings file, when there is one.
    std::unique_ptr<TextInput> in;
    try {
        in = std::make_unique<TextInput>(program.openFiles, settingsPath);
    } catch (const Failure& f) {
        // No settings file means the defaults; one that is there and cannot be read (a FIFO,
        // a folder, a protected file) ends the tool.
        if (f.number() != ErrFileNotFound && f.number() != ErrPathNotFound) settingsFailure = f;
    }
    try {
        if (in) {
            readSettings(program, *in);
            settingsRead = true;
        }
    } catch (const Failure&) {
        // A settings file that ends early: what was read, the rest as defaults.
    }
    in.reset();
    program.openFiles.closeAll();
    program.station.TempShift = 0;
    // A port line that names neither port means the default port, COM 2.
    program.link.setPortBase(program.link.PortBase == Com1Base ? Com1Base : Com2Base);
}

void ToolProgram::reportFailure(const Failure& f) {
    const std::string& detail = program.messages.MessageDetail;
    if (!f.hint().empty() || !f.path().empty()) {
        std::fprintf(stderr, "%s\n", failureLine(f).c_str());
    } else {
        std::fprintf(stderr, "error %d: %s%s%s\n", f.number(), f.description().c_str(),
                     detail.empty() ? "" : ": ", fullPathOf(detail).c_str());
    }
    program.messages.MessageDetail.clear();
    program.openFiles.closeAll();
}

bool ToolProgram::settingsUnreadable(const char* command) const {
    if (!settingsFailure) return false;
    std::fprintf(stderr, "%s: the settings file cannot be read: %s\n", command,
                 failureLine(*settingsFailure).c_str());
    return true;
}

const char* const DeviceOptionHelp =
    "  --device PATH   poll the serial device PATH, whichever COM port the settings file\n"
    "                  selects (it then stands for both COM1 and COM2)\n";

std::optional<std::string> takeDeviceOption(std::vector<std::string>& args,
                                            DeviceBinding& binding) {
    std::vector<std::string> rest;
    std::string device;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--device") {
            rest.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-')
            return "--device needs a device path";
        if (!device.empty()) return "--device is given twice";
        device = args[++i];
    }
    if (!device.empty()) {
        if (binding.simulate) return "--device and --simulate cannot be used together";
        binding.com1 = device;
        binding.com2 = device;
    }
    args = std::move(rest);
    return std::nullopt;
}

std::string fullPathOf(const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    std::error_code ec;
    const auto p = std::filesystem::absolute(name, ec);
    return ec ? name : p.lexically_normal().string();
}

std::string failureLine(const Failure& f) {
    const std::string path = fullPathOf(f.path());
    if (!f.hint().empty()) {
        // The hint names the file as the program named it; the line names it in full.
        std::string hint = f.hint();
        if (!f.path().empty() && hint.rfind(f.path(), 0) == 0)
            hint = path + hint.substr(f.path().size());
        return hint + " (error " + std::to_string(f.number()) + ")";
    }
    if (path.empty()) return "error " + std::to_string(f.number()) + ": " + f.description();
    return path + ": " + f.description() + " (error " + std::to_string(f.number()) + ")";
}

std::string revisedBeside(const std::string& dPath) {
    auto slash = dPath.rfind('/');
    if (slash == std::string::npos) return revisedPFileName(dPath);
    return dPath.substr(0, slash + 1) + revisedPFileName(dPath.substr(slash + 1));
}

std::unique_ptr<QCoreApplication> ensureApplication() {
    if (QCoreApplication::instance()) return nullptr;
    static int argc = 1;
    static char name[] = "nimbrel-tools";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace nimbrel
