#pragma once
// The live display of one poll: averaging, the "Now" texts, the conversion, gauges, value texts,
// rainbow, balances, the direction dot, speed and Beaufort texts, chill, sliders, the graph row
// and the ring index. Computed here without a window; the main window shows the result and the
// headless monitor prints it.
#include "station/station_data.h"

#include <array>
#include <string>

namespace nimbrel {

// Gauge order in `gauges`: Vbar(0) .. Vbar(6), then WindBar.
inline constexpr int WindBarIndex = 7;

// The maxima of the gauges, in that order.
inline constexpr std::array<double, 8> GaugeMaxima{100, 100, 100, 100, 80, 110, 95, 160};
// What the temperature and chill gauges add to degrees C: their ranges start at -30 C and
// -44.5 C.
inline constexpr double TempGaugeOffset = 30;
inline constexpr double ChillGaugeOffset = 44.5;

struct DisplayLimits {
    std::array<double, 8> gaugeMax = GaugeMaxima;
    std::array<double, 8> gaugeMin{0, 0, 0, 0, 0, 0, 0, 0};
    double sliderNSMin = -100, sliderNSMax = 100;
    double sliderWEMin = -100, sliderWEMax = 100;
    // The centre of the wind rose: first point of the invisible WestLine, in twips.
    double westLineX1 = WindRoseLeft + WindRoseWidth / 2;
    double westLineY1 = WindRoseTop + WindRoseWidth / 2;
};

// What the main window shows; the poll overwrites it. Gauges and the dot carry a flag telling
// whether this poll set them.
struct LiveDisplay {
    // HumidNow, SoilNow, LightNow, WaterNow, TempNow, BaromNow, WindNowN, WindNowS, WindNowW,
    // WindNowE
    std::array<std::string, 10> now;
    std::array<double, 8> gauges{};
    std::array<bool, 8> gaugeSet{};
    std::string HumidQty, SoilQty, LightQty, WaterQty;
    std::string TempQtyC0, TempQtyF0, BaromQty;
    std::string WindNdiff, WindWdiff, Degrees, WindQtyK0, WindQtyM0, ForceW;
    std::string TempQtyF1, TempQtyC1;
    std::string SampleCount = "Sample 0";
    bool Picture1Visible = false;
    bool rainbowVisible = false;
    bool dotSet = false;
    double dotTop = 0, dotLeft = 0;
    double LastDotMagnitude = 0;
    double LastDotNS = 0, LastDotWE = 0;  // the balances at which the dot was last placed
    double SliderNS = 0, SliderWE = 0;
    bool graphWrapped = false;  // the row counter wrapped: the graph's Line2 is to be shown
    // The numbers the value texts were written from (HumidQty .. TempQtyC1), before their
    // screen form: what the poll's Sample takes.
    struct Shown {
        double humidity = 0, soil = 0, light = 0, water = 0;
        double temperatureC = 0, temperatureF = 0, pressure = 0;
        double windKph = 0, windMph = 0, direction = 0, beaufort = 0;
        double chillC = 0, chillF = 0;
    } shown;
};

// The Beaufort force for a speed in mph.
int beaufortForce(double mph);

// Steps of one poll after the frame was decoded (and its line recorded). `average` is the tick
// of CheckAverage.
void updateLiveDisplay(StationData& s, const Calibration& c, GraphTable& g, LiveDisplay& d,
                       const DisplayLimits& limits, bool average);

// The texts the headless monitor prints, in its column order.
std::string monitorLine(const LiveDisplay& d);

}  // namespace nimbrel
