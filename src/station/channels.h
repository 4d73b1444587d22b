#pragma once
// The one table of the station's readings: each channel's name (the CSV export's column, the
// JSON and MQTT key, the archive's column), its caption on the page, its unit and decimals, what
// Home Assistant is told of it, whether the archive stores it, its metric, how an interval sums
// it up, and for a derived reading the formula that reckons it from the others. Everything that
// lists readings iterates over this table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbrel {

struct DerivedState;

// The channels in table order: the CSV export's columns in their order, the gust of an interval,
// then the derived readings.
enum ChannelId : std::uint8_t {
    ChHumidity,
    ChSoil,
    ChLight,
    ChWater,
    ChTemperatureC,
    ChTemperatureF,
    ChPressure,
    ChWindKph,
    ChWindMph,
    ChWindDirection,
    ChBeaufort,
    ChChillC,
    ChChillF,
    ChRainFlag,
    ChWindGust,
    ChDewPoint,
    ChHeatIndex,
    ChApparentTemperature,
    ChHumidex,
    ChPressureTendencyMb,
    ChPressureTendency,
    ChWindRun,
    ChRainMinutes,
    ChannelIdCount
};

// The values of one sample or interval, indexed by ChannelId; NaN for none.
using ChannelValues = std::array<double, ChannelIdCount>;

enum class ChannelKind {
    Number,  // a measurement (Home Assistant: a sensor)
    Flag,    // 0 or 1 (a binary sensor)
    Text,    // a word reckoned from the channel's number (a text sensor)
};

// How an interval's record sums the polls' values up.
enum class Aggregate {
    Mean,       // the mean of the polls that gave a number
    Direction,  // the mean of the wind vectors (speed-weighted; in a calm, of the vane alone)
    Any,        // a flag: 1 when any poll had it
    Highest,    // the highest value of the channel `source` (the gust: the highest speed)
    Last,       // the last poll's value (a day's running total, the 3-hour tendency)
};

struct Channel {
    std::string_view name;    // the CSV column, JSON/MQTT key and archive column
    std::string_view label;   // the caption on the page ("Humidity")
    std::string_view haName;  // the entity's name in Home Assistant ("Soil moisture")
    std::string_view unit;    // as the display writes it ("mB"), "" for none
    std::string_view haUnit;  // Home Assistant's unit_of_measurement ("mbar"), "" for none
    // Decimals as published; -1: the display's own form (up to 15 significant digits).
    int decimals;
    ChannelKind kind;
    std::string_view haClass;       // Home Assistant's device_class, "" for none
    std::string_view haStateClass;  // its state_class, "" for none
    bool imperial;                  // a conversion Home Assistant makes itself: only when asked
    bool exported;                  // a column of today's CSV export
    bool stored;                    // a column of the archive
    bool intervalOnly;              // no poll has it, only an interval (the gust)
    std::string_view metric;        // the /metrics name, in base units; "" for none
    std::string_view help;          // the /metrics help line
    Aggregate aggregate;
    ChannelId source;  // Highest: the channel whose highest value it is; else itself
    // A derived reading: its value from the sample's measured values (and the station's derived
    // state, nullptr when there is none); nullptr for a measurement.
    double (*derive)(const ChannelValues& values, const DerivedState* state);
    // A Text channel: the word for its number; empty for none.
    std::string_view (*text)(double value);
    // The channel whose value this one's most often equals (the gust the wind speed's, a
    // temperature reckoned from the temperature that), which the archive keeps as a mark
    // instead of the number; ChannelIdCount for none.
    ChannelId twin = ChannelIdCount;
};

// The formulas of the derived readings (channels.cpp), over the shown values they are reckoned
// from.
namespace formula {
double dewPoint(const ChannelValues& v, const DerivedState* state);
double heatIndex(const ChannelValues& v, const DerivedState* state);
double apparentTemperature(const ChannelValues& v, const DerivedState* state);
double humidexOf(const ChannelValues& v, const DerivedState* state);
double pressureTendencyMb(const ChannelValues& v, const DerivedState* state);
double windRun(const ChannelValues& v, const DerivedState* state);
double rainMinutes(const ChannelValues& v, const DerivedState* state);
std::string_view tendencyWord(double changeMb);
}  // namespace formula

