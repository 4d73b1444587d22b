// nimbrel-tools: the program's logic without a window, on the same code as the windows.
#include "platform/device_binding.h"
#include "service/archive.h"
#include "service/station_setup.h"
#include "tools/tools.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {
const char* const Usage =
    "usage: nimbrel-tools COMMAND [options] [device binding options]\n"
    "\n"
    "commands:\n"
    "  monitor [--count N] [--no-average]  poll the unit and print one line per poll\n"
    "  compile D-FILE [P-FILE]             compile a D file into its P file\n"
    "  download [--port 1|2]               download the unit's EEPROM log\n"
    "  record [--daily] [--rate ENTRY]     record live data into LD and LP files\n"
    "  export D-FILE... [--out FILE]       D files as one time-stamped CSV table\n"
    "  archive import|export|summary|check|rebuild  the station archive (SQLite)\n"
    "  hub --mqtt HOST --archive URL        many stations' records into one archive\n"
    "\n"
    "device binding options:\n";
}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    if (printVersionIfAsked(argc, argv, "nimbrel-tools")) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    DeviceBinding binding;
    std::vector<std::string> rest;
    if (auto error = parseDeviceBinding(args, binding, rest)) {
        std::fprintf(stderr, "nimbrel-tools: %s\n", error->c_str());
        return 2;
    }
    if (rest.empty()) {
        std::fputs(Usage, binding.help ? stdout : stderr);
        std::fputs(DeviceBindingHelp, binding.help ? stdout : stderr);
        return binding.help ? 0 : 2;
    }
    std::error_code ec;
    const auto startFolder = std::filesystem::current_path(ec);
    if (auto error = enterProgramFolder(binding, argv[0])) {
        std::fprintf(stderr, "nimbrel-tools: %s\n", error->c_str());
        return 1;
    }
    // File arguments are the user's, relative to the folder the tool was started in; the tool
    // works in the program folder, where the settings file and the download's files lie.
    const bool takesFiles =
        rest.front() == "compile" || rest.front() == "export" || rest.front() == "archive";
    if (rest.front() == "record" && !ec) rest = stationPathsFrom(rest, startFolder.string());
    if (takesFiles && !ec && !std::filesystem::equivalent(startFolder, ".", ec)) {
        for (size_t i = rest.front() == "archive" ? 2 : 1; i < rest.size(); ++i) {
            if (rest[i] == "--from" || rest[i] == "--to" || rest[i] == "--time" ||
                rest[i] == "--station") {
                ++i;  // a time or its form, or a station's name
                continue;
            }
            if (rest[i] == "--archive" && i + 1 < rest.size() && isPostgresArchive(rest[i + 1])) {
                ++i;  // a database, not a file
                continue;
            }
            if (!rest[i].empty() && rest[i][0] != '-' &&
                std::filesystem::path(rest[i]).is_relative())
                rest[i] = (startFolder / rest[i]).lexically_normal().string();
        }
    }
    std::string command = rest.front();
    rest.erase(rest.begin());
    if (command == "monitor") return runMonitorTool(rest, binding);
    if (command == "compile") return runCompileTool(rest, binding);
    if (command == "download") return runDownloadTool(rest, binding);
    if (command == "record") return runRecordTool(rest, binding);
    if (command == "export") return runExportTool(rest, binding);
    if (command == "archive") return runArchiveTool(rest, binding);
    if (command == "hub") return runHubTool(rest, binding);
    std::fprintf(stderr, "nimbrel-tools: unknown command %s (nimbrel-tools --help lists them)\n",
                 command.c_str());
    return 2;
}
