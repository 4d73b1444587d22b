#pragma once
// The layout of the main window `Nimbrel`: one row a control (twips), the gauges and the scales
// that start-up aligns. Plain data: the window builds its controls by looping over it and the
// layout test reads it.
#include "platform/control_spec.h"

#include <array>
#include <vector>

namespace nimbrel {

inline constexpr const char* MainCaption = "VOK HALVORA V1.0 27JUN03";
inline constexpr const char* ChangeSettingsIdle = " Change Settings";
inline constexpr const char* ChangeSettingsActive = "Save New Settings";
inline constexpr const char* RecordingIdle = " Start Record";
inline constexpr const char* RecordingActive = " End Record";
inline constexpr const char* RunItIdle = "Run";
inline constexpr const char* RunItPolling = "Stop";

// The window's size, twips.
inline constexpr double MainWidth = 13250, MainHeight = 6900;

enum class MainStyle {
    GreenButton,
    GreenButtonBold,
    CyanButton,
    CyanButtonBold,
    MagentaButtonBold,
    Heading,         // a column heading of the calibration grid
    ItemLabel,       // the item name of a grid row
    SmallItemLabel,  // the item name of a wind row
    CalibrationBox,  // a calibration text box, locked outside the settings mode
    NowBox,          // a raw reading in hexadecimal
    Mark,            // the H (hexadecimal) or D (decimal) mark of a grid row
    PlainLabel,
    RightLabel,
    CheckBox,
    Counter,      // the sample counter
    RainPicture,  // the rain picture
    Brand,
    Gauge,  // a bar gauge of mainGauges()
    GaugeCaption,
    ValueText,        // a gauge's value in its unit
    ScaleLabel,       // a scale label that start-up moves to its place
    FixedScaleLabel,  // a scale label in its own place
    Unit,             // a scale's unit
    VerticalSlider,
    HorizontalSlider,
    ReadoutCaption,
    Readout,  // direction, force and the balances below the rose
    RoseLetter,
    RateCaption,  // the sample-rate caption
    YellowBox,    // the recorded count and the D file name
    Notice,
    NoticeBold,
    TimingList,
};

using MainControl = ControlSpec<MainStyle>;

// Every control of the window, in the order they are created.
const std::vector<MainControl>& mainControls();

// What a screen reader calls a control that shows no caption of its own: a grid box by its row
// and column ("Humid now", "Humid max", "Wind NS adjust"), a reading by what it shows, the
// sliders and lists by their purpose. Empty for a control whose caption names it.
std::string mainAccessibleName(const std::string& controlName);

// The gauges Vbar(0) .. Vbar(6) and WindBar, in the live display's order; their maxima are the
// live display's GaugeMaxima.
struct GaugeSpec {
    const char* name;
    double left, top, height;  // twips; every gauge is GaugeWidth wide
    const char* caption;       // the caption above the gauge
    int red, green, blue;      // the fill colour
};
inline constexpr double GaugeWidth = 300;
const std::array<GaugeSpec, 8>& mainGauges();

// The scales whose ticks and labels start-up places (in the order of GaugeScale): the ticks' x
// range, the labels' left, and the captions from `top` down in `step`.
struct ScaleSpec {
    int first, count;
    double tickX1, tickX2, labelLeft;
    int top, step;
    const char* labelName;  // labels are named labelName_index
};
const std::array<ScaleSpec, 4>& mainScales();

// The minor ticks of the percentage scale, twips: x range, and y of the value v (0..100).
inline constexpr double PercentTickX1 = 6800, PercentTickX2 = 6830;
inline constexpr double percentTickY(int v) {
    return 960 + (100 - v) * 48;
}

// The direction dot's size, twips.
inline constexpr double DotSize = 255;

}  // namespace nimbrel
