#include "platform/calendar_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nimbrel {

namespace {

struct CivilDate {
    int year, month, day;
};

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

}  // namespace

bool validDate(int year, int month, int day) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= Days[month - 1] + (month == 2 && leap ? 1 : 0);
}

int digitsAt(std::string_view text, size_t at, size_t n) {
    if (at + n > text.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!isDigit(text[i])) return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::optional<std::int64_t> timeOfDay(std::string_view text, char separator) {
    if (text.size() != 8 || text[2] != separator || text[5] != separator) return std::nullopt;
    const int h = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), s = digitsAt(text, 6, 2);
    if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

std::int64_t daysFromCivil(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2);
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = static_cast<unsigned>(month > 2 ? month - 3 : month + 9);
    const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

// The UTC offset of an instant in seconds.
std::int64_t offsetAt(std::int64_t instant) {
    return zonedTime(instant).utcOffset;
}

// No zone changes its offset twice within this many seconds, nor by more than half of it.
constexpr std::int64_t ZoneWindow = 2 * SecondsPerDay;

}  // namespace

std::int64_t LocalZone::instantOfLocalMinute(std::int64_t local) {
    // The instant the last offset gives, where the zone keeps that offset for a day either
    // side: no other offset can give the same local time, so it is the one instant there is.
    // Nearer a change (a skipped or repeated hour) the clock module answers, as it did for
    // every minute before, and from the same last answer on.
    if (haveOffset_) {
        const std::int64_t candidate = local - lastOffset_;
        if (candidate - ZoneWindow / 2 < spanFrom_ || candidate + ZoneWindow / 2 > spanTo_) {
            if (offsetAt(candidate) == lastOffset_ &&
                offsetAt(candidate - ZoneWindow) == lastOffset_ &&
                offsetAt(candidate + ZoneWindow) == lastOffset_) {
                spanFrom_ = candidate - ZoneWindow;
                spanTo_ = candidate + ZoneWindow;
            } else {
                spanFrom_ = 1;
                spanTo_ = 0;
            }
        }
        if (candidate - ZoneWindow / 2 >= spanFrom_ && candidate + ZoneWindow / 2 <= spanTo_)
            return candidate;
    }
    const CivilDate d = civilFromDays(floorDiv(local, SecondsPerDay));
    const std::int64_t secondOfDay = local - floorDiv(local, SecondsPerDay) * SecondsPerDay;
    LocalTime t;
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.hour = static_cast<int>(secondOfDay / 3600);
    t.minute = static_cast<int>(secondOfDay / 60 % 60);
    const std::int64_t instant = utcOfLocal(t);
    lastOffset_ = local - instant;
    haveOffset_ = true;
    return instant;
}

std::int64_t LocalZone::instantOfLocal(std::int64_t local) {
    const std::int64_t minute = floorDiv(local, 60);
    if (minute != localMinute_) {
        localMinuteInstant_ = instantOfLocalMinute(minute * 60);
        localMinute_ = minute;
    }
    return localMinuteInstant_ + (local - minute * 60);
}

std::int64_t LocalZone::localOfInstant(std::int64_t instant) {
    const std::int64_t minute = floorDiv(instant, 60);
    if (minute != instantMinute_) {
        instantMinuteOffset_ = minute * 60 >= spanFrom_ && minute * 60 + 59 <= spanTo_
                                   ? lastOffset_
                                   : offsetAt(minute * 60);
        instantMinute_ = minute;
    }
    return instant + instantMinuteOffset_;
}

