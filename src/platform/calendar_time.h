#pragma once
// Calendar times as the exports, the archive and the services write and read them: local
// calendar seconds (seconds since 1970-01-01 00:00 on the local calendar), the local zone of the
// clock module, the --from and --to times and the ISO 8601 form of a time.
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

// `n` digits at text[at] as a number; -1 when they are not all digits.
int digitsAt(std::string_view text, std::size_t at, std::size_t n);

// Whether the date is one of the proleptic Gregorian calendar.
bool validDate(int year, int month, int day);

// "hh:mm:ss" (or with '-' between, as in a file stamp) as seconds of the day.
std::optional<std::int64_t> timeOfDay(std::string_view text, char separator);

// The program's local time zone (the clock module's: TZ, else the system's), with the last
// answer kept: consecutive samples fall in the same minute or the next.
class LocalZone {
  public:
    // The instant (seconds since 1970 UTC) of a local wall-clock time given as seconds since
    // 1970-01-01 00:00 on the local calendar. A time that a clock change repeats gets its first
    // instant, one that a change skips is read with the offset before the change (utcOfLocal).
    std::int64_t instantOfLocal(std::int64_t local);
    // The local wall-clock time of an instant, on the same scale.
    std::int64_t localOfInstant(std::int64_t instant);

  private:
    std::int64_t instantOfLocalMinute(std::int64_t local);

    std::int64_t localMinute_ = INT64_MIN, localMinuteInstant_ = 0;
    std::int64_t instantMinute_ = INT64_MIN, instantMinuteOffset_ = 0;
    // The last answer of instantOfLocal as local minus instant, and a span of instants over
    // which the zone keeps that offset: inside it a local time has one instant, reckoned
    // without asking the clock module.
    std::int64_t lastOffset_ = 0;
    bool haveOffset_ = false;
    std::int64_t spanFrom_ = 1, spanTo_ = 0;  // empty
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day);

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

// A local time in ISO 8601 with its UTC offset in the program's time zone (of a repeated time,
// the first pass's):
// "2003-07-05T14:30:59+02:00".
std::string isoTimeText(const LocalTime& t);

}  // namespace nimbrel
