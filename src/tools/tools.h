#pragma once
// The commands of nimbrel-tools. Each takes the arguments after the command name (the device
// binding options already taken out) and returns the exit status.
#include "platform/device_binding.h"

#include <string>
#include <vector>

namespace nimbrel {

int runMonitorTool(const std::vector<std::string>& args, const DeviceBinding& binding);
int runCompileTool(const std::vector<std::string>& args, const DeviceBinding& binding);
int runDownloadTool(const std::vector<std::string>& args, const DeviceBinding& binding);
int runRecordTool(const std::vector<std::string>& args, const DeviceBinding& binding);
int runExportTool(const std::vector<std::string>& args, const DeviceBinding& binding);
int runArchiveTool(const std::vector<std::string>& args, const DeviceBinding& binding);
int runHubTool(const std::vector<std::string>& args, const DeviceBinding& binding);

}  // namespace nimbrel
