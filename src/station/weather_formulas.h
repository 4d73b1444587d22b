#pragma once
// What the readings mean beyond what the unit reports: dew point, heat index, apparent
// temperature, humidex, the pressure's tendency, and the day's wind run and rain minutes. Plain
// functions of numbers in the station's units (°C, %, km/h, mB); no window and no clock. A NaN
// in gives NaN out, so a reading the display does not show gives no derived reading either.
#include "platform/clock.h"

#include <deque>
#include <string_view>

namespace nimbrel {

// Dew point over water by the Magnus form with a = 17.625, b = 243.04 °C (Alduchov and
// Eskridge 1996). NaN for a humidity outside (0, 100] %: no dew point exists for dry air, and a
// humidity above saturation is a fault of the reading, not a dew point above the temperature.
double dewPointC(double temperatureC, double humidityPct);

// The US National Weather Service's heat index in °F: the temperature itself below 80 °F;
// else Steadman's simple form averaged with the temperature while that average stays below
// 80 °F; else the Rothfusz regression with the NWS's low-humidity (below 13 %, 80 to 112 °F)
// and high-humidity (above 85 %, 80 to 87 °F) adjustments.
double heatIndexF(double temperatureF, double humidityPct);
// The same in °C (the temperature itself below 80 °F, 26.67 °C).
double heatIndexC(double temperatureC, double humidityPct);

// The water vapour pressure in hPa that the Bureau of Meteorology's apparent temperature uses:
// rh / 100 × 6.105 × exp(17.27 Ta / (237.7 + Ta)).
double vapourPressureHpa(double temperatureC, double humidityPct);
// The Australian Bureau of Meteorology's apparent temperature (Steadman 1994, with wind, no
// radiation): Ta + 0.33 e − 0.70 ws − 4.00, ws the wind in m/s (converted here from km/h).
double apparentTemperatureC(double temperatureC, double humidityPct, double windKph);

// Environment Canada's humidex: T + 0.5555 (6.11 exp(5417.7530 (1/273.16 − 1/Td)) − 10), Td
// the dew point in kelvin. The plain formula at every temperature: whether to show it in cool
// weather is the caller's choice.
double humidex(double temperatureC, double dewPointC);

// The UK Met Office's words for a 3-hour change of pressure.
inline constexpr std::string_view TendencySteady = "steady";
inline constexpr std::string_view TendencyRisingSlowly = "rising slowly";
inline constexpr std::string_view TendencyFallingSlowly = "falling slowly";
inline constexpr std::string_view TendencyRising = "rising";
inline constexpr std::string_view TendencyFalling = "falling";
inline constexpr std::string_view TendencyRisingQuickly = "rising quickly";
inline constexpr std::string_view TendencyFallingQuickly = "falling quickly";
inline constexpr std::string_view TendencyRisingVeryRapidly = "rising very rapidly";
inline constexpr std::string_view TendencyFallingVeryRapidly = "falling very rapidly";

// The change in tenths of a millibar as the Met Office reports it: rounded to one decimal, a
// half tenth away from zero (1.55 is 1.6, -1.55 is -1.6). A margin of a millionth of a tenth
// keeps a change that reads as a half tenth (1013.2 - 1011.65) from rounding down because its
// binary form falls a hair short.
long long tendencyTenths(double changeMb);
// The word for a 3-hour change: the change is rounded to one decimal first, then banded, so
// every reported figure has exactly one word: 0.0 steady; 0.1 to 1.5 slowly; 1.6 to 3.5 plain
// rising or falling; 3.6 to 6.0 quickly; 6.1 and more very rapidly. Empty for NaN (no change
// known yet).
std::string_view pressureTendencyText(double changeMb);

// A total since local midnight from polls fed in time order: each poll adds its value times the
// steady seconds since the poll before, divided by `secondsPerUnit` (3600 turns km/h into km,
// 60 turns a 0/1 rain flag into minutes). The poll's value stands for the span just ended, as
// the unit's readings average the recent past. The first poll of a new local date starts the
// day's total at zero (the span across midnight counts for neither day); a span longer than
// `maxGapSeconds` (polling stopped, the link down) or running backwards counts nothing, and a
// NaN value counts nothing for its span.
class DailyTotal {
  public:
    explicit DailyTotal(double secondsPerUnit, double maxGapSeconds = DefaultMaxGapSeconds);
    // `local` gives the local date of the poll; its time of day is not read.
    void feed(double steadySeconds, const LocalTime& local, double value);
    // The next poll starts a new span and adds nothing (Run after Stop, the link back up).
    void interrupt() { started_ = false; }
    // The total of the local date of the last poll; 0 before the first.
    double total() const { return total_; }

    static constexpr double DefaultMaxGapSeconds = 60;

  private:
    double secondsPerUnit_, maxGapSeconds_;
    bool started_ = false, dated_ = false;
    double lastSeconds_ = 0, total_ = 0;
    int year_ = 0, month_ = 0, day_ = 0;
};

// The day's wind run in km from the wind speed in km/h, and its minutes with the rain flag.
inline DailyTotal windRunKm() {
    return DailyTotal(3600);
}
inline DailyTotal rainMinutes() {
    return DailyTotal(60);
}

// The 3-hour change of pressure from the polls kept in memory: now (the latest poll) minus the
// kept sample nearest to three hours before it (of two as near, the older). A sample is kept at
// most once a minute, so a day of polls holds about 180 samples. None (NaN) until a sample three
// hours old or older exists, and none while the sample nearest to three hours ago lies more than
// ten minutes from that mark (polling stopped across it): a change over some other span is not a
// 3-hour tendency. Polls whose steady seconds run backwards (a new run of the clock) start afresh.
class PressureHistory {
  public:
    void add(double steadySeconds, double pressureMb);
    double changeMb() const;

    static constexpr double SpanSeconds = 3 * 3600;
    static constexpr double ToleranceSeconds = 10 * 60;
    static constexpr double KeepEverySeconds = 60;

  private:
    struct Sample {
        double seconds, mb;
    };
    std::deque<Sample> kept_;
    Sample latest_{0, 0};
    bool any_ = false;
};

}  // namespace nimbrel
