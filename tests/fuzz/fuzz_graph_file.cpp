// libFuzzer target: the graph window's P-file loader on any bytes. The load ends complete, at
// the table's limit or in one failure; the file is closed either way, and no row beyond the
// table is ever written.
#include "fuzz_support.h"
#include "graph/graph_file.h"
#include "platform/files.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::asText(data, size);
    // The first byte chooses the file's name: a PIC download's or another.
    const std::string name = size > 0 && (data[0] & 1) ? "NimbrelEP 05Jul03 14-30-59.txt"
                                                       : "NimbrelLP 05Jul03 14-30-59.txt";
    const std::string path = fuzz::scratchFolder("fuzz-graph-file") + "/" + name;
    fuzz::writeBytes(path, bytes);

    static GraphTable graph;
    int fileGraphMode = 1, unitSampleRate = 0;
    std::string sampleText;
    GraphWindowState s{.graph = graph,
                       .FileGraphMode = fileGraphMode,
                       .SampleText = sampleText,
                       .UnitSampleRate = unitSampleRate};
    FileTable files;
    int headers = 0;
    const GraphLoadResult r = readGraphFile(s, files, path, name, [&] { ++headers; });
    if (files.openCount() != 0 || headers > 1) std::abort();
    if ((r.end == LoadEnd::Failed) != r.failure.has_value()) std::abort();
    if (r.stored < 0 || r.stored > MaxFileSamples) std::abort();
    if (graph.GraphCount < 0 || graph.GraphCount > MaxFileSamples + 1) std::abort();
    if (r.end != LoadEnd::Failed && !(s.GraphXStep > 0)) std::abort();
    for (int row = 0; row <= graph.GraphCount && row < GraphRows; ++row)
        graph.GraphSamples[static_cast<size_t>(row)].fill(0);
    graph.GraphCount = 0;

    // One line on its own, as a sample line and as a header line.
    std::array<double, GraphColumns> row{};
    try {
        storeSampleLine(bytes, row);
    } catch (const Failure&) {
    }
    const int n = lastCharacterNumber(bytes);
    if (n < 0 || n > 9) std::abort();
    return 0;
}
