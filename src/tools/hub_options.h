#pragma once
// nimbrel-tools hub's options, declared once: its flags, its keys of [hub] in NimbrelStation.conf
// (either may be spelled as the other), its usage lines and what it cannot run without.
#include "service/hub.h"
#include "service/station_file.h"
#include "service/station_options.h"

#include <string>
#include <vector>

namespace nimbrel {

class HubSettings {
  public:
    HubSettings();
    HubSettings(const HubSettings&) = delete;
    HubSettings& operator=(const HubSettings&) = delete;

    HubOptions hub;
    std::string httpAddress = "127.0.0.1";
    int httpPort = 8090;

    const OptionTable& table() const { return table_; }
    // The text of --help.
    std::string usage() const;
    // The [hub] entries of the station file, then the command line (which wins). Throws
    // UsageError with the one line that names what is wrong.
    void take(const std::vector<StationFileEntry>& entries, const std::vector<std::string>& args);

  private:
    OptionTable table_;
};

}  // namespace nimbrel
