// The live D file's writer: whole lines with CR LF, a line the disk cannot take cut back to the
// line before, a planted link refused, an existing file replaced.
#include "platform/failure.h"
#include "platform/line_file.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nimbrel {
namespace {

class LineFileTest : public ::testing::Test {
  protected:
    LineFileTest() {
        std::string t = (std::filesystem::temp_directory_path() / "nimbrel-line-XXXXXX").string();
        folder = ::mkdtemp(t.data());
        path = (folder / "NimbrelLD 03Jul05 14-30-59.txt").string();
    }
    ~LineFileTest() override { std::filesystem::remove_all(folder); }
    std::string bytes() {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path folder;
    std::string path;
};

TEST_F(LineFileTest, EachLineReachesTheFileAtOnceWithItsLineEnd) {
    std::ofstream(path) << "an older file of that name";
    LineFile f;
    f.create(path);
    EXPECT_EQ(bytes(), "");
    f.writeLine("Recording started at 03Jul05 14-30-59");
    EXPECT_EQ(bytes(), "Recording started at 03Jul05 14-30-59\r\n");  // no buffer to flush
    f.writeLine("0\t1");
    EXPECT_EQ(f.size(), 44u);
    f.close();
    EXPECT_THROW(f.writeLine("late"), Failure);
    EXPECT_EQ(bytes(), "Recording started at 03Jul05 14-30-59\r\n0\t1\r\n");
}

TEST_F(LineFileTest, ALineTheDiskCannotTakeIsCutBackAndTheNextFitsBehindTheLastWholeOne) {
    LineFile f;
    f.create(path);
    f.writeLine("first");
    {
        test::FileSizeLimit limit(12);  // "first\r\n" and five more bytes
        try {
            f.writeLine("a line too long for the room left");
            ADD_FAILURE() << "the short write was not reported";
        } catch (const Failure& e) {
            EXPECT_EQ(e.number(), ErrDiskFull);
        }
        EXPECT_EQ(bytes(), "first\r\n");
        f.writeLine("two");  // room for it again
    }
    EXPECT_EQ(bytes(), "first\r\ntwo\r\n");
}

TEST_F(LineFileTest, APlantedLinkIsNotFollowed) {
    const std::string target = (folder / "someone else's file").string();
    std::ofstream(target) << "keep me";
    std::filesystem::create_symlink(target, path);
    LineFile f;
    EXPECT_THROW(f.create(path), Failure);
    EXPECT_FALSE(f.isOpen());
    std::ifstream in(target);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
}

}  // namespace
}  // namespace nimbrel
