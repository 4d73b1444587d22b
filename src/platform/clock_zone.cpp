// The time zone of the clock module: instants to local times and back, with the zone's offsets
// kept a span at a time (a span runs from one clock change to the next), so that only the first
// instant of a span asks the C library.
#include "platform/clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace nimbrel {

namespace {

constexpr std::int64_t Day = 86400;
// How far a span is searched for its clock changes: a zone without one in a year has none.
constexpr int SearchDays = 370;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t daysOfDate(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalTime localOfSeconds(std::int64_t local) {
    const std::int64_t days = floorDiv(local, Day);
    const std::int64_t secs = local - days * Day;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return LocalTime{year,
                     month,
                     day,
                     static_cast<int>(secs / 3600),
                     static_cast<int>(secs / 60 % 60),
                     static_cast<int>(secs % 60)};
}

std::int64_t secondsOfLocal(const LocalTime& t) {
    return daysOfDate(t.year, t.month, t.day) * Day + t.hour * 3600 + t.minute * 60 + t.second;
}

struct Offset {
    int seconds = 0;
    bool dst = false;
    bool operator==(const Offset&) const = default;
};

Offset askLibrary(std::int64_t utc) {
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    return {static_cast<int>(tm.tm_gmtoff), tm.tm_isdst > 0};
}

// [start, end) with one offset; `before` the offset of the second before `start`.
struct Span {
    std::int64_t start, end;
    Offset offset, before;
};

// The first second at or after `from` (up to `to`, where the offset differs) with offset `to`'s.
std::int64_t changeBetween(std::int64_t from, std::int64_t to, const Offset& at) {
    // askLibrary(from) != at, askLibrary(to) == at
    while (to - from > 1) {
        const std::int64_t mid = from + (to - from) / 2;
        if (askLibrary(mid) == at)
            to = mid;
        else
            from = mid;
    }
    return to;
}

Span findSpan(std::int64_t utc) {
    const Offset at = askLibrary(utc);
    Span s{utc - SearchDays * Day, utc + SearchDays * Day, at, at};
    for (int d = 1; d <= SearchDays; ++d) {
        const std::int64_t probe = utc - d * Day;
        const Offset o = askLibrary(probe);
        if (!(o == at)) {
            s.start = changeBetween(probe, probe + Day, at);
            s.before = askLibrary(s.start - 1);
            break;
        }
    }
    for (int d = 1; d <= SearchDays; ++d) {
        const std::int64_t probe = utc + d * Day;
        if (!(askLibrary(probe) == at)) {
            // The first second past the span: the last one of `at` is found from the far side.
            std::int64_t from = probe - Day, to = probe;  // askLibrary(from) == at, (to) != at
            while (to - from > 1) {
                const std::int64_t mid = from + (to - from) / 2;
                if (askLibrary(mid) == at)
                    from = mid;
                else
                    to = mid;
            }
            s.end = to;
            break;
        }
    }
    return s;
}

class ZoneCache {
  public:
    Span spanOf(std::int64_t utc) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A zone set by TZ directly (not through useTimeZone) is noticed here too.
        const char* tz = std::getenv("TZ");
        if ((tz != nullptr) != tzSet_ || (tz && tz_ != tz)) {
            tzSet_ = tz != nullptr;
            tz_ = tz ? tz : "";
            ::tzset();
            spans_.clear();
            last_ = 0;
        }
        if (last_ < spans_.size() && spans_[last_].start <= utc && utc < spans_[last_].end)
            return spans_[last_];
        for (size_t i = 0; i < spans_.size(); ++i)
            if (spans_[i].start <= utc && utc < spans_[i].end) {
                last_ = i;
                return spans_[i];
            }
        // A program runs over a few spans; a long import over a span or two a year.
        if (spans_.size() >= 4096) spans_.clear();
        spans_.push_back(findSpan(utc));
        last_ = spans_.size() - 1;
        return spans_.back();
    }
    // Sets TZ and forgets the kept spans, under the lock that every reading of the zone takes.
    void use(const std::string& tz) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tz.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", tz.c_str(), 1);
        ::tzset();
        tzSet_ = !tz.empty();
        tz_ = tz;
        spans_.clear();
        last_ = 0;
    }

  private:
    std::mutex mutex_;
    bool tzSet_ = false;
    std::string tz_;
    std::vector<Span> spans_;
    size_t last_ = 0;
};

ZoneCache& zoneCache() {
    static ZoneCache cache;
    return cache;
}

}  // namespace

ZonedTime zonedTime(std::int64_t utc) {
    const Span s = zoneCache().spanOf(utc);
    ZonedTime z;
    z.utc = utc;
    z.utcOffset = s.offset.seconds;
    z.isDst = s.offset.dst;
    z.local = localOfSeconds(utc + s.offset.seconds);
    // The clock went back at `start`: the wall-clock times up to where the span before reached
    // come round a second time.
    z.fold = s.before.seconds > s.offset.seconds &&
             utc - s.start < static_cast<std::int64_t>(s.before.seconds - s.offset.seconds);
    return z;
}

std::int64_t utcOfLocal(const LocalTime& local, bool fold) {
    const std::int64_t l = secondsOfLocal(local);
    std::vector<std::int64_t> found;
    for (std::int64_t probe : {l - Day, l, l + Day}) {
        const int o = zoneCache().spanOf(probe).offset.seconds;
        const std::int64_t u = l - o;
        if (zoneCache().spanOf(u).offset.seconds == o &&
            std::find(found.begin(), found.end(), u) == found.end())
            found.push_back(u);
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) return l - zoneCache().spanOf(l - Day).offset.seconds;  // skipped
    return fold && found.size() > 1 ? found[1] : found[0];
}

void useTimeZone(const std::string& tz) {
    zoneCache().use(tz);
}

ZonedTime Clock::zonedNow() const {
    return zonedTime(utcOfLocal(now()));
}

ZonedTime RealClock::zonedNow() const {
    return zonedTime(static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace nimbrel
