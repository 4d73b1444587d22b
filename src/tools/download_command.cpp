// nimbrel-tools download: the EEPROM download of the download window, without a window.
#include "logdata/download.h"
#include "platform/serial_control.h"
#include "tools/tool_program.h"
#include "tools/tools.h"
#include "unitsim/sim_serial_control.h"

#include <cstdio>
#include <memory>
#include <string>

namespace nimbrel {

namespace {

const char* const DownloadUsage =
    "usage: nimbrel-tools download [--port 1|2] [device binding options]\n"
    "\n"
    "Downloads the unit's EEPROM log as the download window does, leaving store.txt,\n"
    "store1.txt, store2.txt and the NimbrelED and NimbrelEP files in the program folder, and\n"
    "prints the ED and EP names. --port chooses COM1 or COM2 (default: the port of\n"
    "NimbrelSettings.txt, COM2 when there is none). Each failure prints its message on\n"
    "standard error and exits with status 1.\n";

}  // namespace

int runDownloadTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(DownloadUsage, stdout);
        std::fputs(DeviceBindingHelp, stdout);
        return 0;
    }
    int port = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size() &&
            (args[i + 1] == "1" || args[i + 1] == "2")) {
            port = args[++i] == "1" ? 1 : 2;
        } else {
            std::fprintf(stderr, "download: unknown option %s\n%s", args[i].c_str(), DownloadUsage);
            return 2;
        }
    }
    auto app = ensureApplication();
    ToolProgram tool(binding);
    Program& p = tool.program;
    if (port) {
        p.link.choosePort(port);
    }
    std::unique_ptr<SerialControl> serial = makeBoundSerialControl(binding);
    QuietDownloadWindow window;
    DownloadContext c{p.station,  p.calibration, p.files, p.openFiles, p.messages,     p.link,
                      tool.clock, tool.dialogs,  *serial, window,      p.reportFailure};
    DownloadResult r = runDownload(c);
    serial.reset();
    if (!r.ok()) return 1;
    std::printf("%s\n%s\n", p.files.DFileName.c_str(), p.files.PFileName.c_str());
    return 0;
}
}  // namespace nimbrel
