#pragma once
// Times of the CSV export: local calendar seconds, the C library's time zone, file stamps, the
// --from and --to times and the ISO 8601 form of a row's time.
#include "platform/clock.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::int64_t SecondsPerDay = 86400;

// a / b rounded towards minus infinity.
std::int64_t floorDiv(std::int64_t a, std::int64_t b);

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "hh:mm:ss" (or with '-' between, as in a file stamp) as seconds of the day.
std::optional<std::int64_t> timeOfDay(std::string_view text, char separator);

// The local time zone of the C library (TZ), with the last answer kept: consecutive samples
// fall in the same minute or the next.
class LocalZone {
  public:
    // The instant (seconds since 1970 UTC) of a local wall-clock time given as seconds since
    // 1970-01-01 00:00 on the local calendar. A time that a clock change skips or repeats gets
    // the instant the C library gives it.
    std::int64_t instantOfLocal(std::int64_t local);
    // The local wall-clock time of an instant, on the same scale.
    std::int64_t localOfInstant(std::int64_t instant);

  private:
    std::int64_t instantOfLocalMinute(std::int64_t local);

    std::int64_t localMinute_ = INT64_MIN, localMinuteInstant_ = 0;
    std::int64_t instantMinute_ = INT64_MIN, instantMinuteOffset_ = 0;
    // The last answer of instantOfLocal as local minus instant, and a span of instants over
    // which the zone keeps that offset: inside it a local time has one instant, reckoned
    // without asking the C library (whose mktime reads the zone's file state at every call).
    std::int64_t lastOffset_ = 0;
    bool haveOffset_ = false;
    std::int64_t spanFrom_ = 1, spanTo_ = 0;  // empty
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day);

// "03Jul05 14-30-59" as local seconds (the year 2000 + yy); nothing for a text that is not a
// valid stamp.
std::optional<std::int64_t> parseFileStamp(std::string_view stamp);

// --from / --to: "2003-07-05", "2003-07-05T14:30", "2003-07-05T14:30:59" (or a space for the T),
// optionally with "Z" or an offset "+02:00", "+0200", "+02". Without an offset the time is local.
// A bare date stands for the start of its day, or with `endOfDay` for its last second.
std::optional<std::int64_t> parseIsoTime(std::string_view text, bool endOfDay, LocalZone& zone);

// "2003-07-05T14:30:59+02:00" of a local time and its instant.
void appendIsoTime(std::string& out, std::int64_t local, std::int64_t instant);
// "2003-07-05 14:30:59" of a local time, without offset: the form spreadsheets read as a time.
void appendSpreadsheetTime(std::string& out, std::int64_t local);
// The same written at p, which has room for MaxTimeLength characters; they return the end.
inline constexpr std::size_t MaxTimeLength = 32;
char* putIsoTime(char* p, std::int64_t local, std::int64_t instant);
char* putSpreadsheetTime(char* p, std::int64_t local);

// A local time in ISO 8601 with its UTC offset from the system's time zone rules:
// "2003-07-05T14:30:59+02:00".
std::string isoTimeText(const LocalTime& t);

}  // namespace nimbrel
