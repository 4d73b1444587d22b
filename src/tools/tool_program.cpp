#include "tools/tool_program.h"

#include "logdata/data_files.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "program/settings_file.h"
#include "station/unit_link.h"

#include <cstdio>
#include <ctime>

namespace nimbrel {

ToolProgram::ToolProgram(const DeviceBinding& binding, const std::string& settingsPath,
                         PortIo* livePort)
    : program(Platform{livePort ? *livePort : port, clock, dialogs, editor, binding}) {
    program.files.MonthNames = standardMonthNames();
    program.failures = this;
    // The calibration and port of the settings file, when there is one.
    try {
        TextInput in(program.openFiles, settingsPath);
        readSettings(program, in);
        settingsRead = true;
    } catch (const Failure&) {
        // No settings file, or one that ends early: what was read, the rest as defaults.
    }
    program.openFiles.closeAll();
    program.station.TempShift = 0;
    // A port line that names neither port means the default port, COM 2.
    program.link.setPortBase(program.link.PortBase == Com1Base ? Com1Base : Com2Base);
}

void ToolProgram::reportFailure(const Failure& f) {
    const std::string& detail = program.messages.MessageDetail;
    std::fprintf(stderr, "error %d: %s%s%s\n", f.number(), f.description().c_str(),
                 detail.empty() ? "" : ": ", detail.c_str());
    program.messages.MessageDetail.clear();
    program.openFiles.closeAll();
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
