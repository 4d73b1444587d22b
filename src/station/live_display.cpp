#include "station/live_display.h"

#include "station/conversion.h"
#include "station/numbers.h"

#include <algorithm>
#include <cmath>

namespace nimbrel {

namespace {
double limitTo(double v, double lo, double hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// The last four characters of "000" and the upper-case hexadecimal form.
// That is the low 16 bits as four digits.
std::string nowText(double value) {
    const auto v = static_cast<unsigned long>(static_cast<long>(value));
    static constexpr char Digits[] = "0123456789ABCDEF";
    return {Digits[(v >> 12) & 15], Digits[(v >> 8) & 15], Digits[(v >> 4) & 15], Digits[v & 15]};
}

void setGauge(LiveDisplay& d, int index, double value, bool always = false) {
    if (always || d.gauges[index] != value) {
        d.gauges[index] = value;
        d.gaugeSet[index] = true;
    }
}

// The numbers of the calibration texts, read again only when a text differs from the poll
// before: the same numbers every poll, without parsing thirty texts 40 times a second.
const CalibrationNumbers& calibrationNumbers(const Calibration& c) {
    thread_local struct {
        bool read = false;
        Calibration texts;
        CalibrationNumbers numbers;
    } kept;
    if (!kept.read || !(kept.texts == c)) {
        kept.numbers = readCalibration(c);
        kept.texts = c;
        kept.read = true;
    }
    return kept.numbers;
}

constexpr double BeaufortLimits[12] = {1.5,  3.5,  7.5,  12.5, 18.5, 24.5,
                                       31.5, 38.5, 46.5, 54.5, 63.5, 72.5};
}  // namespace

int beaufortForce(double mph) {
    for (int force = 0; force < 12; ++force)
        if (mph < BeaufortLimits[force]) return force;
    return 12;
}

void updateLiveDisplay(StationData& s, const Calibration& c, GraphTable& g, LiveDisplay& d,
                       const DisplayLimits& limits, bool average) {
    d.gaugeSet.fill(false);
    d.dotSet = false;
    d.graphWrapped = false;
    auto& in = s.ChannelIn;

    // The rain picture.
    d.Picture1Visible = s.FrameFlags != 0;

    // Averaging over the rings (frame order).
    if (average) {
        double* vars[ChannelCount] = {&s.HumidRaw, &s.SoilRaw,  &s.LightRaw, &s.WaterRaw,
                                      &s.WindNRaw, &s.WindSRaw, &s.WindWRaw, &s.WindERaw,
                                      &s.TempRaw,  &s.BaromRaw};
        for (int ch = 0; ch < ChannelCount; ++ch) {
            double sum = 0;
            for (double v : s.AverageRing[ch])
                sum += v;
            *vars[ch] = std::floor(sum / RingLength);
        }
    }

    // "Now" boxes.
    d.now = {nowText(s.HumidRaw),
             nowText(s.SoilRaw),
             nowText(s.LightRaw),
             nowText(s.WaterRaw),
             nowText(s.TempRaw),
             nowText(s.BaromRaw),
             nowText(std::floor(s.WindNRaw)),
             nowText(std::floor(s.WindSRaw)),
             nowText(std::floor(s.WindWRaw)),
             nowText(std::floor(s.WindERaw))};

    // The conversion.
    in[SlotHumid] = s.HumidRaw;
    in[SlotSoil] = s.SoilRaw;
    in[SlotLight] = s.LightRaw;
    in[SlotWater] = s.WaterRaw;
    in[SlotTemp] = s.TempRaw;
    in[SlotBarom] = s.BaromRaw;
    in[SlotWindN] = s.WindNRaw;
    in[SlotWindS] = s.WindSRaw;
    in[SlotWindW] = s.WindWRaw;
    in[SlotWindE] = s.WindERaw;
    const CalibrationNumbers& numbers = calibrationNumbers(c);
    ProcessData(s, numbers);

    // Percentage gauges; the humidity shown is the complement.
    for (int i = 0; i < 4; ++i) {
        in[i] = limitTo(in[i], 0, 100);
        if (i == 0) in[i] = 100 - in[i];
        setGauge(d, i, in[i]);
    }

    // Percentage texts.
    d.HumidQty = screenNumber(in[0]) + "%";
    d.SoilQty = screenNumber(in[1]) + "%";
    d.LightQty = screenNumber(in[2]) + "%";
    d.WaterQty = screenNumber(in[3]) + "%";
    d.shown.humidity = in[0];
    d.shown.soil = in[1];
    d.shown.light = in[2];
    d.shown.water = in[3];

    // Temperature.
    const double t = in[SlotTemp];
    setGauge(d, 4, limitTo(t + TempGaugeOffset, 0, limits.gaugeMax[4]));
    d.TempQtyC0 = screenNumberPointZero(t) + "C";
    d.TempQtyF0 = screenNumberPointZero(fahrenheitTenths(t)) + "F";
    d.shown.temperatureC = t;
    d.shown.temperatureF = fahrenheitTenths(t);

    // Pressure.
    setGauge(d, 5, limitTo(roundEven(in[SlotBarom]), 0, limits.gaugeMax[5]));
    d.BaromQty = screenNumber(floorOf(in[SlotBarom]) + 950) + "mB";
    d.shown.pressure = floorOf(in[SlotBarom]) + 950;

    // Rainbow.
    d.rainbowVisible = in[SlotLight] > numbers.rainbow && s.FrameFlags != 0;

    // Balances in mph.
    d.WindNdiff = "N = " + screenNumber(roundEven(10 * s.WindNS) / 10);
    d.WindWdiff = "W = " + screenNumber(roundEven(10 * s.WindWE) / 10);

    // The direction dot, moved only when the wind changes (its magnitude or its direction:
    // a new direction at the same magnitude moves it too), to spare repainting.
    if (s.WindMagnitude > 1 && (s.WindMagnitude != d.LastDotMagnitude || s.WindNS != d.LastDotNS ||
                                s.WindWE != d.LastDotWE)) {
        double k = s.constants.WindDivisor / s.WindMagnitude;
        d.dotTop = limits.westLineY1 - k * s.WindNS - 128;
        d.dotLeft = limits.westLineX1 - k * s.WindWE - 128;
        d.dotSet = true;
        d.LastDotMagnitude = s.WindMagnitude;
        d.LastDotNS = s.WindNS;
        d.LastDotWE = s.WindWE;
    }

    // Direction, speed and force.
    d.Degrees = screenNumber(roundEven(s.WindAngle));
    d.WindQtyK0 = screenNumberPointZero(s.WindKph);
    d.WindQtyM0 = screenNumberPointZero(s.WindMph);
    d.ForceW = std::to_string(beaufortForce(s.WindMph));
    d.shown.direction = roundEven(s.WindAngle);
    d.shown.windKph = s.WindKph;
    d.shown.windMph = s.WindMph;
    d.shown.beaufort = beaufortForce(s.WindMph);

    // Wind chill.
    const double chillF = floorOf(10 * s.WindChill) / 10;
    const double chillC = roundEven(10 * (5 * (chillF - 32) / 9)) / 10;
    d.TempQtyF1 = screenNumberPointZero(chillF) + "F";
    d.TempQtyC1 = screenNumberPointZero(chillC) + "C";
    d.shown.chillF = chillF;
    d.shown.chillC = chillC;
    setGauge(d, 6, limitTo(chillC + ChillGaugeOffset, 0, limits.gaugeMax[6]), true);

    // Wind gauge; the whole mph of the limited speed.
    s.WindKph = limitTo(s.WindKph, limits.gaugeMin[WindBarIndex], limits.gaugeMax[WindBarIndex]);
    setGauge(d, WindBarIndex, s.WindKph);
    s.WindNRaw = std::fabs(floorOf(0.625 * s.WindKph));

    // Sliders.
    s.WindNS = limitTo(s.WindNS, limits.sliderNSMin, limits.sliderNSMax);
    s.WindWE = limitTo(s.WindWE, limits.sliderWEMin, limits.sliderWEMax);
    d.SliderNS = roundEven(-s.WindNS) + 0.0;
    d.SliderWE = roundEven(-s.WindWE) + 0.0;

    // The graph row.
    auto& row = g.GraphSamples[static_cast<size_t>(std::clamp(g.GraphCount, 0, GraphRows - 1))];
    row[0] = s.HumidRaw;
    row[1] = s.SoilRaw;
    row[2] = s.LightRaw;
    row[3] = s.WaterRaw;
    row[4] = s.TempRaw;
    row[5] = s.BaromRaw;
    row[6] = s.WindNRaw;
    row[7] = s.WindAngle;
    row[9] = 5 * (s.WindChill - 32) / 9;
    row[10] = s.FrameFlags;

    // The row counter wraps past the plot width to 1.
    g.GraphCount += 1;
    if (g.GraphCount > GraphPlotWidth) {
        g.GraphCount = 1;
        d.graphWrapped = true;
    }
    d.SampleCount = "Sample " + std::to_string(g.GraphCount);

    // The ring index.
    s.AverageIndex = (s.AverageIndex + 1) & 15;
}

std::string monitorLine(const LiveDisplay& d) {
    std::string line;
    for (const std::string* t : {&d.HumidQty, &d.SoilQty, &d.LightQty, &d.WaterQty, &d.TempQtyC0,
                                 &d.TempQtyF0, &d.BaromQty, &d.WindQtyK0, &d.WindQtyM0, &d.Degrees,
                                 &d.ForceW, &d.TempQtyC1, &d.TempQtyF1}) {
        if (!line.empty()) line += '\t';
        line += *t;
    }
    return line;
}

}  // namespace nimbrel
