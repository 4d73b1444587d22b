#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace nimbrel {

LocalTime RealClock::now() const {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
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

namespace {
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}
}  // namespace

void FakeClock::advance(double seconds) {
    elapsed_ += seconds;
    fraction_ += seconds;
    // A little slack so that ten steps of 0.1 s make a whole second of the time of day.
    long long whole = static_cast<long long>(std::floor(fraction_ + 1e-9));
    fraction_ -= static_cast<double>(whole);
    long long s = local_.second + 60LL * (local_.minute + 60LL * local_.hour) + whole;
    while (s < 0) {  // backwards across midnight
        s += 86400;
        if (--local_.day < 1) {
            if (--local_.month < 1) {
                local_.month = 12;
                --local_.year;
            }
            local_.day = daysInMonth(local_.year, local_.month);
        }
    }
    while (s >= 86400) {
        s -= 86400;
        if (++local_.day > daysInMonth(local_.year, local_.month)) {
            local_.day = 1;
            if (++local_.month > 12) {
                local_.month = 1;
                ++local_.year;
            }
        }
    }
    local_.hour = static_cast<int>(s / 3600);
    local_.minute = static_cast<int>(s / 60 % 60);
    local_.second = static_cast<int>(s % 60);
}

std::string timeOfDayText(const LocalTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

}  // namespace nimbrel
