#pragma once
// The readings of one poll as numbers, named as the CSV export's columns: the one vocabulary of
// the state message, the archive, the web page and the uploads. Each number is the one the main
// window's text shows (22.0C gives 22.0); a text without a number gives NaN.
#include "station/live_display.h"
#include "station/sample.h"

#include <array>
#include <string>

namespace nimbrel {

struct Readings {
    double humidity_pct, soil_pct, light_pct, water_pct;
    double temperature_c, temperature_f, pressure_mb;
    double wind_kph, wind_mph, wind_direction_deg, beaufort;
    double chill_c, chill_f;
    double rain_flag;  // 1 when the poll saw rain (the rain picture shows), else 0
};

// The columns of Readings in the CSV export's order, with their members.
struct ReadingColumn {
    const char* name;
    double Readings::*value;
};
inline constexpr std::array<ReadingColumn, 14> ReadingColumns{{
    {"humidity_pct", &Readings::humidity_pct},
    {"soil_pct", &Readings::soil_pct},
    {"light_pct", &Readings::light_pct},
    {"water_pct", &Readings::water_pct},
    {"temperature_c", &Readings::temperature_c},
    {"temperature_f", &Readings::temperature_f},
    {"pressure_mb", &Readings::pressure_mb},
    {"wind_kph", &Readings::wind_kph},
    {"wind_mph", &Readings::wind_mph},
    {"wind_direction_deg", &Readings::wind_direction_deg},
    {"beaufort", &Readings::beaufort},
    {"chill_c", &Readings::chill_c},
    {"chill_f", &Readings::chill_f},
    {"rain_flag", &Readings::rain_flag},
}};

// The number a display text starts with ("22.0C" gives 22.0, "-3.5C" gives -3.5); NaN when it
// starts with none.
double displayNumber(const std::string& text);
// The same number as its text ("22.0", "-3.5"), exactly as the display writes it; empty for none.
std::string displayNumberText(const std::string& text);

Readings readingsOf(const LiveDisplay& display);
// The same columns of a sample.
Readings readingsOf(const Sample& sample);

// The measured channels of the display's texts, by ChannelId (the others NaN).
ChannelValues valuesOfTexts(const LiveDisplay& display);
// A sample of a display handed over without its numbers (by a caller other than the poller):
// the numbers its texts start with, the derived readings that need no earlier polls.
SharedSample sampleOfTexts(const LiveDisplay& display, const ZonedTime& time, double steadySeconds);

}  // namespace nimbrel
