/*
 * Keeps the folder history in step between ComboPaths, the Combo1 list and a text file with one
 * path a line. Paths are read in file order at start-up; on EXIT they are sorted, stripped of
 * repeats, put back into the state and then written. Entries count from 1, so ComboCount is also
 * the index of the last one.
 */
#include "browser/history_file.h"

#include "browser/browser_logic.h"
#include "platform/files.h"

#include <algorithm>

namespace nimbrel {

void readHistory(BrowserState& b, TextInput& in) {
    std::string line;
    while (b.ComboCount < MaxHistoryPaths && in.readLine(line)) {
        if (line.empty() || line == b.ComboPaths[static_cast<size_t>(b.ComboCount)]) continue;
        b.ComboPaths[static_cast<size_t>(++b.ComboCount)] = line;
        addComboItem(b, line);
    }
}

int halfRoundedToEven(int n) {
    // The integer half is already right for even n; for odd n it moves up only when it is odd
    // itself: 5 gives 2, 7 gives 4.
    int half = n / 2;
    if (n % 2 != 0 && half % 2 != 0) ++half;
    return half;
}

std::vector<int> historySortGaps(int count) {
    std::vector<int> gaps;
    // Ends because halving 1 gives 0; 10 entries give the gaps 5, 2 and 1.
    for (int gap = halfRoundedToEven(count); gap > 0; gap = halfRoundedToEven(gap))
        gaps.push_back(gap);
    return gaps;
}

void sortHistory(BrowserState& b) {
    auto& e = b.ComboPaths;
    const int count = std::min(b.ComboCount, MaxHistoryPaths);
    for (int gap : historySortGaps(count)) {
        for (int i = gap; i <= count - 1; ++i) {
            // Carries a smaller entry down in strides of gap until its neighbour is no larger.
            // With gap 4 and i = 4, entries 1 and 5 are compared first.
            for (int j = i - gap + 1; j >= 1; j -= gap) {
                if (e[static_cast<size_t>(j)] <= e[static_cast<size_t>(j + gap)]) break;
                std::swap(e[static_cast<size_t>(j)], e[static_cast<size_t>(j + gap)]);
            }
        }
    }
}

void storeHistory(BrowserState& b, FileTable& files) {
    sortHistory(b);
    std::vector<std::string> kept;
    const int count = std::min(b.ComboCount, MaxHistoryPaths);
    for (int i = 0; i <= count; ++i) {
        // Sorting has put equal paths side by side, so comparing with the last kept one is enough
        // to drop repeats.
        const std::string& path = b.ComboPaths[static_cast<size_t>(i)];
        // A path with a line break would read back as two: it is not kept.
        if (path.empty() || holdsLineBreak(path) || (!kept.empty() && path == kept.back()))
            continue;
        kept.push_back(path);
    }
    b.ComboList.clear();
    // Entries beyond the kept ones are emptied, so no dropped path stays behind in the array.
    for (size_t i = 0; i < b.ComboPaths.size(); ++i)
        b.ComboPaths[i] = i >= 1 && i <= kept.size() ? kept[i - 1] : std::string();
    b.ComboCount = static_cast<int>(kept.size());
    for (const std::string& path : kept)
        addComboItem(b, path);

    TextOutput out(files, HistoryFileName, TextOutput::Mode::Atomic);
    for (const std::string& path : kept)
        out.writeLine(path);
    out.commit();
}

void recreateHistoryFile(FileTable& files) {
    TextOutput out(files, HistoryFileName, TextOutput::Mode::Atomic);
    out.writeLine(DefaultDriveRoot);
    out.commit();
}

}  // namespace nimbrel
