// nimbrel-tools archive records and archive report: the archive's records, and its monthly and
// yearly climatological summaries.
#include "logdata/export_time.h"
#include "service/archive_records.h"
#include "service/climate_report.h"
#include "tools/archive_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

namespace nimbrel::archive_command {

namespace {

int print(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return archiveError("standard output: " + std::string(std::strerror(errno)));
    return 0;
}

}  // namespace

int runArchiveReport(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    std::string archivePath = ArchiveFileName, month, year;
    bool csv = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* into = arg == "--archive"                        ? &archivePath
                            : arg == "--month" && command == "report" ? &month
                            : arg == "--year" && command == "report"  ? &year
                                                                      : nullptr;
        if (into) {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usageError(arg + " needs a value");
            *into = args[++i];
        } else if (arg == "--csv" && command == "records") {
            csv = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg + " of archive " + command);
        } else {
            return usageError("archive " + command + " takes no file (" + arg + ")");
        }
    }
    std::optional<std::pair<int, int>> period;
    if (command == "report") {
        if (month.empty() == year.empty())
            return usageError("archive report needs one of --month YYYY-MM and --year YYYY");
        const std::string& text = month.empty() ? year : month;
        period = parseReportPeriod(text);
        if (!period || (period->second == 0) != month.empty())
            return usageError(month.empty() ? "--year " + year + " is not a year YYYY"
                                            : "--month " + month + " is not a month YYYY-MM");
    }
    try {
        Archive archive(archivePath, Archive::Mode::Read);
        if (command == "records") {
            const ArchiveRecords records =
                archiveRecords(archive, static_cast<std::int64_t>(std::time(nullptr)));
            LocalZone zone;
            return print(csv ? recordsCsv(records, zone) : recordsTable(records, zone));
        }
        const std::optional<std::string> text =
            period->second == 0 ? yearReport(archive, period->first)
                                : monthReport(archive, period->first, period->second);
        if (!text)
            return archiveError(archivePath + ": no rows in " + (month.empty() ? year : month));
        return print(*text);
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    }
}

}  // namespace nimbrel::archive_command
