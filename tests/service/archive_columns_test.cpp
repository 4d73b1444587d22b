// The archive's columns follow the channel table: the stored channels in its order, the column
// lists the statements name, and the twin each reading's compact form refers to.
#include "service/archive.h"
#include "service/archive_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

TEST(ArchiveColumns, AreTheStoredChannelsInTableOrderEachWithItsOwnMember) {
    std::vector<ChannelId> stored;
    for (size_t i = 0; i < Channels.size(); ++i)
        if (Channels[i].stored) stored.push_back(static_cast<ChannelId>(i));
    ASSERT_EQ(stored.size(), ArchiveColumns.size());
    for (size_t c = 0; c < ArchiveColumns.size(); ++c) {
        EXPECT_EQ(ArchiveColumns[c].channel, stored[c]);
        EXPECT_EQ(std::string(ArchiveColumns[c].name), Channels[stored[c]].name);
        // Writing one member is seen through this column alone.
        ArchiveRow row;
        row.*ArchiveColumns[c].value = 1234.5;
        for (size_t k = 0; k < ArchiveColumns.size(); ++k)
            EXPECT_EQ(row.*ArchiveColumns[k].value == 1234.5, k == c) << ArchiveColumns[k].name;
    }
}

TEST(ArchiveColumns, TheStatementsNameTheColumnsAsTheTableHasThem) {
    // The lists as the schema has always had them: a change here changes every file's layout.
    EXPECT_STREQ(ArchiveRowColumnNames,
                 "time, interval_s, polls, humidity_pct, soil_pct, light_pct, water_pct, "
                 "temperature_c, pressure_mb, wind_kph, wind_direction_deg, chill_c, rain_flag, "
                 "wind_gust_kph, dew_point_c, heat_index_c, apparent_temperature_c, humidex, "
                 "pressure_tendency_mb, wind_run_km, rain_minutes, source_id");
    EXPECT_STREQ(MeasuredRowColumnNames,
                 "time, interval_s, polls, humidity_pct, soil_pct, light_pct, water_pct, "
                 "temperature_c, pressure_mb, wind_kph, wind_direction_deg, chill_c, rain_flag, "
                 "wind_gust_kph");
    std::string names = "time, interval_s, polls";
    for (const ArchiveColumn& c : ArchiveColumns)
        names += std::string(", ") + c.name;
    EXPECT_EQ(std::string(ArchiveRowColumnNames), names + ", source_id");
    EXPECT_EQ(archive_parts::RowTableColumns, 3 + static_cast<int>(ArchiveColumns.size()) + 1);
}

TEST(ArchiveColumns, ATwinIsTheReadingAValueMostOftenEquals) {
    const struct {
        ChannelId channel;
        ChannelId twin;  // ChannelIdCount: none
    } cases[] = {
        {ChWindGust, ChWindKph},
        {ChChillC, ChTemperatureC},
        {ChDewPoint, ChTemperatureC},
        {ChHeatIndex, ChTemperatureC},
        {ChApparentTemperature, ChTemperatureC},
        {ChHumidex, ChTemperatureC},
        {ChTemperatureC, ChannelIdCount},
        {ChWindKph, ChannelIdCount},
        {ChHumidity, ChannelIdCount},
        {ChRainFlag, ChannelIdCount},
        {ChPressureTendencyMb, ChannelIdCount},
        {ChWindRun, ChannelIdCount},
        {ChRainMinutes, ChannelIdCount},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(Channels[t.channel].name);
        const int want =
            t.twin == ChannelIdCount ? -1 : static_cast<int>(archive_columns::indexOf(t.twin));
        EXPECT_EQ(archive_parts::twinOf(archive_columns::indexOf(t.channel)), want);
    }
}

}  // namespace
}  // namespace nimbrel
