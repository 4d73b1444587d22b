// Start-up's read of the history file and its recreation.
#include "browser/history_file.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace nimbrel {
namespace {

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
        std::filesystem::current_path(old);
        std::filesystem::remove_all(folder);
    }
    void read(const std::string& bytes) {
        std::ofstream(HistoryFileName, std::ios::binary) << bytes;
        TextInput in(files, HistoryFileName);
        readHistory(b, in);
    }
    std::filesystem::path folder, old;
    FileTable files;
    BrowserState b;
};

TEST_F(HistoryFile, TakesPathsInOrderDroppingEmptyLinesAndDirectRepeats) {
    read("C:\\DATA\r\nC:\\DATA\r\n\r\nC:\\LOGS\r\nC:\\DATA\r\n");
    ASSERT_EQ(b.ComboCount, 3);
    EXPECT_EQ(b.ComboPaths[1], "C:\\DATA");
    EXPECT_EQ(b.ComboPaths[2], "C:\\LOGS");
    EXPECT_EQ(b.ComboPaths[3], "C:\\DATA");
    EXPECT_EQ(b.ComboPaths[0], "");
    EXPECT_EQ(b.ComboList, (std::vector<std::string>{"C:\\DATA", "C:\\DATA", "C:\\LOGS"}));
}

TEST_F(HistoryFile, KeepsCaseAndTellsRepeatsByExactText) {
    read("/Data\n/data\n/data\n");  // LF line ends read as well
    ASSERT_EQ(b.ComboCount, 2);
    EXPECT_EQ(b.ComboPaths[1], "/Data");
    EXPECT_EQ(b.ComboPaths[2], "/data");
}

TEST_F(HistoryFile, StopsAtFiftyPaths) {
    std::string bytes;
    for (int i = 1; i <= 60; ++i) bytes += "/p" + std::to_string(i) + "\r\n";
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
    EXPECT_EQ(s.str(), std::string(DefaultDriveRoot) + "\r\n");
    EXPECT_EQ(files.openCount(), 0u);
}

}  // namespace
}  // namespace nimbrel
