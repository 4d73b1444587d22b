// The station archive: importing a live D file of 1,000,000 lines against exporting the same
// file as CSV (meant to stay within 1.5x); `archive summary --day` over a year of one-minute
// rows (meant to stay under 50 ms); a year's `archive export` against exporting the same rows
// from the year's daily D files (meant to stay within 2x); the archive's bytes per row after
// VACUUM against the D files' bytes per line. The commands run in this process.
#include "bench/bench_timing.h"
#include "bench/live_d_file.h"
#include "platform/device_binding.h"
#include "service/archive.h"
#include "tools/tools.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

int main() {
    using namespace nimbrel;
    namespace fs = std::filesystem;
    setenv("TZ", "Europe/Berlin", 1);
    const fs::path dir = fs::temp_directory_path() / "nimbrel-archive-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    DeviceBinding binding;

    // ---- Import against export of one live file ----
    const long lines = 1000000;
    const std::string dPath = (dir / "NimbrelLD 03Jul05 14-30-59.txt").string();
    const std::string csv = (dir / "export.csv").string();
    const std::string db = (dir / "import.sqlite").string();
    bench::writeLiveDFile(dPath, lines);
    bool ok = true;
    const double exported = bench::bestOf(3, [&] {
        ok &= bench::silently([&] { return runExportTool({dPath, "--out", csv}, binding); }) == 0;
    });
    const double imported = bench::bestOf(3, [&] {
        fs::remove(db);
        fs::remove(db + "-wal");
        fs::remove(db + "-shm");
        ok &= bench::silently([&] {
                  return runArchiveTool({"import", dPath, "--archive", db}, binding);
              }) == 0;
    });
    std::printf("import of a %ld-line live D file: %.3f s (%.0f lines/s)\n", lines, imported,
                static_cast<double>(lines) / imported);
    std::printf("export of the same file:           %.3f s (%.0f lines/s)\n", exported,
                static_cast<double>(lines) / exported);
    std::printf("import / export: %.2fx (meant to stay within 1.5x)\n", imported / exported);

    // ---- A year of one-minute rows ----
    const std::vector<std::string> year = bench::writeYearOfDays(dir);
    const std::string yearDb = (dir / "year.sqlite").string();
    std::vector<std::string> importArgs = {"import"};
    importArgs.insert(importArgs.end(), year.begin(), year.end());
    importArgs.insert(importArgs.end(), {"--archive", yearDb});
    ok &= bench::silently([&] { return runArchiveTool(importArgs, binding); }) == 0;

    const double summary = bench::bestOf(5, [&] {
        ok &= bench::silently([&] {
                  return runArchiveTool({"summary", "--day", "--archive", yearDb}, binding);
              }) == 0;
    });
    std::printf("summary --day over %zu one-minute rows: %.1f ms (meant to stay under 50 ms)\n",
                year.size() * 1440, summary * 1000);

    const std::string yearCsv = (dir / "year.csv").string();
    const std::string archiveCsv = (dir / "archive.csv").string();
    std::vector<std::string> exportArgs = year;
    exportArgs.insert(exportArgs.end(), {"--out", yearCsv});
    const double fromFiles = bench::bestOf(
        3, [&] { ok &= bench::silently([&] { return runExportTool(exportArgs, binding); }) == 0; });
    const double fromArchive = bench::bestOf(3, [&] {
        ok &= bench::silently([&] {
                  return runArchiveTool({"export", "--archive", yearDb, "--out", archiveCsv},
                                        binding);
              }) == 0;
    });
    std::printf("a year's export from %zu D files: %.3f s\n", year.size(), fromFiles);
    std::printf("a year's archive export:          %.3f s\n", fromArchive);
    std::printf("archive export / D file export: %.2fx (meant to stay within 2x)\n",
                fromArchive / fromFiles);
    std::printf("archive: %.1f MB for %zu rows\n", static_cast<double>(fs::file_size(yearDb)) / 1e6,
                year.size() * 1440);
    // Bytes per row: the file after VACUUM over its rows, against the D files' bytes per line.
    std::int64_t rows = 0;
    {
        Archive a(yearDb, Archive::Mode::Write);
        rows = a.rowCount();
    }
    sqlite3* handle = nullptr;
    ok &= sqlite3_open(yearDb.c_str(), &handle) == SQLITE_OK &&
          sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE); VACUUM", nullptr, nullptr,
                       nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    std::uintmax_t dBytes = 0, dLines = 0;
    for (const std::string& f : year) {
        dBytes += fs::file_size(f);
        std::FILE* in = std::fopen(f.c_str(), "rb");
        for (int c; in && (c = std::fgetc(in)) != EOF;)
            dLines += c == '\n';
        if (in) std::fclose(in);
    }
    std::printf("archive bytes per row after VACUUM: %.1f (%lld rows); D file bytes per line: "
                "%.1f (meant: a row no bigger than its line)\n",
                static_cast<double>(fs::file_size(yearDb)) / static_cast<double>(rows),
                static_cast<long long>(rows),
                static_cast<double>(dBytes) / static_cast<double>(dLines));
    fs::remove_all(dir);
    if (!ok) std::printf("a command failed\n");
    return ok ? 0 : 1;
}
