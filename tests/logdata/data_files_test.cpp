#include "logdata/data_files.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(FileStamp, IsSixteenCharactersWithLeadingZeros) {
    struct Case {
        LocalTime t;
        const char* stamp;
    } cases[] = {
        {{2003, 7, 5, 14, 30, 59}, "03Jul05 14-30-59"},
        {{2004, 2, 1, 9, 5, 7}, "04Feb01 09-05-07"},
        {{2099, 12, 31, 0, 0, 0}, "99Dec31 00-00-00"},
        {{2000, 1, 9, 23, 59, 1}, "00Jan09 23-59-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileStampOf(c.t, standardMonthNames()), c.stamp);
        EXPECT_EQ(fileStampOf(c.t, standardMonthNames()).size(), 16u);
    }
}

TEST(FileStamp, UsesTheMonthNamesOfStartUpAndReadsTheClock) {
    std::array<std::string, 13> names{};
    names[7] = "JUL";
    FakeClock clock;
    clock.setLocal({2003, 7, 5, 14, 30, 59});
    EXPECT_EQ(MakeFileStamp(clock, names), "03JUL05 14-30-59");
    clock.setLocal({2003, 8, 5, 14, 30, 59});
    EXPECT_EQ(MakeFileStamp(clock, names), "03Aug05 14-30-59");  // empty slot: the standard name
}

TEST(FileNames, FiveKindsWithOriginAndKindAtCharactersEightAndNine) {
    const std::string stamp = "03Jul05 14-30-59";
    EXPECT_EQ(liveDFileName(stamp), "NimbrelLD 03Jul05 14-30-59.txt");
    EXPECT_EQ(livePFileName(stamp), "NimbrelLP 03Jul05 14-30-59.txt");
    EXPECT_EQ(downloadDFileName(stamp), "NimbrelED 03Jul05 14-30-59.txt");
    EXPECT_EQ(downloadPFileName(stamp), "NimbrelEP 03Jul05 14-30-59.txt");
    EXPECT_EQ(revisedPFileName("NimbrelLD 03Jul05 14-30-59.txt"),
              "NimbrelLP R 03Jul05 14-30-59.txt");
    EXPECT_EQ(revisedPFileName("NimbrelED 03Jul05 14-30-59.txt"),
              "NimbrelEP R 03Jul05 14-30-59.txt");
    EXPECT_EQ(revisedPFileName("NimbrelLD"), "NimbrelLP R");
}

TEST(FileNames, SampleRateLineSaysMinuteOnlyForOne) {
    EXPECT_EQ(picSampleRateLine(0), "PIC Sample Rate = 1 minute");
    EXPECT_EQ(picSampleRateLine(4), "PIC Sample Rate = 5 minutes");
    EXPECT_EQ(picSampleRateLine(255), "PIC Sample Rate = 256 minutes");
}

}  // namespace
}  // namespace nimbrel
