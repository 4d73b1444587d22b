// The channel table against today's CSV export: every channel a poll has (all but the derived
// readings and the interval's gust) is a column of the header under its name, in the table's
// order, and the header holds no reading the table does not.
#include "logdata/csv_export.h"
#include "station/channels.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

std::vector<std::string> headerColumns() {
    std::vector<std::string> columns;
    std::stringstream in(CsvHeader);
    for (std::string c; std::getline(in, c, ',');)
        columns.push_back(c);
    return columns;
}

TEST(ChannelTable, EveryMeasuredChannelIsACsvColumnUnderItsName) {
    const std::vector<std::string> header = headerColumns();
    ASSERT_GE(header.size(), 2u);
    EXPECT_EQ(header.front(), "time");
    EXPECT_EQ(header.back(), "source");
    std::vector<std::string> exported;
    for (const Channel& c : Channels) {
        const bool measured = !c.derive && !c.intervalOnly;
        EXPECT_EQ(c.exported, measured) << c.name;
        if (c.exported) exported.emplace_back(c.name);
    }
    // The columns between the time and the source, in the same order.
    const std::vector<std::string> readings(header.begin() + 1, header.end() - 1);
    EXPECT_EQ(readings, exported);
}

TEST(ChannelTable, NamesAreFoundAndUnique) {
    for (size_t i = 0; i < Channels.size(); ++i) {
        const auto id = channelByName(Channels[i].name);
        ASSERT_TRUE(id) << Channels[i].name;
        EXPECT_EQ(*id, i) << Channels[i].name;
    }
    EXPECT_FALSE(channelByName("time"));
    EXPECT_FALSE(channelByName("Humidity"));
    EXPECT_FALSE(channelByName(""));
}

}  // namespace
}  // namespace nimbrel
