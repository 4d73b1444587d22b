#include "logdata/reassembly.h"

#include "logdata/logdata_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nimbrel {
namespace {

using test::crlfLines;

// "store.txt" of an EEPROM image: each 256-byte block, the unit's CR LF and the line's CR LF.
std::string storeOf(const std::vector<std::uint8_t>& image) {
    std::string s;
    for (size_t b = 0; b + 256 <= image.size(); b += 256) {
        s.append(reinterpret_cast<const char*>(image.data() + b), 256);
        s += "\r\n\r\n";
    }
    return s;
}

std::vector<std::uint8_t> patternImage(int chips) {
    std::vector<std::uint8_t> image(static_cast<size_t>(chips) * 32768);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    return image;
}

// The line of memory record k (from 1): its number and the ten pairs at byte 20 (k - 1).
std::string recordLine(const std::vector<std::uint8_t>& image, long k) {
    std::string s = std::to_string(k) + "\t";
    const std::uint8_t* at = image.data() + 20 * (k - 1);
    for (int i = 0; i < 10; ++i)
        s += std::to_string(128 * at[2 * i + 1] + at[2 * i]) + "\t";
    return s;
}

long numberOf(const std::string& line) {
    return std::stol(line.substr(0, line.find('\t')));
}

TEST(Reassembly, APairIsTheSecondByteTimes128PlusTheFirst) {
    std::vector<std::uint8_t> image(32768, 0);
    image[0] = 0x05;
    image[1] = 0x02;
    auto log = reassembleLog(storeOf(image), 0);
    EXPECT_EQ(crlfLines(log.store1)[0], "1\t261\t0\t0\t0\t0\t0\t0\t0\t0\t0\t");
}

TEST(Reassembly, LogPositionSplitsOnlyAtAWholeRecord) {
    struct Case {
        int chips;
        long position;
        long firstOfStore2;  // 0: store2 stays empty
        long records;
    } cases[] = {
        {1, 0, 0, 1638},        {1, 200, 11, 1638},     {1, 210, 0, 1638},
        {2, 200, 11, 3276},     {1, 32760, 1639, 1638},  // beyond the last record: no split
        {2, 65520, 3277, 3276},
    };
    for (auto c : cases) {
        const auto image = patternImage(c.chips);
        auto log = reassembleLog(storeOf(image), c.position);
        auto one = crlfLines(log.store1);
        auto two = crlfLines(log.store2);
        EXPECT_EQ(log.records, c.records) << c.position;
        ASSERT_EQ(static_cast<long>(one.size() + two.size()), c.records) << c.position;
        long split =
            c.firstOfStore2 && c.firstOfStore2 <= c.records ? c.firstOfStore2 - 1 : c.records;
        EXPECT_EQ(static_cast<long>(one.size()), split) << c.position;
        for (size_t i = 0; i < one.size(); ++i)
            ASSERT_EQ(one[i], recordLine(image, i + 1)) << i;
        for (size_t i = 0; i < two.size(); ++i)
            ASSERT_EQ(two[i], recordLine(image, split + 1 + i)) << i;
    }
}

TEST(Reassembly, RecordsRunOnAcrossBlockAndChipBoundaries) {
    const auto image = patternImage(2);
    auto lines = crlfLines(reassembleLog(storeOf(image), 0).store1);
    // Record 13 takes data bytes 241 to 256 of block 1 and 1 to 4 of block 2; record 1639
    // the last 8 bytes of chip 1 and the first 12 of chip 2. The CR LF pairs between are not
    // part of either.
    EXPECT_EQ(lines[12], recordLine(image, 13));
    EXPECT_EQ(lines[1638], recordLine(image, 1639));
    EXPECT_EQ(numberOf(lines.back()), 3276);
}

TEST(Reassembly, APartialBlockAndAPartialRecordAreDropped) {
    const auto image = patternImage(1);
    std::string store = storeOf(image).substr(0, 260 + 200);  // one block and a bit
    auto log = reassembleLog(store, 0);
    EXPECT_EQ(log.records, 12);  // 256 bytes: 12 whole records, record 13 is incomplete
    EXPECT_TRUE(reassembleLog("", 0).store1.empty());
}

TEST(Reassembly, ProgressIsTheBlockStartOfEachRecord) {
    std::vector<std::uint64_t> seen;
    reassembleLog(storeOf(patternImage(1)), 0, [&](std::uint64_t v) { seen.push_back(v); });
    ASSERT_EQ(seen.size(), 1638u);
    EXPECT_EQ(seen.front(), 1u);
    EXPECT_EQ(seen[12], 261u);  // record 13 ends in block 2
    EXPECT_EQ(seen.back(), 1u + 127 * 260);
}

TEST(Reassembly, DownloadHeaderLines) {
    EXPECT_EQ(downloadDHeader(2, 0),
              "EEPROM chips installed = 2\r\nPIC Sample Rate = 1 minute\r\n\r\n"
              "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\r\n");
    EXPECT_EQ(crlfLines(downloadDHeader(9, 4))[1], "PIC Sample Rate = 5 minutes");
}

}  // namespace
}  // namespace nimbrel
