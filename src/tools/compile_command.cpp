// nimbrel-tools compile: a D file compiled into its P file as the download window compiles it.
#include "logdata/compile.h"
#include "logdata/data_files.h"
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
    "revised name beside D-FILE (NimbrelLD x.txt gives NimbrelLP R x.txt). Relative paths are\n"
    "taken from the program folder. Prints the P file's path; a failure prints its number and\n"
    "description on standard error and exits with status 1.\n";

}  // namespace

int runCompileTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(CompileUsage, stdout);
        return 0;
    }
    if (args.empty() || args.size() > 2 || args[0].empty() || args[0][0] == '-') {
        std::fputs(CompileUsage, stderr);
        return 2;
    }
    ToolProgram tool(binding);
    Program& p = tool.program;
    p.files.ViewPath = args[0];
    p.files.PFileName = args.size() == 2 ? args[1] : revisedBeside(args[0]);
    p.files.FileGraphMode = 0;
    SilentProgress progress;
    CompileContext c{.station = p.station,
                     .calibration = p.calibration,
                     .files = p.files,
                     .openFiles = p.openFiles,
                     .progress = progress,
                     .reportFailure = p.failureRoute(),
                     .messages = &p.messages};
    if (!CompileIt(c)) return 1;
    std::printf("%s\n", p.files.PFileName.c_str());
    return 0;
}

}  // namespace nimbrel
