#pragma once
// The station of the desktop program and of `nimbrel-tools record`: NimbrelStation.conf in the
// program folder, then the command line, which wins.
#include "service/station.h"

#include <string>
#include <vector>

namespace nimbrel {

class Poller;

// The station's options in `args` taken out: the rest, in order. Throws UsageError naming a
// misused option (the command line is checked before anything else happens).
std::vector<std::string> withoutStationOptions(const std::vector<std::string>& args);

// `args` with the files the station's options name (--archive PATH, --mqtt-cafile FILE) taken
// from `folder`, the folder the command was started in, when they are relative: the program
// works in its program folder, but a path on the command line is the user's. (The paths in the
// station file are the program folder's, and stay as they are.)
std::vector<std::string> stationPathsFrom(const std::vector<std::string>& args,
                                          const std::string& folder);

// Configures `station` from the station file at `path` and the options in `args`. A file that
// cannot be taken (or that the command line contradicts) is no reason not to start: the station
// then runs on the command line's options alone and the message naming the file, the line and
// the key is returned. Throws UsageError when the command line alone makes no sense.
std::string configureStation(Station& station, const std::string& path,
                             const std::vector<std::string>& args);

// Starts the station's services and adds their listeners to `poller`; returns the message of a
// service that could not start (the others run), empty when all did.
std::string startStation(Station& station, Poller& poller, const Clock& clock, std::FILE* err,
                         const std::string& folder);

}  // namespace nimbrel
