// libFuzzer target: the folder history on any bytes: start-up's read of the history file, the
// browser's sort and its store. The sort leaves the paths in order, the store writes each kept
// path on a line of its own, and reading the stored file gives the same paths again.
#include "browser/history_file.h"
#include "fuzz_support.h"
#include "platform/failure.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace nimbrel;

namespace {

std::vector<std::string> paths(const BrowserState& b) {
    return {b.ComboPaths.begin() + 1, b.ComboPaths.begin() + 1 + b.ComboCount};
}

BrowserState readBack(FileTable& files) {
    BrowserState b;
    TextInput in(files, HistoryFileName);
    readHistory(b, in);
    in.close();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InScratchFolder here("fuzz-history");
    fuzz::writeBytes(HistoryFileName, fuzz::asText(data, size));
    FileTable files;
    BrowserState b;
    try {
        b = readBack(files);
    } catch (const Failure&) {
        std::abort();  // a file that is there always reads
    }
    if (b.ComboCount < 0 || b.ComboCount > MaxHistoryPaths) std::abort();
    if (b.ComboList.size() != static_cast<size_t>(b.ComboCount)) std::abort();
    for (int i = 1; i <= b.ComboCount; ++i) {
        const std::string& p = b.ComboPaths[static_cast<size_t>(i)];
        if (p.empty() || p == b.ComboPaths[static_cast<size_t>(i - 1)]) std::abort();
        if (p.find('\n') != std::string::npos) std::abort();
    }

    BrowserState sorted = b;
    sortHistory(sorted);
    std::vector<std::string> got = paths(sorted), want = paths(b);
    std::sort(want.begin(), want.end());
    if (got != want) std::abort();

    try {
        storeHistory(b, files);
    } catch (const Failure&) {
        std::abort();
    }
    if (files.openCount() != 0) std::abort();
    // Sorted, without empty paths or direct repeats: what the store keeps reads back as it is.
    const std::vector<std::string> stored = paths(b);
    if (!std::is_sorted(stored.begin(), stored.end())) std::abort();
    if (std::adjacent_find(stored.begin(), stored.end()) != stored.end()) std::abort();
    if (paths(readBack(files)) != stored) std::abort();
    return 0;
}
