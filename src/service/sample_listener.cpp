#include "service/sample_listener.h"

#include "station/readings.h"

namespace nimbrel {

namespace {
bool sameLocal(const LocalTime& a, const LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}
}  // namespace

void SampleListener::polled(const LiveDisplay& display, const LocalTime& at) {
    const std::int64_t first = utcOfLocal(at, false);
    std::int64_t chosen = first;
    for (bool fold : {false, true}) {
        const std::int64_t candidate = utcOfLocal(at, fold);
        if (candidate >= last_ && sameLocal(zonedTime(candidate).local, at)) {
            chosen = candidate;
            break;
        }
    }
    last_ = chosen;
    sampled(sampleOfTexts(display, zonedTime(chosen), clock_.elapsedSeconds()));
}

}  // namespace nimbrel
