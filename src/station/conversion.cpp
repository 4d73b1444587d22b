/*
 * Turns the readings in ChannelIn into percentages, degrees, pressure and wind figures,
 * overwriting the first six slots in place. The text overload of ProcessData parses the
 * calibration and hands the numbers to the other one, which does the work. The channels must be
 * finished before the copies, and the copies before TempShift, which compensates the next call.
 * The wind part runs last, since the chill needs the Fahrenheit temperature of the same call.
 */
#include "station/conversion.h"

#include "station/numbers.h"

#include <cmath>

namespace nimbrel {

namespace {
constexpr double BalanceLimit = 3276;
constexpr double MaxMagnitude = 2000;

// An infinity or NaN becomes 0, so that it cannot travel through TempShift into the next call.
double finiteOr0(double x) {
    return std::isfinite(x) ? x : 0.0;
}
}  // namespace

double fahrenheitTenths(double celsius) {
    return roundEven(10 * (9 * celsius / 5 + 32)) / 10;
}

CalibrationNumbers readCalibration(const Calibration& c) {
    CalibrationNumbers n;
    for (size_t i = 0; i < 4; ++i) {
        n.hi[i] = readHexEntry(c.Max[i]);
        n.lo[i] = readHexEntry(c.Min[i]);
    }
    n.tempMultiplier = readDecimalEntry(c.Max[4]);
    n.tempDivisor = readDecimalEntry(c.Min[4]);
    n.baromMultiplier = readDecimalEntry(c.Max[5]);
    n.baromDivisor = readDecimalEntry(c.Min[5]);
    for (size_t i = 0; i < 8; ++i) {
        n.comp[i] = readDecimalEntry(c.Comp[i]);
        n.tempComp[i] = readDecimalEntry(c.TempComp[i]);
    }
    n.tempRef = readDecimalEntry(c.TempRef);
    n.rainbow = readDecimalEntry(c.Rainbow);
    return n;
}

void ProcessData(StationData& s, const Calibration& c) {
    ProcessData(s, readCalibration(c));
}

void ProcessData(StationData& s, const CalibrationNumbers& c) {
    auto& in = s.ChannelIn;

    // Percentage channels.
    for (int i = 0; i < 4; ++i) {
        if (in[i] <= 0) continue;
        double hi = c.hi[static_cast<size_t>(i)];
        double lo = c.lo[static_cast<size_t>(i)];
        double span = hi - lo;
        if (span == 0) {  // no span to scale by: the channel reads 0
            in[i] = 0;
            continue;
        }
        double x = in[i];
        if (x > hi) x = hi;
        if (x < lo) x = lo;
        // Mirrors the reading within the span, so the upper limit gives 0 and the lower one 100.
        // With limits 5427 and 4617, a reading of 5022 gives 100 * 405 / 810 = 50.
        x = hi - x + lo;
        x = floorOf(100 * ((x - lo) / span));
        // Compensation comes after the limiting, so the result can lie outside 0 to 100.
        x = x + c.comp[static_cast<size_t>(i)] + s.TempShift * c.tempComp[static_cast<size_t>(i)];
        in[i] = finiteOr0(x);
    }

    // Temperature.
    double tF = 0;
    if (in[SlotTemp] > 0) {
        const double divisor = c.tempDivisor;
        double t = 0;  // no divisor: the channel reads 0
        if (divisor != 0) {
            t = c.tempMultiplier * in[SlotTemp] / divisor + c.comp[4];
            t = finiteOr0(roundEven(10 * t) / 10);
        }
        in[SlotTemp] = t;
        tF = fahrenheitTenths(t);
    }

    // Pressure.
    if (in[SlotBarom] > 0) {
        const double divisor = c.baromDivisor;
        double p = 0;  // no divisor: the channel reads 0
        if (divisor != 0) {
            p = c.baromMultiplier * in[SlotBarom] / divisor + c.comp[5] +
                s.TempShift * c.tempComp[5];
            p = finiteOr0(floorOf(10 * p) / 10);
        }
        in[SlotBarom] = p;
    }

    // Copies.
    s.HumidRaw = in[SlotHumid];
    s.SoilRaw = in[SlotSoil];
    s.LightRaw = in[SlotLight];
    s.WaterRaw = in[SlotWater];
    s.TempRaw = in[SlotTemp];
    // The slot keeps the pressure less 950; only this copy carries the full value.
    s.BaromRaw = in[SlotBarom] > 0 ? in[SlotBarom] + 950 : 0;

    // Temperature difference for the next call.
    s.TempShift = finiteOr0(s.TempRaw - c.tempRef);

    // No wind at all.
    if (in[SlotWindN] + in[SlotWindS] + in[SlotWindW] + in[SlotWindE] == 0) {
        s.WindKph = s.WindMph = s.WindChill = s.WindAngle = 0;
        s.NoWind = 1;
        return;
    }

    // Balances.
    s.NoWind = 0;
    s.WindNRaw = in[SlotWindN];
    s.WindSRaw = in[SlotWindS];
    s.WindWRaw = in[SlotWindW];
    s.WindERaw = in[SlotWindE];
    s.WindNS = in[SlotWindN] - in[SlotWindS] + c.comp[6];
    s.WindWE = in[SlotWindW] - in[SlotWindE] + c.comp[7];

    // Overflow limit, keeping the sign so the direction stays true.
    auto limit = [](double v) {
        return std::fabs(v) > BalanceLimit ? std::copysign(BalanceLimit, v) : v;
    };
    s.WindNS = limit(finiteOr0(s.WindNS));
    s.WindWE = limit(finiteOr0(s.WindWE));

    // Magnitude.
    s.WindMagnitude = std::sqrt(s.WindNS * s.WindNS + s.WindWE * s.WindWE);
    // A balance cut to 3276 also ends as 0 here, since it alone exceeds 2000.
    if (s.WindMagnitude > MaxMagnitude) s.WindMagnitude = 0;

    // Direction.
    const double ns = s.WindNS, we = s.WindWE;
    // atan covers only -90 to 90 degrees, so the signs of the balances pick the quadrant: ns = 100
    // and we = 100 give -45 + 360 = 315, while ns = -100 and we = 100 give 45 + 180 = 225.
    double angle = ns != 0 ? std::atan(-we / ns) / s.constants.RadPerDegree : 0;
    if (ns < 0) angle += 180;
    if (ns > 0 && we > 0) angle += 360;
    if (ns == 0 && we < 0) angle += 90;
    if (ns == 0 && we > 0) angle += 270;
    if (angle >= 360) angle -= 360;  // a bearing a hair west of north stays below 360
    if (angle == 0) angle = 0;       // no negative zero
    s.WindAngle = angle;

    // Speed.
    s.WindKph = floorOf(10 * s.constants.WindScale * s.WindMagnitude) / 10;
    // Works from the km/h already cut to a tenth: magnitude 10 gives 14.94, cut to 14.9, then
    // 9.3125, cut to 9.3.
    s.WindMph = floorOf(10 * (5 * s.WindKph / 8)) / 10;

    // Wind chill (North American index of 2001, °F and mph).
    const double v16 = std::pow(s.WindMph, 0.16);
    double chill = 35.74 + 0.6215 * tF - 35.75 * v16 + 0.4275 * v16 * tF;
    // At low wind the formula can exceed the air temperature, which is then used instead; the
    // negated test also catches a NaN.
    if (!(chill < tF)) chill = tF;
    s.WindChill = chill;

    // Whole mph for the graph's wind column.
    s.WindNRaw = std::fabs(floorOf(0.625 * s.WindKph));

    // Balances rescaled to mph.
    s.WindNS = 5 * (s.constants.WindScale * s.WindNS) / 8;
    s.WindWE = 5 * (s.constants.WindScale * s.WindWE) / 8;
}

}  // namespace nimbrel
