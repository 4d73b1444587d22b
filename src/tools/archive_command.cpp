// nimbrel-tools archive: bringing D files into the station archive and asking it.
#include "tools/archive_command.h"
#include "logdata/csv_export.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "service/archive.h"
#include "service/archive_file.h"
#include "service/archive_history.h"
#include "tools/tool_program.h"
#include "tools/tools.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace nimbrel {

namespace archive_command {

int usageError(const std::string& text) {
    std::fprintf(stderr, "nimbrel-tools archive: %s\n", text.c_str());
    return 2;
}

int archiveError(const std::string& text) {
    std::fprintf(stderr, "nimbrel-tools archive: %s\n", text.c_str());
    return 1;
}

std::string inputThatIs(const std::string& output, const std::vector<std::string>& inputs,
                        const std::string& archive) {
    for (const std::string& input : inputs)
        if (sameFile(output, input)) return input;
    if (archive.empty() || isPostgresArchive(archive)) return {};
    // What SQLite keeps beside the archive, and the recorder's hold, are the archive too.
    const std::string target = archiveTarget(archive);
    for (const char* beside : {"-wal", "-shm", "-journal", "-recorder"})
        if (sameFile(output, target + beside)) return target + beside;
    return {};
}

}  // namespace archive_command

using namespace archive_command;

