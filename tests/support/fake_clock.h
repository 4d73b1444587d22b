#pragma once
// A clock that moves only when told, for the tests: polls, intervals and time-outs run on it
// without waiting for real time to pass.
#include "platform/clock.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace nimbrel {

class FakeClock : public Clock {
  public:
    LocalTime now() const override { return local_; }
    // Given an instant (setUtc), the clock runs on it: its local time follows the time zone,
    // the repeated hour included.
    ZonedTime zonedNow() const override { return utc_ ? zonedTime(*utc_) : Clock::zonedNow(); }
    void setUtc(std::int64_t utc) {
        utc_ = utc;
        local_ = zonedTime(utc).local;
    }
    double elapsedSeconds() const override { return elapsed_; }
    void setLocal(const LocalTime& t) {
        local_ = t;
        utc_.reset();
    }
    // Time passes on the fake clock alone.
    void pause(double seconds) const override { const_cast<FakeClock*>(this)->advance(seconds); }
    // Moves both the elapsed seconds and the time of day (with the date across midnight).
    void advance(double seconds) {
        elapsed_ += seconds;
        fraction_ += seconds;
        // A little slack so that ten steps of 0.1 s make a whole second of the time of day.
        long long whole = static_cast<long long>(std::floor(fraction_ + 1e-9));
        fraction_ -= static_cast<double>(whole);
        if (utc_) {
            setUtc(*utc_ + whole);
            return;
        }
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

  private:
    static int daysInMonth(int year, int month) {
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : days[month - 1];
    }

    LocalTime local_{2003, 7, 5, 14, 30, 59};
    std::optional<std::int64_t> utc_;
    double elapsed_ = 1000.0;
    double fraction_ = 0.0;
};

}  // namespace nimbrel
