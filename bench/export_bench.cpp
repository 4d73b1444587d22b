// Exporting a live D file of 1,000,000 lines as CSV against compiling the same file into its P
// file: lines per second of each and the ratio (the export is meant to stay within 2x).
#include "bench/bench_timing.h"
#include "bench/live_d_file.h"
#include "logdata/compile.h"
#include "logdata/csv_export.h"
#include "logdata/data_files.h"
#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

int main() {
    using namespace nimbrel;
    const long lines = 1000000;
    auto dir = std::filesystem::temp_directory_path() / "nimbrel-export-bench";
    std::filesystem::create_directories(dir);
    const std::string dPath = (dir / "NimbrelLD 03Jul05 14-30-59.txt").string();
    const std::string pPath = (dir / "NimbrelLP 03Jul05 20-00-00.txt").string();
    const std::string csvPath = (dir / "export.csv").string();
    bench::writeLiveDFile(dPath, lines);

    Calibration calibration;
    bool ok = true;
    const double compile = bench::bestOf(3, [&] {
        StationData station;
        FileNames files;
        FileTable openFiles;
        SilentProgress progress;
        files.ViewPath = dPath;
        files.PFileName = pPath;
        ok &= CompileIt({station, calibration, files, openFiles, progress, {}, {}, nullptr});
    });
    long rows = 0;
    const double exported = bench::bestOf(3, [&] {
        FileTable table;
        TextOutput out(table, csvPath, TextOutput::Mode::Atomic);
        ExportJob job{{dPath}, {}, calibration, {}, {}, {}};
        job.write = [&](std::string_view text) { out.write(text); };
        job.problem = [&](const std::string& text) {
            std::fprintf(stderr, "%s\n", text.c_str());
            ok = false;
        };
        rows = exportCsv(job).rowsWritten;
        out.commit(false);
    });
    if (!ok || rows != lines) {
        std::fprintf(stderr, "export bench: the runs failed (%ld rows)\n", rows);
        return 1;
    }
    std::printf("D file: %ld lines, %.1f MB; CSV %.1f MB\n", lines,
                std::filesystem::file_size(dPath) / 1e6, std::filesystem::file_size(csvPath) / 1e6);
    std::printf("compile: %.3f s, %.0f lines/s (best of 3, one core)\n", compile, lines / compile);
    std::printf("export:  %.3f s, %.0f lines/s (best of 3, one core)\n", exported,
                lines / exported);
    std::printf("export / compile = %.2fx (target: within 2x)\n", exported / compile);
    std::filesystem::remove_all(dir);
    return 0;
}
