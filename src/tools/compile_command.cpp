// nimbrel-tools compile: a D file compiled into its P file as the download window compiles it.
#include "logdata/compile.h"
#include "logdata/data_files.h"
#include "platform/files.h"
#include "tools/tool_program.h"
#include "tools/tools.h"

#include <cstdio>
#include <string>

namespace nimbrel {

namespace {

const char* const CompileUsage =
    "usage: nimbrel-tools compile D-FILE [P-FILE]\n"
    "\n"
    "Compiles the D file into its P file with the calibration of NimbrelSettings.txt in the\n"
    "program folder (the default calibration when there is none). P-FILE defaults to the\n"
    "revised name beside D-FILE (NimbrelLD x.txt gives NimbrelLP R x.txt); without P-FILE the\n"
    "D file's name must begin with NimbrelLD or NimbrelED. Relative paths are taken from the\n"
    "folder the command is started in. Prints the P file's path; a failure prints its reason\n"
    "on standard error and exits with status 1. A P-FILE that is the D file or the settings\n"
    "file (however it is spelled) is refused before anything is written, as is any other\n"
    "misuse: status 2.\n";

}  // namespace

int runCompileTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(CompileUsage, stdout);
        return 0;
    }
    if (args.empty() || args.size() > 2 || args[0].empty() || args[0][0] == '-' ||
        (args.size() == 2 && (args[1].empty() || args[1][0] == '-'))) {
        const std::string bad = args.empty() ? "" : args.back();
        if (!bad.empty() && bad[0] == '-')
            std::fprintf(stderr, "compile: unknown option %s\n", bad.c_str());
        else
            std::fprintf(stderr, "compile: needs D-FILE and at most one P-FILE\n");
        return 2;
    }
    const std::string& dPath = args[0];
    const std::string dName =
        dPath.substr(dPath.rfind('/') == std::string::npos ? 0 : dPath.rfind('/') + 1);
    if (args.size() == 1 && dName.rfind("NimbrelLD ", 0) != 0 &&
        dName.rfind("NimbrelED ", 0) != 0) {
        std::fprintf(stderr,
                     "compile: %s is not named as a D file (NimbrelLD ... or NimbrelED ...): "
                     "give its P file's name as P-FILE\n",
                     fullPathOf(dPath).c_str());
        return 2;
    }
    const std::string pPath = args.size() == 2 ? args[1] : revisedBeside(dPath);
    if (sameFile(dPath, pPath)) {
        std::fprintf(stderr, "compile: the P file %s is the D file itself; nothing was written\n",
                     fullPathOf(pPath).c_str());
        return 2;
    }
    if (sameFile(SettingsFileName, pPath)) {
        std::fprintf(stderr,
                     "compile: the P file %s is the settings file itself; nothing was written\n",
                     fullPathOf(pPath).c_str());
        return 2;
    }
    ToolProgram tool(binding);
    if (tool.settingsUnreadable("compile")) return 1;
    Program& p = tool.program;
    p.files.ViewPath = dPath;
    p.files.PFileName = pPath;
    p.files.FileGraphMode = 0;
    SilentProgress progress;
    CompileContext c{.station = p.station,
                     .calibration = p.calibration,
                     .files = p.files,
                     .openFiles = p.openFiles,
                     .progress = progress,
                     .reportFailure = p.failureRoute(),
                     .revisedName = {},
                     .messages = &p.messages};
    if (!CompileIt(c)) return 1;
    std::printf("%s\n", p.files.PFileName.c_str());
    return 0;
}

}  // namespace nimbrel
