// libFuzzer target: the CSV export of odd live and download D files, merged into one table, with
// the time and address parsers on the same bytes. The input is split at NUL bytes: a live D
// file, a download D file, a --from text, a --to text and a HOST:PORT text. Nothing crashes or
// hangs; every row has its sixteen fields and CR LF; the counts agree with the table; a range
// whose start is after its end keeps no row; an address either parses to a host and a port in
// range or is refused with a UsageError.
#include "fuzz_support.h"
#include "logdata/csv_export.h"
#include "logdata/data_files.h"
#include "logdata/export_time.h"
#include "platform/failure.h"
#include "service/option_values.h"
#include "service/station_service.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace nimbrel;

namespace {

std::vector<std::string_view> parts(std::string_view all, size_t most) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < most) {
        const size_t nul = all.find('\0');
        if (nul == std::string_view::npos) break;
        out.push_back(all.substr(0, nul));
        all.remove_prefix(nul + 1);
    }
    out.push_back(all);
    out.resize(most);
    return out;
}

// Fields of one CSV row, quotes respected.
size_t fieldCount(std::string_view row) {
    size_t fields = 1;
    bool quoted = false;
    for (char c : row) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) ++fields;
    }
    if (quoted) std::abort();
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InScratchFolder here("fuzz-csv-export");
    const std::vector<std::string_view> p = parts(fuzz::asText(data, size), 5);
    const std::string live = liveDFileName("05Jul03 14-30-59");
    const std::string download = downloadDFileName("05Jul03 18-00-00");
    fuzz::writeBytes(live, p[0]);
    fuzz::writeBytes(download, p[1]);

    LocalZone zone;
    ExportRange range;
    range.from = parseIsoTime(p[2], false, zone);
    range.to = parseIsoTime(p[3], true, zone);
    for (const auto& t : {range.from, range.to}) {
        if (!t) continue;
        std::string text;
        appendIsoTime(text, *t, *t);
        if (text.empty()) std::abort();
    }
    if (parseFileStamp(p[2]) && p[2].size() != 16) std::abort();

    Calibration calibration;
    std::string table;
    long problems = 0;
    ExportJob job{{live, download}, range, calibration, StationData{}, {}, {}};
    job.write = [&](std::string_view text) { table.append(text); };
    job.problem = [&](const std::string& text) {
        if (text.empty()) std::abort();
        ++problems;
    };
    ExportCounts counts;
    try {
        counts = exportCsv(job);
    } catch (...) {
        std::abort();  // the files' failures are problems, and writing to memory never fails
    }
    if (counts.problems != problems) std::abort();
    if (counts.rowsWritten > counts.samplesRead) std::abort();
    if (range.from && range.to && *range.from > *range.to && counts.rowsWritten != 0) std::abort();

    // The header and one line per row, each ended by CR LF.
    long rows = -1;
    size_t at = 0;
    while (at < table.size()) {
        const size_t end = table.find("\r\n", at);
        if (end == std::string::npos) std::abort();
        const std::string_view row(table.data() + at, end - at);
        if (rows < 0 ? row != CsvHeader + derivedCsvColumns() : fieldCount(row) != 24) std::abort();
        ++rows;
        at = end + 2;
    }
    if (rows >= 0 && rows != counts.rowsWritten) std::abort();
    if (rows < 0 && counts.rowsWritten != 0) std::abort();

    std::string host;
    int port = 1883;
    try {
        hostPortOption("--mqtt", std::string(p[4]), host, port);
        if (host.empty() || port < 1 || port > 65535) std::abort();
    } catch (const UsageError& e) {
        if (std::string_view(e.what()).find("--mqtt") == std::string_view::npos) std::abort();
    }
    return 0;
}