std::optional<std::int64_t> parseIsoTime(std::string_view text, bool endOfDay, LocalZone& zone) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || !validDate(year, month, day)) return std::nullopt;
    std::int64_t local = daysFromCivil(year, month, day) * SecondsPerDay;
    size_t at = 10;
    bool dateOnly = true;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        const int h = digitsAt(text, at + 1, 2);
        if (h < 0 || h > 23 || at + 3 >= text.size() || text[at + 3] != ':') return std::nullopt;
        const int m = digitsAt(text, at + 4, 2);
        if (m < 0 || m > 59) return std::nullopt;
        at += 6;
        int s = 0;
        if (at < text.size() && text[at] == ':') {
            s = digitsAt(text, at + 1, 2);
            if (s < 0 || s > 59) return std::nullopt;
            at += 3;
        }
        local += h * 3600 + m * 60 + s;
        dateOnly = false;
    }
    std::optional<std::int64_t> offset;
    if (at < text.size()) {
        std::string_view zoneText = text.substr(at);
        if (zoneText == "Z") {
            offset = 0;
        } else if (zoneText[0] == '+' || zoneText[0] == '-') {
            const int oh = digitsAt(zoneText, 1, 2);
            int om = 0;
            if (zoneText.size() == 6 && zoneText[3] == ':')
                om = digitsAt(zoneText, 4, 2);
            else if (zoneText.size() == 5)
                om = digitsAt(zoneText, 3, 2);
            else if (zoneText.size() != 3)
                return std::nullopt;
            if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
            offset = (zoneText[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        } else {
            return std::nullopt;
        }
    }
    if (dateOnly && endOfDay) {
        // The last second of the day, however long the day is.
        local += SecondsPerDay;
        return (offset ? local - *offset : zone.instantOfLocal(local)) - 1;
    }
    return offset ? local - *offset : zone.instantOfLocal(local);
}

namespace {

// "2003-07-05T14:30:59+02:00", or without `instant` "2003-07-05 14:30:59".
char* putTime(char* p, std::int64_t local, const std::int64_t* instant) {
    // Rows come in runs of the same minute and offset: the text of the last one is kept and
    // only its seconds written again. The seconds stand at the same place in both forms.
    constexpr int SecondsAt = 17;
    const std::int64_t minute = floorDiv(local, 60);
    const std::int64_t offset = instant ? local - *instant : 0;
    const auto second = static_cast<int>(local - minute * 60);
    thread_local std::int64_t keptMinute = INT64_MIN, keptOffset = 0;
    thread_local bool keptIso = false;
    thread_local char kept[MaxTimeLength];
    thread_local size_t keptLength = 0;
    if (minute == keptMinute && offset == keptOffset && keptIso == (instant != nullptr)) {
        std::memcpy(p, kept, keptLength);
        p[SecondsAt] = static_cast<char>('0' + second / 10);
        p[SecondsAt + 1] = static_cast<char>('0' + second % 10);
        return p + keptLength;
    }
    const std::int64_t days = floorDiv(local, SecondsPerDay);
    const std::int64_t secondOfDay = local - days * SecondsPerDay;
    char* const start = p;
    auto put = [&p](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p += width;
    };
    const CivilDate d = civilFromDays(days);
    put(d.year, 4);
    *p++ = '-';
    put(d.month, 2);
    *p++ = '-';
    put(d.day, 2);
    *p++ = instant ? 'T' : ' ';
    put(static_cast<int>(secondOfDay / 3600), 2);
    *p++ = ':';
    put(static_cast<int>(secondOfDay / 60 % 60), 2);
    *p++ = ':';
    put(static_cast<int>(secondOfDay % 60), 2);
    if (instant) {
        std::int64_t minutes = offset;
        *p++ = minutes < 0 ? '-' : '+';
        minutes = std::llabs(minutes) / 60;
        put(static_cast<int>(minutes / 60), 2);
        *p++ = ':';
        put(static_cast<int>(minutes % 60), 2);
    }
    keptLength = static_cast<size_t>(p - start);
    std::memcpy(kept, start, keptLength);
    keptMinute = minute;
    keptOffset = offset;
    keptIso = instant != nullptr;
    return p;
}

}  // namespace

char* putIsoTime(char* p, std::int64_t local, std::int64_t instant) {
    return putTime(p, local, &instant);
}

char* putSpreadsheetTime(char* p, std::int64_t local) {
    return putTime(p, local, nullptr);
}

void appendIsoTime(std::string& out, std::int64_t local, std::int64_t instant) {
    char buf[MaxTimeLength];
    out.append(buf, static_cast<size_t>(putIsoTime(buf, local, instant) - buf));
}

void appendSpreadsheetTime(std::string& out, std::int64_t local) {
    char buf[MaxTimeLength];
    out.append(buf, static_cast<size_t>(putSpreadsheetTime(buf, local) - buf));
}

std::string isoTimeText(const LocalTime& t) {
    const long offset = zonedTime(utcOfLocal(t)).utcOffset;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return buf;
}

}  // namespace nimbrel
