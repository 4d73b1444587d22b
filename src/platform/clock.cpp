#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace nimbrel {

LocalTime RealClock::now() const {
    return zonedNow().local;
}

double RealClock::elapsedSeconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Clock::pause(double seconds) const {
    if (!(seconds > 0)) return;
    std::timespec ts{static_cast<std::time_t>(seconds),
                     static_cast<long>(std::fmod(seconds, 1.0) * 1e9)};
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

std::string timeOfDayText(const LocalTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

}  // namespace nimbrel
