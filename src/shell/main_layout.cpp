#include "shell/main_layout.h"

#include "station/station_data.h"

#include <string>

namespace nimbrel {

namespace {

using S = MainStyle;

// The notices over the panel.
const char* const Text15Text = "Sampling has been suspended. \n"
                               "You may now change the \n"
                               "settings in the boxes.\n"
                               "Click 'Save New Settings' \n"
                               "to save the settings and start the \n"
                               "program running again. The new \n"
                               "settings are recalled next time \n"
                               "you run the program";
const char* const Text16Text = "Button cannot be used \n"
                               "while Recording is in \n"
                               "progress!";

// The calibration grid: columns, rows (twips).
constexpr double ColItem = 120, ColNow = 740, ColMax = 1260, ColMin = 1780, ColHD = 2290,
                 ColAdjust = 2410, ColTempComp = 2870;
constexpr double WNow = 500, WAdjust = 440, WTempComp = 380;
constexpr double RowTop = 400, RowStep = 300, RowHeight = 270;

void addGrid(std::vector<MainControl>& c) {
    auto heading = [&](const char* text, double left, double width) {
        c.push_back({"", left, 130, width, 240, text, "", S::Heading});
    };
    heading("Item", ColItem, 600);
    heading("Now", ColNow, WNow);
    heading("Max", ColMax, WNow);
    heading("Min", ColMin, WNow);
    heading(" Adjust", ColAdjust - 60, WAdjust + 80);  // up to the next column's heading
    heading(" C +/-", ColTempComp, WTempComp + 40);

    auto box = [&](const std::string& name, double left, double top, double width) {
        c.push_back({name, left, top, width, RowHeight, "", "", S::CalibrationBox});
    };
    auto nowBox = [&](const char* name, double left, double top) {
        c.push_back({name, left, top, WNow, RowHeight, "0000", "", S::NowBox});
    };
    auto mark = [&](const char* text, double top) {
        c.push_back({"", ColHD, top, 110, RowHeight, text, "", S::Mark});
    };
    static const char* const items[8] = {"Humid", "Soil",  "Light",   "Water",
                                         "Temp",  "Barom", "Wind NS", "Wind WE"};
    static const char* const nowNames[10] = {"HumidNow", "SoilNow",  "LightNow", "WaterNow",
                                             "TempNow",  "BaromNow", "WindNowN", "WindNowS",
                                             "WindNowW", "WindNowE"};
    for (int row = 0; row < 8; ++row) {
        const double top = RowTop + row * RowStep;
        const std::string n = std::to_string(row);
        c.push_back({"", ColItem, top, 620, RowHeight, items[row], "",
                     row < 6 ? S::ItemLabel : S::SmallItemLabel});
        if (row < 6) {
            nowBox(nowNames[row], ColNow, top);
            box("Max_" + n, ColMax, top, WNow);
            box("Min_" + n, ColMin, top, WNow);
            mark(row < 4 ? "H" : "D", top);
        } else {
            // The wind rows show two readings each: N and S, W and E.
            const int first = row == 6 ? 6 : 8;
            nowBox(nowNames[first], ColNow, top);
            nowBox(nowNames[first + 1], ColMax, top);
            mark("D", top);
        }
        box("Comp_" + n, ColAdjust, top, WAdjust);
        box("TempComp_" + n, ColTempComp, top, WTempComp);
    }
    const double top = RowTop + 8 * RowStep + 60;
    c.push_back({"", ColItem, top, 600, RowHeight, "C-Ref", "", S::PlainLabel});
    box("TempRef", ColNow, top, WNow);
    c.push_back({"", ColMin, top, WNow, RowHeight, "RBow", "", S::RightLabel});
    box("Rainbow", ColAdjust, top, WAdjust);

    c.push_back({"CheckAverage", 120, 3420, 1000, 280, "Average", "", S::CheckBox});
    c.push_back({"SampleCount", 1200, 3420, 1300, 280, "Sample 0", "", S::Counter});
    c.push_back({"Picture1", 2520, 3330, 660, 540, "", "Rain detected", S::RainPicture});
    c.push_back({"", 120, 4300, 3000, 900,
                 "<div style='color:#8fb3d9; font-size:14pt; font-weight:bold;'>NIMBREL</div>"
                 "<div style='color:#6f8aa6;'>weather station</div>",
                 "", S::Brand});
}

void addGauges(std::vector<MainControl>& c) {
    const auto& gauges = mainGauges();
    for (const GaugeSpec& g : gauges) {
        c.push_back({g.name, g.left, g.top, GaugeWidth, g.height, "", "", S::Gauge});
        c.push_back({"", g.left - 60, 100, GaugeWidth + 120, 230, g.caption, "", S::GaugeCaption});
    }
    // The value texts, centred over their gauge.
    auto valueText = [&](const char* name, int gauge, double top, double widen = 0) {
        const GaugeSpec& g = gauges[static_cast<std::size_t>(gauge)];
        c.push_back({name, g.left - 150 - widen, top, GaugeWidth + 300 + 2 * widen, 250, "", "",
                     S::ValueText});
    };
    valueText("HumidQty", 0, 360);
    valueText("SoilQty", 1, 640);
    valueText("LightQty", 2, 360);
    valueText("WaterQty", 3, 640);
    valueText("TempQtyC_0", 4, 360, 60);
    valueText("TempQtyF_0", 4, 640, 60);
    valueText("BaromQty", 5, 500, 80);
    valueText("WindQtyK_0", 7, 360, 60);
    valueText("WindQtyM_0", 7, 640, 60);
    valueText("TempQtyF_1", 6, 360, 60);
    valueText("TempQtyC_1", 6, 640, 60);

    // The labels of the scales start-up aligns; it sets their tops.
    for (const ScaleSpec& d : mainScales())
        for (int k = 0; k < d.count; ++k)
            c.push_back({std::string(d.labelName) + "_" + std::to_string(d.first + k), d.labelLeft,
                         0, 420, 200, std::to_string(d.top - d.step * k), "", S::ScaleLabel});
    // The scales that keep their own places: percent, °C of the temperature and chill gauges,
    // mph.
    auto fixedLabel = [&](int value, double left, double centreY) {
        c.push_back(
            {"", left, centreY - 100, 330, 200, std::to_string(value), "", S::FixedScaleLabel});
    };
    for (int v = 0; v <= 100; v += 20)
        fixedLabel(v, 6470, 960 + (100 - v) * 48);
    for (int t = 50; t >= -30; t -= 10)
        fixedLabel(t, 8510, 953 + (50 - t) * 60.3);
    for (int t = 50; t >= -40; t -= 10)
        fixedLabel(t, 11960, 923 + (50.5 - t) * 60.3);
    for (int m = 0; m <= 100; m += 20)
        fixedLabel(m, 10740, 5760 - 48.0 * m);
    auto unit = [&](const char* text, double left, double top) {
        c.push_back({"", left, top, 420, 200, text, "", S::Unit});
    };
    // Left of the scale and higher than the other units: clear of the line-count box under it.
    unit("%", 6330, 5770);
    unit("°C", 8510, 5860);
    unit("°F", 9290, 5860);
    unit("mB", 10230, 5860);
    unit("mph", 10740, 5860);
    unit("km/h", 11510, 5860);
    unit("°C", 11960, 6700);
    unit("°F", 12740, 6700);
}

void addRose(std::vector<MainControl>& c) {
    c.push_back({"SliderNS", WindRoseLeft + WindRoseWidth + 105, WindRoseTop, 330, WindRoseWidth,
                 "", "", S::VerticalSlider});
    c.push_back({"SliderWE", WindRoseLeft, 3560, WindRoseWidth, 300, "", "", S::HorizontalSlider});
    auto readout = [&](const char* caption, const char* name, double left, double top) {
        c.push_back({"", left, top, 1300, 230, caption, "", S::ReadoutCaption});
        c.push_back({name, left, top + 230, 1240, 300, "", "", S::Readout});
    };
    readout("Direction (deg)", "Degrees", 3340, 3960);
    readout("Beaufort force", "ForceW", 4760, 3960);
    readout("N-S balance, mph", "WindNdiff", 3340, 4620);
    readout("W-E balance, mph", "WindWdiff", 4760, 4620);
    c.push_back({"", 4580, 470, 180, 240, "N", "", S::RoseLetter});
    c.push_back({"", 4580, 2860, 180, 240, "S", "", S::RoseLetter});
    c.push_back({"", 3370, 1660, 180, 240, "W", "", S::RoseLetter});
    c.push_back({"", 5780, 1660, 180, 240, "E", "", S::RoseLetter});
}

void addCommands(std::vector<MainControl>& c) {
    c.insert(
        c.end(),
        {
            {"RunIt", 3120, 6120, 735, 495, "Run", "Start/Stop live monitoring", S::GreenButton},
            {"ChangeSettings", 3960, 6140, 1095, 495, ChangeSettingsIdle,
             "Allows settings to be changed. Halts sampling. Cannot be used when recording.",
             S::CyanButtonBold},
            {"ReloadTimings", 3960, 6120, 1095, 495, "Reload Timings",
             "Reloads sample rate timing values", S::MagentaButtonBold},
            {"GraphScreen", 2160, 5880, 835, 495, " Show Graph",
             "Displays data as waveforms on separate screen", S::CyanButtonBold},
            {"HexDecButton", 5160, 3120, 615, 385, "Hex", "Shows/hides sensor values in Hex",
             S::CyanButtonBold},
            {"Beaufort", 360, 5880, 735, 497, "Beaufort",
             "Displays Beaufort's \"Wind Force\" relationships", S::CyanButton},
            {"Dir", 1200, 5880, 855, 497, "Directory", "Opens the folder and file selection screen",
             S::CyanButtonBold},
            {"Recording", 5160, 6120, 1095, 495, RecordingIdle,
             "Records live data to disk, or downloads the unit's EEPROM log", S::GreenButtonBold},
            {"SampleText", 6360, 6360, 2055, 255, "Rate = 0 secs (free run)",
             "Interval at which data is recorded to disk or shown as graph waveform. Changed via "
             "\"Change Settings\".",
             S::RateCaption},
            {"RecordingText", 6360, 6000, 900, 255, "0", "", S::YellowBox},
            {"Label5", 120, 5300, 3100, 255, "", "", S::YellowBox},
            {"Text15", 360, 4200, 2535, 1695, Text15Text, "", S::Notice},
            {"Text16", 360, 4680, 2535, 900, Text16Text, "", S::NoticeBold},
            {"List1", 3720, 480, 1935, 2595, "",
             "Click on top line to add your own timings to this list", S::TimingList},
        });
}

}  // namespace

const std::array<GaugeSpec, 8>& mainGauges() {
    static const std::array<GaugeSpec, 8> gauges = {{
        {"Vbar_0", 6840, 960, 4800, "Humid", 70, 140, 255},
        {"Vbar_1", 7260, 960, 4800, "Soil", 170, 110, 60},
        {"Vbar_2", 7680, 960, 4800, "Light", 255, 220, 60},
        {"Vbar_3", 8100, 960, 4800, "Water", 40, 200, 230},
        {"Vbar_4", 8880, 953, 4824, "Temp", 240, 70, 60},
        {"Vbar_5", 9800, 960, 4810, "Barom", 170, 110, 240},
        {"Vbar_6", 12330, 923, 5728, "Chill", 120, 200, 255},
        {"WindBar", 11100, 960, 4800, "Wind", 80, 220, 110},
    }};
    return gauges;
}

const std::array<ScaleSpec, 4>& mainScales() {
    static const std::array<ScaleSpec, 4> scales = {{
        {1, 15, 9180, 9300, 9310, 120, 10, "Label11"},      // °F beside the temperature gauge
        {0, 12, 10100, 10220, 10230, 1060, 10, "Label15"},  // mB beside the barometer
        {0, 17, 12630, 12750, 12760, 120, 10, "Label1"},    // °F beside the chill gauge
        {0, 17, 11400, 11520, 11530, 160, 10, "Label23"},   // km/h beside the wind gauge
    }};
    return scales;
}

std::string mainAccessibleName(const std::string& name) {
    static const char* const items[8] = {"Humid", "Soil",  "Light",   "Water",
                                         "Temp",  "Barom", "Wind NS", "Wind WE"};
    // Boxes of the calibration grid: NAME_ROW.
    static const struct {
        const char* prefix;
        const char* column;
    } grid[] = {{"Max_", "max"}, {"Min_", "min"}, {"Comp_", "adjust"}, {"TempComp_", "C +/-"}};
    for (const auto& g : grid) {
        const std::string prefix = g.prefix;
        if (name.size() == prefix.size() + 1 && name.rfind(prefix, 0) == 0 && name.back() >= '0' &&
            name.back() <= '7')
            return std::string(items[name.back() - '0']) + " " + g.column;
    }
    static const struct {
        const char* name;
        const char* accessible;
    } named[] = {
        {"HumidNow", "Humid now"},
        {"SoilNow", "Soil now"},
        {"LightNow", "Light now"},
        {"WaterNow", "Water now"},
        {"TempNow", "Temp now"},
        {"BaromNow", "Barom now"},
        {"WindNowN", "Wind N now"},
        {"WindNowS", "Wind S now"},
        {"WindNowW", "Wind W now"},
        {"WindNowE", "Wind E now"},
        {"TempRef", "C-Ref"},
        {"Rainbow", "RBow"},
        {"SampleCount", "Sample count"},
        {"Picture1", "Rain detected"},
        {"Vbar_0", "Humid gauge"},
        {"Vbar_1", "Soil gauge"},
        {"Vbar_2", "Light gauge"},
        {"Vbar_3", "Water gauge"},
        {"Vbar_4", "Temp gauge"},
        {"Vbar_5", "Barom gauge"},
        {"Vbar_6", "Chill gauge"},
        {"WindBar", "Wind gauge"},
        {"HumidQty", "Humidity %"},
        {"SoilQty", "Soil %"},
        {"LightQty", "Light %"},
        {"WaterQty", "Water %"},
        {"TempQtyC_0", "Temperature C"},
        {"TempQtyF_0", "Temperature F"},
        {"BaromQty", "Pressure mB"},
        {"WindQtyK_0", "Wind km/h"},
        {"WindQtyM_0", "Wind mph"},
        {"TempQtyC_1", "Chill C"},
        {"TempQtyF_1", "Chill F"},
        {"SliderNS", "N-S balance"},
        {"SliderWE", "W-E balance"},
        {"Degrees", "Direction (deg)"},
        {"ForceW", "Beaufort force"},
        {"WindNdiff", "N-S balance, mph"},
        {"WindWdiff", "W-E balance, mph"},
        {"SampleText", "Sample rate"},
        {"RecordingText", "Lines recorded"},
        {"Label5", "Status"},
        {"List1", "Sample rates"},
    };
    for (const auto& n : named)
        if (name == n.name) return n.accessible;
    return {};
}

const std::vector<MainControl>& mainControls() {
    static const std::vector<MainControl> controls = [] {
        std::vector<MainControl> c;
        addGrid(c);
        addGauges(c);
        addRose(c);
        addCommands(c);
        return c;
    }();
    return controls;
}

}  // namespace nimbrel
