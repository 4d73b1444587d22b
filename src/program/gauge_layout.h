#pragma once
// Where start-up puts the main window's scale ticks and labels and the rainbow rings around the
// wind rose. Plain data: the main window applies it to its controls.
#include "station/station_data.h"

#include <array>
#include <vector>

namespace nimbrel {

// Scales, in the order the main window numbers them.
enum GaugeScale {
    ScaleTempF,    // Line7(1..15) and Label11(1..15) beside Vbar(4)
    ScaleBarom,    // Line11(0..11) and Label15(0..11) beside Vbar(5)
    ScaleChillF,   // Line33(0..16) and Label1(0..16) beside Vbar(6)
    ScaleWindKph,  // Line32(0..16) and Label23(0..16) beside WindBar
};

struct ScaleLayout {
    int firstIndex = 0;            // control index of the first tick and label
    std::vector<double> tickY;     // tick firstIndex + k: Y of both end points, twips
    std::vector<double> labelTop;  // label firstIndex + k: Top, twips
};

struct RingLayout {
    double left, top, size;  // twips; width and height are both `size`
    int red, green, blue;    // border colour
};

inline constexpr int RainbowRingCount = 8;
inline constexpr int RainbowBorderWidth = 4;

struct GaugeLayout {
    std::array<ScaleLayout, 4> scales;
    std::array<RingLayout, RainbowRingCount> rings;
};

// The layout start-up applies. Positions run from the first one by repeated floating-point
// addition of the step, as the scales have always been laid out.
GaugeLayout gaugeLayout();

}  // namespace nimbrel
