// Start-up's read of the history file, its recreation, and EXIT's sort and store.
#include "browser/history_file.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::fileBytes;

// The tests use HistoryFileName as a relative name, so the fixture makes a folder of its own the
// current one. The folder is named by process alone and is removed after each test, which gives
// the next test an empty start.
class HistoryFile : public ::testing::Test {
  protected:
    HistoryFile() {
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("nimbrel-history-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        old = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    ~HistoryFile() override {
        // Go back first: otherwise the process would be left in a deleted folder, and the next
        // fixture could not ask for its current path.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(folder);
    }
    // Binary mode puts the given line ends in the file unchanged. The unnamed stream is closed
    // before TextInput opens the file.
    void read(const std::string& bytes) {
        std::ofstream(HistoryFileName, std::ios::binary) << bytes;
        TextInput in(files, HistoryFileName);
        readHistory(b, in);
    }
    std::filesystem::path folder, old;
    FileTable files;
    BrowserState b;
};

// Of the five lines the second repeats the one before it and the third is empty, which leaves
// three. The last C:\DATA stays because C:\LOGS stands between. Entries start at slot 1, and the
// sorted list shows the repeat as well.
TEST_F(HistoryFile, TakesPathsInOrderDroppingEmptyLinesAndDirectRepeats) {
    read("C:\\DATA\r\nC:\\DATA\r\n\r\nC:\\LOGS\r\nC:\\DATA\r\n");
    ASSERT_EQ(b.ComboCount, 3);
    EXPECT_EQ(b.ComboPaths[1], "C:\\DATA");
    EXPECT_EQ(b.ComboPaths[2], "C:\\LOGS");
    EXPECT_EQ(b.ComboPaths[3], "C:\\DATA");
    EXPECT_EQ(b.ComboPaths[0], "");
    EXPECT_EQ(b.ComboList, (std::vector<std::string>{"C:\\DATA", "C:\\DATA", "C:\\LOGS"}));
}

// Unlike rememberFolder, which takes another letter case for the same folder, the reader compares
// exactly: "/Data" and "/data" both stay, and just the third line is dropped.
TEST_F(HistoryFile, KeepsCaseAndTellsRepeatsByExactText) {
    read("/Data\n/data\n/data\n");  // LF line ends read as well
    ASSERT_EQ(b.ComboCount, 2);
    EXPECT_EQ(b.ComboPaths[1], "/Data");
    EXPECT_EQ(b.ComboPaths[2], "/data");
}

TEST_F(HistoryFile, StopsAtFiftyPaths) {
    std::string bytes;
    for (int i = 1; i <= 60; ++i)
        bytes += "/p" + std::to_string(i) + "\r\n";
    // Sixty lines are offered; the first fifty are taken and the rest are passed over without a
    // failure.
    read(bytes);
    EXPECT_EQ(b.ComboCount, MaxHistoryPaths);
    EXPECT_EQ(b.ComboPaths[50], "/p50");
    EXPECT_EQ(b.ComboList.size(), 50u);
}

TEST_F(HistoryFile, RecreatedFileHoldsTheDriveRoot) {
    std::ofstream(HistoryFileName) << "old\r\n";
    recreateHistoryFile(files);
    std::ifstream in(HistoryFileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // The old line is gone: the file is written anew, not added to.
    EXPECT_EQ(s.str(), std::string(DefaultDriveRoot) + "\r\n");
    EXPECT_EQ(files.openCount(), 0u);
}

// Fills the slots from 1 and sets the count, leaving later slots and ComboList as they were. It
// does not check the size, so pass at most MaxHistoryPaths entries.
void setHistory(BrowserState& b, const std::vector<std::string>& paths) {
    b.ComboCount = static_cast<int>(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        b.ComboPaths[i + 1] = paths[i];
}

// Copies the slots in use, 1 to ComboCount.
std::vector<std::string> history(const BrowserState& b) {
    return {b.ComboPaths.begin() + 1, b.ComboPaths.begin() + 1 + b.ComboCount};
}

// A half goes to the even neighbour: 7 / 2 = 3.5 gives 4, but 5 / 2 = 2.5 gives 2. For 50 the
// steps are 25, 12.5 to 12, 6, 3, 1.5 to 2, and 1. Then 0.5 becomes 0 and ends the row, which is
// also why a count of 1 has no gaps.
TEST(HistorySort, GapsStartAtHalfTheCountAndHalveWithHalvesToEven) {
    struct Case {
        int count;
        std::vector<int> gaps;
    } cases[] = {{0, {}},
                 {1, {}},
                 {2, {1}},
                 {3, {2, 1}},
                 {5, {2, 1}},
                 {7, {4, 2, 1}},
                 {10, {5, 2, 1}},
                 {14, {7, 4, 2, 1}},
                 {50, {25, 12, 6, 3, 2, 1}}};
    for (const Case& c : cases)
        EXPECT_EQ(historySortGaps(c.count), c.gaps) << c.count;
}

TEST(HistorySort, OrdersByCharacterCodeAndTouchesNothingOutsideTheEntries) {
    BrowserState b;
    setHistory(b, {"/data", "/Data", "/DATA", "/z\xe9", "/zz", "/DATA/OLD", "/B", "/a"});
    // If the sort ran one slot too far, this path would move up, since it belongs before "/data".
    b.ComboPaths[9] = "/beyond";  // not in use
    sortHistory(b);
    // Capitals come before small letters, a path before its own sub-folder, and the byte \xe9
    // after z, so characters compare as unsigned values.
    EXPECT_EQ(history(b), (std::vector<std::string>{"/B", "/DATA", "/DATA/OLD", "/Data", "/a",
                                                    "/data", "/zz", "/z\xe9"}));
    EXPECT_EQ(b.ComboPaths[0], "");
    EXPECT_EQ(b.ComboPaths[9], "/beyond");
}

// GCC 12 warns of an overlapping copy inside std::string's concatenation here (-Wrestrict), a
// known false positive of its inliner.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(HistorySort, EveryOrderOfAFewEntriesEndsSorted) {
    // The list must start in sorted order, because next_permutation stops after the last order.
    // With one pair equal, six entries give 720 / 2 = 360 orders.
    std::vector<std::string> paths = {"/a", "/b", "/b", "/c", "/d", "/e"};
    do {
        BrowserState b;
        setHistory(b, paths);
        sortHistory(b);
        EXPECT_TRUE(std::is_sorted(b.ComboPaths.begin() + 1, b.ComboPaths.begin() + 7));
    } while (std::next_permutation(paths.begin(), paths.end()));

    // The fixed seed gives the same lists on each run. Fifty entries drawn from 40 values are
    // bound to hold repeats.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> many;
        for (int i = 0; i < MaxHistoryPaths; ++i)
            many.push_back("/" + std::to_string(random() % 40));
        BrowserState b;
        setHistory(b, many);
        sortHistory(b);
        std::sort(many.begin(), many.end());
        EXPECT_EQ(history(b), many);
    }
}
#pragma GCC diagnostic pop

TEST(HistorySort, OneEntryIsLeftAlone) {
    BrowserState b;
    setHistory(b, {"/only"});
    sortHistory(b);
    EXPECT_EQ(history(b), std::vector<std::string>{"/only"});
}

// Storing also changes the state: the slots end up in the order of the file and ComboList is
// rebuilt from them, while the text in the box stays.
TEST_F(HistoryFile, StoreWritesTheSortedFoldersOneALine) {
    setHistory(b, {"/LOGS", "/DATA", "/DATA/OLD"});
    b.ComboText = "/LOGS";
    storeHistory(b, files);
    EXPECT_EQ(fileBytes(HistoryFileName), "/DATA\r\n/DATA/OLD\r\n/LOGS\r\n");
    EXPECT_EQ(history(b), (std::vector<std::string>{"/DATA", "/DATA/OLD", "/LOGS"}));
    EXPECT_EQ(b.ComboList, history(b));
    EXPECT_EQ(b.ComboText, "/LOGS");
    EXPECT_EQ(files.openCount(), 0u);
}

TEST_F(HistoryFile, StoreDropsExactRepeatsAndEmptyEntriesButKeepsOtherCase) {
    // Sorting brings equal paths together, giving "", /DATA, /data, /data, /logs, /logs. Dropping
    // the empty entry and the two repeats leaves three.
    setHistory(b, {"/data", "", "/logs", "/DATA", "/data", "/logs"});
    b.ComboList = {"stale"};
    storeHistory(b, files);
    EXPECT_EQ(fileBytes(HistoryFileName), "/DATA\r\n/data\r\n/logs\r\n");
    EXPECT_EQ(b.ComboCount, 3);
    EXPECT_EQ(history(b), (std::vector<std::string>{"/DATA", "/data", "/logs"}));
    // The slots freed by the shorter history are emptied, so no old path remains behind the count.
    for (int i = 4; i <= 6; ++i)
        EXPECT_EQ(b.ComboPaths[static_cast<size_t>(i)], "") << i;
    EXPECT_EQ(b.ComboList.size(), 3u);
}

TEST_F(HistoryFile, APathWithALineBreakNeitherShiftsTheFileNorIsStored) {
    // A CR inside a line is part of the path: the reader splits at line feeds only.
    read("/data/my\rlogs\r\n/logs\r\n");
    EXPECT_EQ(history(b), (std::vector<std::string>{"/data/my\rlogs", "/logs"}));
    // The store keeps no path that would read back as two lines.
    setHistory(b, {"/logs", "/data/my\nlogs", "/data/my\rlogs", "/data"});
    storeHistory(b, files);
    EXPECT_EQ(fileBytes(HistoryFileName), "/data\r\n/logs\r\n");
    EXPECT_EQ(history(b), (std::vector<std::string>{"/data", "/logs"}));
}

TEST_F(HistoryFile, StoreOfAFullHistoryWritesFiftyLines) {
    std::vector<std::string> paths;
    for (int i = MaxHistoryPaths; i >= 1; --i)
        paths.push_back("/f" + std::to_string(100 + i));
    setHistory(b, paths);
    storeHistory(b, files);
    const std::string bytes = fileBytes(HistoryFileName);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), MaxHistoryPaths);
    EXPECT_EQ(bytes.substr(0, 7), "/f101\r\n");
    EXPECT_EQ(b.ComboPaths[50], "/f150");
}

TEST_F(HistoryFile, StoreThatCannotReplaceTheFileFailsAndLeavesNothingBehind) {
    // A folder in the history file's place: the new file cannot be put there.
    std::filesystem::create_directory(HistoryFileName);
    setHistory(b, {"/b", "/a"});
    EXPECT_THROW(storeHistory(b, files), Failure);
    EXPECT_TRUE(std::filesystem::is_directory(HistoryFileName));
    // The iterator passes over "." and "..", so the count of 1 is the blocking folder alone: no
    // partly written file remains beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(history(b), (std::vector<std::string>{"/a", "/b"}));  // sorted in memory
    EXPECT_EQ(files.openCount(), 0u);
}

}  // namespace
}  // namespace nimbrel