namespace {

const char* const ArchiveUsage =
    "usage: nimbrel-tools archive import D-FILE... [--archive PATH] [--settings FILE]\n"
    "       nimbrel-tools archive export [--from TIME] [--to TIME] [--out FILE] [--archive PATH]\n"
    "       nimbrel-tools archive summary [--day | --month | --year] [--from TIME] [--to TIME]\n"
    "                                     [--csv] [--archive PATH]\n"
    "       nimbrel-tools archive check [--archive PATH]\n"
    "       nimbrel-tools archive rebuild [--archive PATH]\n"
    "       nimbrel-tools archive records [--csv] [--archive PATH]\n"
    "       nimbrel-tools archive report (--month YYYY-MM | --year YYYY) [--archive PATH]\n"
    "\n"
    "The station archive, NimbrelArchive.sqlite in the program folder unless --archive PATH\n"
    "names another (a relative PATH is taken from the folder the command is started in, as\n"
    "every file on the command line): one row per archived interval (the means of its polls)\n"
    "with summaries per local calendar day and reading, kept with the rows.\n"
    "--archive may name a PostgreSQL database instead (postgresql://USER@HOST/DB or\n"
    "\"host=... dbname=...\"; the password from PGPASSFILE, ~/.pgpass or PGPASSWORD, never in\n"
    "the connection string), which holds the rows of many stations: --station NODE names\n"
    "the one to read or write (needed where it holds several, and to import into it); import,\n"
    "export, summary, check and rebuild take it.\n"
    "\n"
    "  import   adds the samples of live and download D files, with the times and values of\n"
    "           the CSV export (one row per sample; the samples of one second of a free-run\n"
    "           file make one row, their mean). A sample the archive holds already (the same\n"
    "           time, or a download's same record) is not added again. Damaged lines are named\n"
    "           on standard error and skipped (exit status 2).\n"
    "  export   the rows as the CSV export writes its table (same columns and time format;\n"
    "           Fahrenheit, mph and Beaufort computed from the stored readings)\n"
    "  summary  one row per period (--day, the default, --month or --year) and reading:\n"
    "           period, reading, min, min_time, max, max_time, mean, count; a table, or CSV\n"
    "           with a header line with --csv. --from and --to select the days.\n"
    "  check    PRAGMA integrity_check (SQLite) and the summaries against a recount of the rows\n"
    "  rebuild  recomputes the summaries from the rows\n"
    "  records  the highest and lowest temperature, chill, humidity, pressure, wind and gust\n"
    "           (and dew point and heat index where the archive stores them) with their times,\n"
    "           for today, yesterday, this month, this year and all time, from the summaries;\n"
    "           a table, or CSV with a header line with --csv\n"
    "  report   the monthly (--month) or yearly (--year) climatological summary: a line a day\n"
    "           or a month with the temperature's mean, high and low, degree days on 18.3 C,\n"
    "           minutes of rain, mean wind, highest gust and dominant direction, then totals\n"
    "\n"
    "TIME as for export: 2003-07-05 (the whole day) or 2003-07-05T14:30[:59], local unless it\n"
    "ends in Z or an offset. A file that cannot serve as the archive is named with what is wrong\n"
    "(exit status 1, the file unchanged); bad options exit with 2, as does an --out FILE that\n"
    "is the archive or an import's --archive PATH that is one of its D files or its settings\n"
    "file (however it is spelled), before anything is written.\n";

const char* const SummaryHeader = "period,reading,min,min_time,max,max_time,mean,count";

// One line, as every command's misuse: `archive --help` gives the whole usage.
// The stored readings as the CSV export's row: Fahrenheit, mph and Beaufort computed.
void appendArchiveCsvRow(std::string& out, const ArchiveRow& r, std::string_view sourceField,
                         LocalZone& zone) {
    appendIsoTime(out, zone.localOfInstant(r.time), r.time);
    const Readings readings = readingsOfArchiveRow(r);
    for (const ReadingColumn& column : ReadingColumns) {
        out.push_back(',');
        appendCsvNumber(out, readings.*column.value);
    }
    out.push_back(',');
    out.append(sourceField);
    out.append("\r\n");
}

bool readRange(const ArchiveArgs& a, LocalZone& zone, ExportRange& range, int& status) {
    if (!a.from.empty() && !(range.from = parseIsoTime(a.from, false, zone))) {
        status = usageError("--from " + a.from + " is not an ISO 8601 date or time");
        return false;
    }
    if (!a.to.empty() && !(range.to = parseIsoTime(a.to, true, zone))) {
        status = usageError("--to " + a.to + " is not an ISO 8601 date or time");
        return false;
    }
    return true;
}

int runExport(const ArchiveArgs& a) {
    LocalZone zone;
    ExportRange range;
    int status = 0;
    if (!readRange(a, zone, range, status)) return status;
    // The table must never take the archive's place (nor that of the files beside it).
    auto outIsTheArchive = [&] {
        const std::string is = inputThatIs(a.out, {a.archive}, a.archive);
        if (is.empty()) return false;
        usageError("--out " + fullPathOf(a.out) + " is the archive " +
                   (is == a.archive ? fullPathOf(a.archive) : "file " + fullPathOf(is)) +
                   " itself; nothing was written");
        return true;
    };
    if (!a.out.empty() && outIsTheArchive()) return 2;
    FileTable outTable;
    std::optional<TextOutput> out;
    try {
        Archive archive(a.archive, Archive::Mode::Read, 2000, stationOf(a));
        if (!a.out.empty() && outIsTheArchive()) return 2;  // a log the opening made
        if (!a.out.empty()) out.emplace(outTable, a.out, TextOutput::Mode::Atomic);
        auto write = [&](std::string_view text) {
            if (out) {
                out->write(text);
            } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
                throw failureFromErrno(errno, "standard output");
            }
        };
        std::string text = std::string(CsvHeader) + "\r\n";
        text.reserve(1 << 20);
        std::string lastSource, sourceField;
        archive.scanRows(range.from.value_or(INT64_MIN), range.to.value_or(INT64_MAX),
                         [&](const ArchiveRow& r) {
                             if (r.source != lastSource || sourceField.empty()) {
                                 lastSource = r.source;
                                 sourceField = csvField(r.source);
                             }
                             appendArchiveCsvRow(text, r, sourceField, zone);
                             if (text.size() >= (1 << 20) - 512) {
                                 write(text);
                                 text.clear();
                             }
                         });
        write(text);
        if (out) {
            out->commit(false);
        } else if (std::fflush(stdout) != 0) {
            throw failureFromErrno(errno, "standard output");
        }
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    } catch (const Failure& f) {
        return archiveError((a.out.empty() ? std::string("standard output") : a.out) + ": " +
                            f.description() + " (error " + std::to_string(f.number()) + ")");
    }
    return 0;
}

std::string numberText(double v) {
    std::string s;
    appendCsvNumber(s, v);
    return s;
}

std::string timeText(std::int64_t instant, LocalZone& zone) {
    std::string s;
    appendIsoTime(s, zone.localOfInstant(instant), instant);
    return s;
}

