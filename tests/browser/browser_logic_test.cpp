// The folder memory of the directory window: drive roots, the sorted history box, remember a
// folder and the folder change of Dir1.
#include "browser/browser_logic.h"

#include "message/message_response.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(DriveRoot, IsTheRootOfThePathNotThePath) {
    struct Case {
        const char* path;
        const char* root;
    } cases[] = {{"/", "/"},     {"/data/logs", "/"},    {"c:\\DATA\\OLD", "C:\\"},
                 {"D:", "D:\\"}, {"", DefaultDriveRoot}, {"relative/folder", DefaultDriveRoot}};
    for (const Case& c : cases)
        EXPECT_EQ(driveRootOf(c.path), c.root) << c.path;
}

TEST(ComboList, KeepsItsEntriesSortedIgnoringCase) {
    BrowserState b;
    for (const char* path : {"/logs", "/DATA", "/data/old", "/Archive", "/DATA"})
        addComboItem(b, path);
    EXPECT_EQ(b.ComboList,
              (std::vector<std::string>{"/Archive", "/DATA", "/DATA", "/data/old", "/logs"}));
}

class RememberFolder : public ::testing::Test {
  protected:
    BrowserState b;  // default drive "/", current folder "/"
};

TEST_F(RememberFolder, FolderOnTheDefaultDriveJoinsTheHistoryOnce) {
    rememberFolder(b, "/data/logs", false);
    rememberFolder(b, "/DATA/LOGS", false);  // the same folder, other case
    EXPECT_EQ(b.ComboCount, 1);
    EXPECT_EQ(b.ComboPaths[1], "/data/logs");
    EXPECT_EQ(b.ComboList, std::vector<std::string>{"/data/logs"});
    EXPECT_EQ(b.ComboText, "/DATA/LOGS");
    EXPECT_EQ(b.CurrentDirPath, "/DATA/LOGS");
}

TEST_F(RememberFolder, RootAndOtherDrivesNeverJoinTheHistory) {
    b.CurrentDrive = "C:\\";
    b.CurrentDirPath = "C:\\DATA";
    rememberFolder(b, "D:\\LOGS", true);
    rememberFolder(b, "C:\\", false);
    EXPECT_EQ(b.ComboCount, 0);
    EXPECT_TRUE(b.ComboList.empty());
    EXPECT_EQ(b.CurrentDirPath, "C:\\DATA");
    // In the folder change, the root of the default drive becomes the current folder.
    rememberFolder(b, "c:\\", true);
    EXPECT_EQ(b.ComboCount, 0);
    EXPECT_EQ(b.CurrentDirPath, "c:\\");
}

TEST_F(RememberFolder, FullHistoryTakesNoMoreFolders) {
    for (int i = 1; i <= MaxHistoryPaths; ++i)
        rememberFolder(b, "/f" + std::to_string(i), false);
    ASSERT_EQ(b.ComboCount, MaxHistoryPaths);
    rememberFolder(b, "/one/too/many", false);
    EXPECT_EQ(b.ComboCount, MaxHistoryPaths);
    EXPECT_EQ(b.ComboList.size(), 50u);
    EXPECT_EQ(b.ComboPaths[50], "/f50");
    // It is still shown and still the current folder.
    EXPECT_EQ(b.ComboText, "/one/too/many");
    EXPECT_EQ(b.CurrentDirPath, "/one/too/many");
}

TEST(Dir1Change, FileListTakesThePathAndTheDetailIsClearedAfterwards) {
    BrowserState b;
    MessageState m;
    m.MessageDetail = "Setting Dir1 text/path problem2 /data";
    std::string fileList;
    std::string detailMeanwhile;
    Dir1Change(b, m, "/data", [&](const std::string& path) {
        fileList = path;
        detailMeanwhile = m.MessageDetail;
    });
    EXPECT_EQ(fileList, "/data");
    EXPECT_EQ(detailMeanwhile, FolderChangeDetail);
    EXPECT_EQ(m.MessageDetail, "");
    EXPECT_EQ(b.ComboPaths[1], "/data");
}

}  // namespace
}  // namespace nimbrel
