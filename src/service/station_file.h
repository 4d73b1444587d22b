#pragma once
// NimbrelStation.conf, the station's own file in the program folder: the options of the
// services as plain `key = value` lines under `[section]` headers, `#` starting a comment.
// Secrets never stand in it: a password comes from the environment or from a file it names
// (readable by its owner only).
#include "service/station_service.h"

#include <string>
#include <vector>

namespace nimbrel {

inline constexpr const char* StationFileName = "NimbrelStation.conf";
// The section of the hub (nimbrel-tools hub), which a station's own services leave alone.
inline constexpr const char* HubSection = "hub";

struct StationFileEntry {
    std::string section;
    std::string key;
    std::string value;
    int line = 0;
};

// A station file that cannot be read or taken: the message names the file, and where it is one
// line's fault, the line and the key.
class StationFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The entries of the file at `path`, in their order; none when there is no file. A byte-order
// mark before the first line is skipped. Throws StationFileError for a file that is no plain
// readable file, a line that is neither a header, a `key = value` line, a comment nor blank, or
// a key that a section gives twice (both lines named).
std::vector<StationFileEntry> readStationFile(const std::string& path);

// Hands each entry to the service of its section. Throws StationFileError naming the file, the
// line and the key for an unknown section or a key its service refuses.
void applyStationFile(const std::string& path, const std::vector<StationFileEntry>& entries,
                      const std::vector<std::unique_ptr<StationService>>& services);

// A secret kept in a file the station file names: its first line, when the file is a plain file
// that only its owner may read or write; else throws UsageError naming the file.
std::string readSecretFile(const std::string& path);

}  // namespace nimbrel