// A number for the readable table: at most two decimals, no trailing zeros.
std::string shortNumber(double v) {
    if (std::isnan(v)) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

int runSummary(const ArchiveArgs& a) {
    LocalZone zone;
    ExportRange range;
    int status = 0;
    if (!readRange(a, zone, range, status)) return status;
    std::vector<ArchiveSummary> rows;
    try {
        Archive archive(a.archive, Archive::Mode::Read, 2000, stationOf(a));
        rows = archive.summaries(a.period, range.from, range.to);
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    }
    std::string text;
    if (a.csv) {
        text = std::string(SummaryHeader) + "\r\n";
        for (const ArchiveSummary& s : rows) {
            text += s.period + "," + s.reading + "," + numberText(s.min) + "," +
                    timeText(s.min_time, zone) + "," + numberText(s.max) + "," +
                    timeText(s.max_time, zone) + "," + numberText(s.mean) + "," +
                    std::to_string(s.count) + "\r\n";
        }
    } else {
        char line[256];
        std::snprintf(line, sizeof line, "%-10s  %-18s  %9s  %-25s  %9s  %-25s  %9s  %8s\n",
                      "period", "reading", "min", "min_time", "max", "max_time", "mean", "count");
        text = line;
        for (const ArchiveSummary& s : rows) {
            std::snprintf(line, sizeof line, "%-10s  %-18s  %9s  %-25s  %9s  %-25s  %9s  %8lld\n",
                          s.period.c_str(), s.reading.c_str(), shortNumber(s.min).c_str(),
                          timeText(s.min_time, zone).c_str(), shortNumber(s.max).c_str(),
                          timeText(s.max_time, zone).c_str(), shortNumber(s.mean).c_str(),
                          static_cast<long long>(s.count));
            text += line;
        }
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return archiveError("standard output: " + std::string(std::strerror(errno)));
    return 0;
}

int runCheck(const ArchiveArgs& a) {
    try {
        Archive archive(a.archive, Archive::Mode::Read, 2000, stationOf(a));
        const ArchiveCheck c = archive.check();
        std::printf("%s: integrity %s\n", a.archive.c_str(), c.integrity.c_str());
        for (const std::string& d : c.differences)
            std::printf("%s: %s\n", a.archive.c_str(), d.c_str());
        if (c.differences.empty())
            std::printf("%s: %lld rows, the summaries agree with a recount\n", a.archive.c_str(),
                        static_cast<long long>(archive.rowCount()));
        return c.ok() ? 0 : 1;
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    }
}

int runRebuild(const ArchiveArgs& a) {
    std::error_code ec;
    if (!isPostgresArchive(a.archive) && !std::filesystem::exists(a.archive, ec))
        return archiveError(a.archive + ": no archive (the file does not exist)");
    try {
        Archive archive(a.archive, Archive::Mode::Write, 2000, stationOf(a));
        archive.rebuildSummaries();
        std::printf("%s: the summaries of %lld rows rebuilt\n", a.archive.c_str(),
                    static_cast<long long>(archive.rowCount()));
        return 0;
    } catch (const ArchiveError& e) {
        return archiveError(e.what());
    }
}

}  // namespace

int runArchiveTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help || args.empty()) {
        std::fputs(ArchiveUsage, binding.help ? stdout : stderr);
        return binding.help ? 0 : 2;
    }
    const std::string& command = args[0];
    if (command == "records" || command == "report") return runArchiveReport(args);
    const bool known = command == "import" || command == "export" || command == "summary" ||
                       command == "check" || command == "rebuild";
    if (!known) return usageError("unknown archive command " + command);
    ArchiveArgs a;
    int periods = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* into =
            arg == "--archive"                                                 ? &a.archive
            : arg == "--station"                                               ? &a.station
            : arg == "--out" && command == "export"                            ? &a.out
            : arg == "--settings" && command == "import"                       ? &a.settings
            : arg == "--from" && (command == "export" || command == "summary") ? &a.from
            : arg == "--to" && (command == "export" || command == "summary")   ? &a.to
                                                                               : nullptr;
        if (into) {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usageError(arg + " needs a value");
            *into = args[++i];
        } else if (command == "summary" &&
                   (arg == "--day" || arg == "--month" || arg == "--year")) {
            a.period = arg == "--day"     ? SummaryPeriod::Day
                       : arg == "--month" ? SummaryPeriod::Month
                                          : SummaryPeriod::Year;
            ++periods;
        } else if (command == "summary" && arg == "--csv") {
            a.csv = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg + " of archive " + command);
        } else if (command == "import") {
            a.files.push_back(arg);
        } else {
            return usageError("archive " + command + " takes no file (" + arg + ")");
        }
    }
    if (periods > 1) return usageError("give only one of --day, --month and --year");
    if (command == "import") return runImport(a, binding);
    if (command == "export") return runExport(a);
    if (command == "summary") return runSummary(a);
    if (command == "check") return runCheck(a);
    return runRebuild(a);
}

}  // namespace nimbrel
