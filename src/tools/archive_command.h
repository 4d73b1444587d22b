#pragma once
// What the archive command's parts share: its arguments and its one-line failures.
#include "platform/device_binding.h"
#include "service/archive.h"

#include <string>
#include <vector>

namespace nimbrel::archive_command {

struct ArchiveArgs {
    std::vector<std::string> files;
    std::string archive = ArchiveFileName;
    std::string out, settings, from, to;
    std::string station;  // --station NODE: whose rows, in an archive of several
    SummaryPeriod period = SummaryPeriod::Day;
    bool csv = false;
};

// One line, as every command's misuse (status 2); `archive --help` gives the whole usage.
int usageError(const std::string& text);
// One line naming a file that cannot serve (status 1).
int archiveError(const std::string& text);
// The name of `output` when it is one of `inputs` or of the files beside an archive among
// them, however spelled (by device and inode); empty when it is none.
std::string inputThatIs(const std::string& output, const std::vector<std::string>& inputs,
                        const std::string& archive = {});

// Which station of the archive the command reads or writes.
inline ArchiveStation stationOf(const ArchiveArgs& a) {
    return {a.station, {}};
}

int runImport(const ArchiveArgs& a, const DeviceBinding& binding);
// archive records and archive report (args[0] is the command).
int runArchiveReport(const std::vector<std::string>& args);

}  // namespace nimbrel::archive_command
