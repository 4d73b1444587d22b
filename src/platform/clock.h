#pragma once
// Date, time of day and elapsed seconds. Stamps and hh:mm:ss come from the local date and time;
// intervals and time-outs use the steady elapsed seconds, so midnight changes nothing.
#include <cstdint>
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

// One instant in UTC and its local wall-clock time, with what tells apart the two passes of the
// hour that the end of summer time repeats.
struct ZonedTime {
    std::int64_t utc = 0;  // seconds since 1970 UTC
    LocalTime local;
    int utcOffset = 0;  // seconds east of UTC: local = utc + utcOffset
    bool isDst = false;
    bool fold = false;  // the second pass of a repeated wall-clock time
};

// The local time of an instant in the program's time zone (TZ, else the system's). The zone's
// offsets are looked up once a span between two clock changes and kept: most calls are a
// comparison and arithmetic. Safe from any thread.
ZonedTime zonedTime(std::int64_t utc);
// The instant of a local wall-clock time. Of the two instants of a repeated time, the first, or
// the second with `fold`; a time that a clock change skips is read with the offset before the
// change (01:30 on the spring morning of Europe/London is 02:30 BST).
std::int64_t utcOfLocal(const LocalTime& local, bool fold = false);
// Sets the time zone (a TZ value: "Europe/London", "UTC0"; "" for the system's) and forgets the
// kept offsets. For the program's start and the tests: no other thread may read times meanwhile.
void useTimeZone(const std::string& tz);

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    // Now as an instant with its local time. Unless a clock says otherwise, the instant of
    // now() (the first pass of a repeated hour).
    virtual ZonedTime zonedNow() const;
    // Seconds on a steady clock; only differences mean anything.
    virtual double elapsedSeconds() const = 0;
    // Lets `seconds` pass (a name that waits for the next second's stamp).
    virtual void pause(double seconds) const;
};

class RealClock : public Clock {
  public:
    LocalTime now() const override;
    ZonedTime zonedNow() const override;
    double elapsedSeconds() const override;
};

// hh:mm:ss, 24-hour, leading zeros.
std::string timeOfDayText(const LocalTime& t);

}  // namespace nimbrel
