#pragma once
// One row of the archive, and its stored readings: the channels the table stores, in its
// order, each with its member of ArchiveRow, and the column lists the statements name, all made
// from the channel table.
#include "station/channels.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel {

// One row of the archive. NaN stands for no value (NULL in the table).
struct ArchiveRow {
    std::int64_t time = 0;  // the interval's end (an imported sample's own time), Unix seconds
    std::int64_t interval_s = 0;
    std::int64_t polls = 0;
    double humidity_pct = NAN, soil_pct = NAN, light_pct = NAN, water_pct = NAN;
    double temperature_c = NAN, pressure_mb = NAN, wind_kph = NAN, wind_direction_deg = NAN;
    double chill_c = NAN, rain_flag = NAN, wind_gust_kph = NAN;
    // Reckoned from the readings (an interval's: the mean of its polls' values).
    double dew_point_c = NAN, heat_index_c = NAN, apparent_temperature_c = NAN, humidex = NAN;
    // The running readings (an interval's: its last poll's values).
    double pressure_tendency_mb = NAN, wind_run_km = NAN, rain_minutes = NAN;
    std::string source;  // the D file's name, or "live"
};

// The stored readings: the channels the table stores, in its order (the CSV export's columns
// without the Fahrenheit, mph and Beaufort forms, which are computed on the way out, and the
// gust), each with its member of ArchiveRow.
struct ArchiveColumn {
    const char* name;  // the channel's name
    double ArchiveRow::*value;
    ChannelId channel;
};
namespace archive_columns {
// The member of ArchiveRow that holds each stored channel (any order: the columns follow the
// channel table).
struct Member {
    ChannelId channel;
    double ArchiveRow::*value;
};
inline constexpr Member Members[] = {
    {ChHumidity, &ArchiveRow::humidity_pct},
    {ChSoil, &ArchiveRow::soil_pct},
    {ChLight, &ArchiveRow::light_pct},
    {ChWater, &ArchiveRow::water_pct},
    {ChTemperatureC, &ArchiveRow::temperature_c},
    {ChPressure, &ArchiveRow::pressure_mb},
    {ChWindKph, &ArchiveRow::wind_kph},
    {ChWindDirection, &ArchiveRow::wind_direction_deg},
    {ChChillC, &ArchiveRow::chill_c},
    {ChRainFlag, &ArchiveRow::rain_flag},
    {ChWindGust, &ArchiveRow::wind_gust_kph},
    {ChDewPoint, &ArchiveRow::dew_point_c},
    {ChHeatIndex, &ArchiveRow::heat_index_c},
    {ChApparentTemperature, &ArchiveRow::apparent_temperature_c},
    {ChHumidex, &ArchiveRow::humidex},
    {ChPressureTendencyMb, &ArchiveRow::pressure_tendency_mb},
    {ChWindRun, &ArchiveRow::wind_run_km},
    {ChRainMinutes, &ArchiveRow::rain_minutes},
};
constexpr size_t storedChannels() {
    size_t n = 0;
    for (const Channel& c : Channels)
        n += c.stored;
    return n;
}
// The member of a channel; nullptr for none.
constexpr double ArchiveRow::*memberOf(ChannelId id) {
    for (const Member& m : Members)
        if (m.channel == id) return m.value;
    return nullptr;
}
constexpr std::array<ArchiveColumn, storedChannels()> columns() {
    std::array<ArchiveColumn, storedChannels()> a{};
    size_t c = 0;
    for (size_t i = 0; i < Channels.size(); ++i)
        if (Channels[i].stored) {
            const auto id = static_cast<ChannelId>(i);
            a[c++] = {Channels[i].name.data(), memberOf(id), id};
        }
    return a;
}
}  // namespace archive_columns
inline constexpr std::array<ArchiveColumn, archive_columns::storedChannels()> ArchiveColumns =
    archive_columns::columns();
// The columns of schema version 2, before the derived ones: what a record on MQTT carries.
inline constexpr size_t MeasuredColumns = 11;
namespace archive_columns {
// Every stored channel has a member, and each member one stored channel.
constexpr bool everyColumnHasItsMember() {
    for (const ArchiveColumn& c : ArchiveColumns)
        if (c.value == nullptr) return false;
    for (const Member& m : Members)
        if (!Channels[m.channel].stored) return false;
    return std::size(Members) == ArchiveColumns.size();
}
static_assert(everyColumnHasItsMember());
// No two columns share a member.
constexpr bool membersApart() {
    for (size_t a = 0; a < ArchiveColumns.size(); ++a)
        for (size_t b = a + 1; b < ArchiveColumns.size(); ++b)
            if (ArchiveColumns[a].value == ArchiveColumns[b].value) return false;
    return true;
}
static_assert(membersApart());

// "time, interval_s, polls, " then the names of the first `readings` columns, each followed by
// ", ", then `last`.
constexpr size_t namesLength(size_t readings, std::string_view last) {
    size_t n = std::string_view("time, interval_s, polls, ").size() + last.size();
    for (size_t c = 0; c < readings; ++c)
        n += std::string_view(ArchiveColumns[c].name).size() + 2;
    return n;
}
template <size_t Readings, size_t Length>
constexpr std::array<char, Length + 1> namesText(std::string_view last) {
    std::array<char, Length + 1> text{};
    size_t n = 0;
    const auto put = [&](std::string_view s) {
        for (char ch : s)
            text[n++] = ch;
    };
    put("time, interval_s, polls, ");
    for (size_t c = 0; c < Readings; ++c) {
        put(ArchiveColumns[c].name);
        put(", ");
    }
    put(last);
    text[n] = '\0';
    return text;
}
inline constexpr auto RowNames =
    namesText<ArchiveColumns.size(), namesLength(ArchiveColumns.size(), "source_id")>("source_id");
// The measured readings, the last without its comma.
inline constexpr auto MeasuredNames =
    namesText<MeasuredColumns - 1,
              namesLength(MeasuredColumns - 1, ArchiveColumns[MeasuredColumns - 1].name)>(
        ArchiveColumns[MeasuredColumns - 1].name);
}  // namespace archive_columns
// Every column of the archive table as the statements name them: a reading c at 3 + c, the
// source's id last.
inline constexpr const char* ArchiveRowColumnNames = archive_columns::RowNames.data();
// The columns a reader of the measured readings alone takes (the history): a reading c at 3 + c.
inline constexpr const char* MeasuredRowColumnNames = archive_columns::MeasuredNames.data();
namespace archive_columns {
// The column of a channel; ArchiveColumns.size() for one the archive does not store.
constexpr size_t indexOf(ChannelId id) {
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        if (ArchiveColumns[c].channel == id) return c;
    return ArchiveColumns.size();
}
constexpr bool measuredFirst() {
    for (size_t c = 0; c < ArchiveColumns.size(); ++c)
        // The derived rows follow the measured ones in the table, the dew point first (an id,
        // not the formula's pointer: a pointer is no constant under the sanitizers).
        if ((ArchiveColumns[c].channel >= ChDewPoint) != (c >= MeasuredColumns)) return false;
    return true;
}
static_assert(measuredFirst());
}  // namespace archive_columns
inline constexpr size_t WindDirectionColumn = archive_columns::indexOf(ChWindDirection);
inline constexpr size_t RainFlagColumn = archive_columns::indexOf(ChRainFlag);
inline constexpr size_t WindGustColumn = archive_columns::indexOf(ChWindGust);

}  // namespace nimbrel
