#pragma once
// Date, time of day and elapsed seconds. Stamps and hh:mm:ss come from the local date and time;
// intervals and time-outs use the steady elapsed seconds, so midnight changes nothing.
#include <memory>
#include <string>

namespace nimbrel {

struct LocalTime {
    int year = 2000;  // four digits
    int month = 1;    // 1 to 12
    int day = 1;      // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    // Seconds on a steady clock; only differences mean anything.
    virtual double elapsedSeconds() const = 0;
    // Lets `seconds` pass (a name that waits for the next second's stamp).
    virtual void pause(double seconds) const;
};

class RealClock : public Clock {
  public:
    LocalTime now() const override;
    double elapsedSeconds() const override;
};

// hh:mm:ss, 24-hour, leading zeros.
std::string timeOfDayText(const LocalTime& t);

}  // namespace nimbrel
