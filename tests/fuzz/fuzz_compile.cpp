// libFuzzer target: compiling arbitrary bytes as a D file never crashes or hangs, and ends
// either in a P file or in one reported failure that leaves no P file behind.
#include "fuzz_support.h"
#include "logdata/compile.h"
#include "logdata/data_files.h"
#include "platform/failure.h"
#include "platform/files.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace nimbrel;
    const std::string& folder = fuzz::scratchFolder("fuzz-compile");
    const std::string dPath = folder + "/NimbrelLD fuzz.txt";
    const std::string pPath = folder + "/NimbrelLP R fuzz.txt";
    fuzz::writeBytes(dPath, fuzz::asText(data, size));
    ::unlink(pPath.c_str());

    StationData station;
    Calibration calibration;
    FileNames files;
    FileTable openFiles;
    SilentProgress progress;
    files.ViewPath = dPath;
    files.PFileName = pPath;
    int failures = 0;
    CompileContext c{.station = station,
                     .calibration = calibration,
                     .files = files,
                     .openFiles = openFiles,
                     .progress = progress,
                     .reportFailure = [&](const Failure&) { ++failures; }};
    const bool ok = CompileIt(c);
    const bool pExists = ::access(pPath.c_str(), F_OK) == 0;
    if (ok != pExists || ok == (failures == 1) || openFiles.openCount() != 0) std::abort();
    if (ok && !progress.viewButtonsShown) std::abort();

    // The line work on its own, with the same bytes as one line.
    LineCompiler lines(station, calibration);
    std::string out;
    lines.compileLine(fuzz::asText(data, size), out);
    return 0;
}