// clang-format off
inline constexpr std::array<Channel, ChannelIdCount> Channels{{
    // name, label, haName, unit, haUnit, decimals, kind, haClass, haStateClass,
    // imperial, exported, stored, intervalOnly, metric, help, aggregate, source, derive, text,
    // twin (where there is one)
    {"humidity_pct", "Humidity", "Humidity", "%", "%", -1, ChannelKind::Number, "humidity",
     "measurement",
     false, true, true, false, "nimbrel_humidity_ratio",
     "Relative humidity as the main window shows it, 0 to 1.",
     Aggregate::Mean, ChHumidity, nullptr, nullptr},
    {"soil_pct", "Soil", "Soil moisture", "%", "%", -1, ChannelKind::Number, "moisture",
     "measurement",
     false, true, true, false, "nimbrel_soil_moisture_ratio", "Soil moisture, 0 to 1.",
     Aggregate::Mean, ChSoil, nullptr, nullptr},
    {"light_pct", "Light", "Light", "%", "%", -1, ChannelKind::Number, "", "measurement",
     false, true, true, false, "nimbrel_light_ratio", "Light, 0 to 1.",
     Aggregate::Mean, ChLight, nullptr, nullptr},
    {"water_pct", "Water", "Water", "%", "%", -1, ChannelKind::Number, "moisture", "measurement",
     false, true, true, false, "nimbrel_water_ratio", "Water, 0 to 1.",
     Aggregate::Mean, ChWater, nullptr, nullptr},
    {"temperature_c", "Temperature", "Temperature", "°C", "°C", 1, ChannelKind::Number,
     "temperature",
     "measurement",
     false, true, true, false, "nimbrel_temperature_celsius", "Temperature in degrees Celsius.",
     Aggregate::Mean, ChTemperatureC, nullptr, nullptr},
    {"temperature_f", "Temperature", "Temperature (F)", "°F", "°F", 1, ChannelKind::Number,
     "temperature", "measurement",
     true, true, false, false, "", "",
     Aggregate::Mean, ChTemperatureF, nullptr, nullptr},
    {"pressure_mb", "Pressure", "Pressure", "mB", "mbar", 0, ChannelKind::Number, "pressure",
     "measurement",
     false, true, true, false, "nimbrel_pressure_pascals", "Barometric pressure in pascals.",
     Aggregate::Mean, ChPressure, nullptr, nullptr},
    {"wind_kph", "Wind", "Wind speed", "km/h", "km/h", 1, ChannelKind::Number, "wind_speed",
     "measurement",
     false, true, true, false, "nimbrel_wind_speed_meters_per_second",
     "Wind speed in metres per second.",
     Aggregate::Mean, ChWindKph, nullptr, nullptr},
    {"wind_mph", "Wind", "Wind speed (mph)", "mph", "mph", 1, ChannelKind::Number, "wind_speed",
     "measurement",
     true, true, false, false, "", "",
     Aggregate::Mean, ChWindMph, nullptr, nullptr},
    {"wind_direction_deg", "Direction", "Wind direction", "°", "°", 0, ChannelKind::Number,
     "wind_direction", "measurement_angle",
     false, true, true, false, "nimbrel_wind_direction_degrees",
     "Wind direction in degrees from north.",
     Aggregate::Direction, ChWindDirection, nullptr, nullptr},
    {"beaufort", "Beaufort force", "Beaufort force", "", "", 0, ChannelKind::Number, "",
     "measurement",
     false, true, false, false, "nimbrel_wind_force_beaufort", "Beaufort force, 0 to 12.",
     Aggregate::Mean, ChBeaufort, nullptr, nullptr},
    {"chill_c", "Chill", "Wind chill", "°C", "°C", 1, ChannelKind::Number, "temperature",
     "measurement",
     false, true, true, false, "nimbrel_wind_chill_celsius", "Wind chill in degrees Celsius.",
     Aggregate::Mean, ChChillC, nullptr, nullptr, ChTemperatureC},
    {"chill_f", "Chill", "Wind chill (F)", "°F", "°F", 1, ChannelKind::Number, "temperature",
     "measurement",
     true, true, false, false, "", "",
     Aggregate::Mean, ChChillF, nullptr, nullptr},
    {"rain_flag", "Rain", "Rain", "", "", 0, ChannelKind::Flag, "moisture", "",
     false, true, true, false, "nimbrel_rain", "1 while the unit reports rain, else 0.",
     Aggregate::Any, ChRainFlag, nullptr, nullptr},
    {"wind_gust_kph", "Gust", "Wind gust", "km/h", "km/h", 1, ChannelKind::Number, "wind_speed",
     "measurement",
     false, false, true, true, "nimbrel_wind_gust_meters_per_second",
     "The highest wind speed of the last minute, in metres per second.",
     Aggregate::Highest, ChWindKph, nullptr, nullptr, ChWindKph},
    {"dew_point_c", "Dew point", "Dew point", "°C", "°C", 1, ChannelKind::Number, "temperature",
     "measurement",
     false, false, true, false, "nimbrel_dew_point_celsius", "Dew point in degrees Celsius.",
     Aggregate::Mean, ChDewPoint, &formula::dewPoint, nullptr, ChTemperatureC},
    {"heat_index_c", "Heat index", "Heat index", "°C", "°C", 1, ChannelKind::Number, "temperature",
     "measurement",
     false, false, true, false, "nimbrel_heat_index_celsius", "Heat index in degrees Celsius.",
     Aggregate::Mean, ChHeatIndex, &formula::heatIndex, nullptr, ChTemperatureC},
    {"apparent_temperature_c", "Feels like", "Apparent temperature", "°C", "°C", 1,
     ChannelKind::Number,
     "temperature", "measurement",
     false, false, true, false, "nimbrel_apparent_temperature_celsius",
     "Apparent temperature in degrees Celsius.",
     Aggregate::Mean, ChApparentTemperature, &formula::apparentTemperature, nullptr,
     ChTemperatureC},
    {"humidex", "Humidex", "Humidex", "", "", 1, ChannelKind::Number, "", "measurement",
     false, false, true, false, "nimbrel_humidex", "Humidex.",
     Aggregate::Mean, ChHumidex, &formula::humidexOf, nullptr, ChTemperatureC},
    {"pressure_tendency_mb", "Pressure change (3 hours)", "Pressure change (3 hours)", "mB",
     "mbar", 1,
     ChannelKind::Number, "pressure", "measurement",
     false, false, true, false, "nimbrel_pressure_tendency_pascals",
     "Change of pressure over the last three hours in pascals.",
     Aggregate::Last, ChPressureTendencyMb, &formula::pressureTendencyMb, nullptr},
    {"pressure_tendency", "Pressure tendency", "Pressure tendency", "", "", 1, ChannelKind::Text,
     "",
     "",
     false, false, false, false, "", "",
     Aggregate::Last, ChPressureTendency, &formula::pressureTendencyMb, &formula::tendencyWord},
    {"wind_run_km", "Wind run today", "Wind run today", "km", "km", 1, ChannelKind::Number,
     "distance",
     "total_increasing",
     false, false, true, false, "nimbrel_wind_run_meters",
     "Distance of wind since local midnight in metres.",
     Aggregate::Last, ChWindRun, &formula::windRun, nullptr},
    {"rain_minutes", "Rain today", "Rain today", "min", "min", 0, ChannelKind::Number, "duration",
     "total_increasing",
     false, false, true, false, "nimbrel_rain_seconds", "Time with rain since local midnight in seconds.",
     Aggregate::Last, ChRainMinutes, &formula::rainMinutes, nullptr},
}};
// clang-format on

// The channel of a name; none for a name the table does not hold.
constexpr std::optional<ChannelId> channelByName(std::string_view name) {
    for (size_t i = 0; i < Channels.size(); ++i)
        if (Channels[i].name == name) return static_cast<ChannelId>(i);
    return std::nullopt;
}

// Each row sits at its id: a row's `source` is its own id but for the gust's.
constexpr bool rowsAtTheirIds() {
    for (size_t i = 0; i < Channels.size(); ++i)
        if (Channels[i].aggregate != Aggregate::Highest && Channels[i].source != i) return false;
    return true;
}
static_assert(rowsAtTheirIds());
static_assert(channelByName("humidity_pct") == ChHumidity);
static_assert(channelByName("rain_flag") == ChRainFlag);
static_assert(channelByName("wind_gust_kph") == ChWindGust);
static_assert(channelByName("dew_point_c") == ChDewPoint);
static_assert(channelByName("pressure_tendency") == ChPressureTendency);
static_assert(channelByName("rain_minutes") == ChRainMinutes);

constexpr const Channel& channel(ChannelId id) {
    return Channels[id];
}
constexpr bool isDerived(ChannelId id) {
    return Channels[id].derive != nullptr;
}

}  // namespace nimbrel
