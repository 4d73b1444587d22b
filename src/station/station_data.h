#pragma once
// The station's shared vocabulary: the channel variables, the calibration table, the wind and
// temperature results, the averaging rings and the graph table. Plain data, owned by Program.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

inline constexpr int ChannelCount = 10;
inline constexpr int FrameLength = 22;
inline constexpr int RingLength = 16;
inline constexpr int GraphRows = 10001;      // rows 0 to 10000
inline constexpr int GraphColumns = 11;      // columns 0 to 10
inline constexpr int GraphPlotWidth = 9850;  // width in twips of the graph window's plot frame

// Frame / D-file order of the ten channels.
enum FrameChannel {
    FrameHumid,
    FrameSoil,
    FrameLight,
    FrameWater,
    FrameWindN,
    FrameWindS,
    FrameWindW,
    FrameWindE,
    FrameTemp,
    FrameBarom
};

// Conversion order: the slots of ChannelIn.
enum ConversionSlot {
    SlotHumid,
    SlotSoil,
    SlotLight,
    SlotWater,
    SlotTemp,
    SlotBarom,
    SlotWindN,
    SlotWindS,
    SlotWindW,
    SlotWindE,
    SlotFlags
};

// The D-file column names in frame order.
inline constexpr std::array<const char*, ChannelCount> DColumnNames = {
    "Humid", "Soil", "Light", "Water", "Wind0", "Wind1", "Wind2", "Wind3", "Temp", "Barom"};

// The calibration table: the texts of the main window's boxes, parsed at every use.
struct Calibration {
    std::array<std::string, 6> Max{"1533", "2000", "0FED", "0336", "1", "8"};
    std::array<std::string, 6> Min{"1209", "0024", "03D2", "0017", "20", "7"};
    std::array<std::string, 8> Comp{"0", "0", "0", "0", "0", "-538", "0", "0"};
    std::array<std::string, 8> TempComp{"0", "0", "0", "0", "0", "0", "0", "0"};
    std::string Rainbow = "95";
    std::string TempRef = "22.9C";

    bool operator==(const Calibration&) const = default;
};

// The numbers of the calibration texts as the conversion reads them: the spans of channels 0
// to 3 as hexadecimal, the rest as decimal.
struct CalibrationNumbers {
    std::array<double, 4> hi{}, lo{};              // Max(i), Min(i) of the percentage channels
    double tempMultiplier = 0, tempDivisor = 0;    // Max(4), Min(4)
    double baromMultiplier = 0, baromDivisor = 0;  // Max(5), Min(5)
    std::array<double, 8> comp{}, tempComp{};
    double tempRef = 0, rainbow = 0;
};

// The wind rose Shape1 of the main window, twips: the direction dot, the balance sliders and the
// wind divisor are placed and scaled against it.
inline constexpr int WindRoseLeft = 3340, WindRoseTop = 460, WindRoseWidth = 2655;

struct StationConstants {
    double WindScale = 1.494;  // 2.988 / 2, km/h per unit of WindMagnitude
    double RadPerDegree = 3.141592653589 / 180;
    int WindDivisor = WindRoseWidth / 2;  // half the width of the wind rose in whole twips
};

struct StationData {
    // Channel variables: raw (or averaged) readings until the conversion overwrites them.
    double HumidRaw = 0, SoilRaw = 0, LightRaw = 0, WaterRaw = 0;
    double WindNRaw = 0, WindSRaw = 0, WindWRaw = 0, WindERaw = 0;
    double TempRaw = 0, BaromRaw = 0;

    std::array<double, 11> ChannelIn{};
    std::array<std::uint8_t, FrameLength> RawFrame{};
    int FrameFlags = 0;

    // Results of the conversion.
    double WindNS = 0, WindWE = 0, WindMagnitude = 0, WindAngle = 0;
    double WindKph = 0, WindMph = 0, WindChill = 0, TempShift = 0;
    int NoWind = 0;

    // Averaging: one ring of 16 per channel, in frame order.
    std::array<std::array<double, RingLength>, ChannelCount> AverageRing{};
    int AverageIndex = 0;

    StationConstants constants;
};

// The graph table the graph window plots, with its row counter.
struct GraphTable {
    std::vector<std::array<double, GraphColumns>> GraphSamples =
        std::vector<std::array<double, GraphColumns>>(GraphRows);
    int GraphCount = 0;
};

}  // namespace nimbrel
