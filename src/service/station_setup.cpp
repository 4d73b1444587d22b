#include "service/station_setup.h"

#include "service/archive.h"

#include "service/station_file.h"
#include "station/poller.h"

#include <algorithm>
#include <filesystem>

namespace nimbrel {

std::vector<std::string> withoutStationOptions(const std::vector<std::string>& args) {
    Station probe;
    return probe.takeOptions(args);
}

std::vector<std::string> stationPathsFrom(const std::vector<std::string>& args,
                                          const std::string& folder) {
    std::vector<std::string> userPaths;
    for (const auto& s : makeStationServices())
        for (const StationOption& o : s->options().options())
            if (o.userPath && o.flag) userPaths.push_back(o.flag);
    std::vector<std::string> out = args;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (std::find(userPaths.begin(), userPaths.end(), out[i]) == userPaths.end()) continue;
        std::string& value = out[i + 1];
        // --archive alone (no value follows) is the archive in the program folder.
        if (value.empty() || value[0] == '-' || value[0] == '/') continue;
        if (out[i] == "--archive" && isPostgresArchive(value)) continue;  // a database
        value = (std::filesystem::path(folder) / value).lexically_normal().string();
        ++i;
    }
    return out;
}

std::string configureStation(Station& station, const std::string& path,
                             const std::vector<std::string>& args) {
    std::string problem;
    try {
        station.readFile(path);
        station.takeOptions(args);
        station.check();
        return {};
    } catch (const StationFileError& e) {
        problem = e.what();
    } catch (const UsageError& e) {
        problem = path + ": " + e.what();
    }
    station.clear();
    station.takeOptions(args);
    station.check();
    return problem + "\nThe station's services of that file are off until it is mended.";
}

std::string startStation(Station& station, Poller& poller, const Clock& clock, std::FILE* err,
                         const std::string& folder) {
    std::string error;
    const bool all = station.start(clock, err, folder, error);
    station.attach(poller);
    return all ? std::string() : error;
}

}  // namespace nimbrel
