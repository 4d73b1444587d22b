#pragma once
// One poll as numbers: the values the display's steps leave, rounded as the display writes them
// (the number of "22.0C" is 22.0), the derived readings reckoned by their formulas, the poll's
// instant with its local time, and the link's state. Made once per poll by the poller and
// shared, unchanged, with every listener.
#include "platform/clock.h"
#include "station/channels.h"
#include "station/live_display.h"
#include "station/weather_formulas.h"

#include <memory>

namespace nimbrel {

// What the derived readings of a station keep from poll to poll: the day's wind run and rain
// minutes, and the pressure of the last three hours.
struct DerivedState {
    DailyTotal windRun = windRunKm();
    DailyTotal rain = rainMinutes();
    PressureHistory pressure;

    // Adds one sample's measured values at the given steady seconds and local time.
    void feed(double steadySeconds, const LocalTime& local, const ChannelValues& values);
    // Polling stopped: the next poll starts new spans of the day's totals.
    void interrupt() {
        windRun.interrupt();
        rain.interrupt();
    }
};

struct Sample {
    ZonedTime time;            // the poll's instant and local time
    double steadySeconds = 0;  // the clock's elapsed seconds at the poll
    bool linkUp = true;        // the unit answered this poll
    ChannelValues values{};    // by ChannelId; NaN for none (the gust: no poll has one)

    double operator[](ChannelId id) const { return values[id]; }
    // The word of a Text channel ("rising slowly"); empty for another channel or none.
    std::string_view text(ChannelId id) const;
};

using SharedSample = std::shared_ptr<const Sample>;

// The number a display text written by screenNumber holds, without the text: the value rounded
// to 15 significant digits; 0 for NaN (the display writes "0"); NaN for an infinity (it writes
// no number).
double shownNumber(double x);

// Reckons the derived readings of `values` from its measured ones by their formulas, each
// rounded to its decimals (those that need the polls before are NaN without a `state`).
void deriveReadings(ChannelValues& values, const DerivedState* state);

// The sample of the poll just shown: the measured values from the display's numbers, the
// derived ones by their formulas (rounded to their decimals). `state`, when given, is fed with
// the sample first and gives the readings that need the polls before; without it those are NaN.
SharedSample makeSample(const LiveDisplay& display, const ZonedTime& time, double steadySeconds,
                        bool linkUp, DerivedState* state);

}  // namespace nimbrel
