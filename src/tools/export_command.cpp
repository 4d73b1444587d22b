// nimbrel-tools export: D files as one time-stamped CSV table.
#include "logdata/csv_export.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "tools/tool_program.h"
#include "tools/tools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace nimbrel {

namespace {

const char* const ExportUsage =
    "usage: nimbrel-tools export D-FILE... [--out FILE] [--from TIME] [--to TIME]\n"
    "                            [--settings FILE] [--time iso|local]\n"
    "\n"
    "Writes the samples of the D files (live and download, revised ones too) as one CSV table\n"
    "(comma, header row, CR LF, UTF-8, \".\" as the point) to standard output or to --out FILE,\n"
    "in time order, a sample that two files share written once. Each line is converted as the\n"
    "compilation converts it, with the calibration of NimbrelSettings.txt in the program folder\n"
    "(the default calibration when there is none) or of --settings FILE.\n"
    "\n"
    "Columns: time (ISO 8601 local time with its UTC offset, 2026-12-24T10:47:15+01:00; with\n"
    "--time local the spreadsheet form, local time without offset, 2026-12-24 10:47:15, which\n"
    "LibreOffice and Excel read as a time), humidity_pct (as the main window\n"
    "shows it), soil_pct, light_pct, water_pct, temperature_c, temperature_f, pressure_mb,\n"
    "wind_kph, wind_mph, wind_direction_deg, beaufort, chill_c, chill_f, rain_flag (1 when the\n"
    "unit's flag bits are set), source (the D file's name).\n"
    "\n"
    "Times: a live D line has the date of the file's first line and its own time of day; a\n"
    "download's newest record was taken one sample interval before the time in its file name,\n"
    "each older one an interval earlier. --from and --to (both inclusive) take a date\n"
    "(2003-07-05: the whole day) or a time (2003-07-05T14:30[:59], local unless it ends in Z or\n"
    "an offset such as +02:00); --from after --to is refused.\n"
    "\n"
    "Relative paths are taken from the folder the command is started in. An --out FILE that\n"
    "is one of the D files or the settings file (however it is spelled) is refused before\n"
    "anything is written.\n"
    "\n"
    "A file or line that cannot be read is named on standard error and skipped; the exit status\n"
    "is then 2, or 1 when nothing could be read.\n";

int usageError(const std::string& text) {
    std::fprintf(stderr, "nimbrel-tools export: %s\n", text.c_str());
    return 2;
}

}  // namespace

int runExportTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(ExportUsage, stdout);
        return 0;
    }
    std::vector<std::string> files;
    std::string outPath, settingsPath, fromText, toText, timeText;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string* into = a == "--out"        ? &outPath
                            : a == "--settings" ? &settingsPath
                            : a == "--from"     ? &fromText
                            : a == "--to"       ? &toText
                            : a == "--time"     ? &timeText
                                                : nullptr;
        if (into) {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usageError(a + " needs a value");
            *into = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usageError("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return usageError("no D file given");
    if (!timeText.empty() && timeText != "iso" && timeText != "local")
        return usageError("--time takes iso or local, not " + timeText);

    LocalZone zone;
    ExportRange range;
    if (!fromText.empty() && !(range.from = parseIsoTime(fromText, false, zone)))
        return usageError("--from " + fromText + " is not an ISO 8601 date or time");
    if (!toText.empty() && !(range.to = parseIsoTime(toText, true, zone)))
        return usageError("--to " + toText + " is not an ISO 8601 date or time");
    if (range.from && range.to && *range.from > *range.to)
        return usageError("--from " + fromText + " is after --to " + toText);
    if (!outPath.empty()) {
        for (const std::string& f : files)
            if (sameFile(f, outPath))
                return usageError("--out " + fullPathOf(outPath) + " is the D file " +
                                  fullPathOf(f) + " itself; nothing was written");
        if (!settingsPath.empty() && sameFile(settingsPath, outPath))
            return usageError("--out " + fullPathOf(outPath) +
                              " is the settings file itself; nothing was written");
    }

    ToolProgram tool(binding, settingsPath.empty() ? SettingsFileName : settingsPath);
    if (tool.settingsUnreadable("nimbrel-tools export")) return 1;
    if (!settingsPath.empty() && !tool.settingsRead) {
        std::fprintf(stderr, "nimbrel-tools export: the settings file %s cannot be read\n",
                     fullPathOf(settingsPath).c_str());
        return 1;
    }

    FileTable outTable;
    std::optional<TextOutput> out;
    ExportCounts counts;
    try {
        if (!outPath.empty()) out.emplace(outTable, outPath, TextOutput::Mode::Atomic);
        ExportJob job{files, range, tool.program.calibration, tool.program.station, {}, {}};
        if (timeText == "local") job.timeForm = ExportTimeForm::Spreadsheet;
        job.write = [&](std::string_view text) {
            if (out) {
                out->write(text);
            } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
                throw failureFromErrno(errno, "standard output");
            }
        };
        job.problem = [](const std::string& text) {
            std::fprintf(stderr, "nimbrel-tools export: %s\n", text.c_str());
        };
        counts = exportCsv(job);
        if (out) {
            out->commit(false);
        } else if (std::fflush(stdout) != 0) {
            throw failureFromErrno(errno, "standard output");
        }
    } catch (const Failure& f) {
        if (!f.hint().empty())
            std::fprintf(stderr, "nimbrel-tools export: %s\n", failureLine(f).c_str());
        else
            std::fprintf(stderr, "nimbrel-tools export: %s: %s (error %d)\n",
                         outPath.empty() ? "standard output" : fullPathOf(outPath).c_str(),
                         f.description().c_str(), f.number());
        return 1;
    }
    if (counts.problems == 0) return 0;
    return counts.samplesRead == 0 ? 1 : 2;
}

}  // namespace nimbrel
