#include "service/web_json.h"

#include "platform/calendar_time.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace nimbrel {

namespace {

// The length of the UTF-8 sequence at s[i], or 0 when it is none (a stray byte, an overlong
// form, a surrogate, a code point past U+10FFFF).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || i + n > s.size()) return 0;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 2) return 0;
        cp = cp << 6 | (d & 0x3Fu);
    }
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c == '<') {
            out += "\\u003c";  // never "</script>" in a page that embeds it
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out + "\"";
}

namespace {

// std::round(x) for |x| < 2^52, without the library's call: halves away from zero. There the
// whole part converts exactly, and x less it is exact too (of the same sign, within a factor of
// two of x, or x itself below one). The sign of a zero may differ, which no caller writes.
inline double roundHalfAway(double x) {
    const auto whole = static_cast<double>(static_cast<std::int64_t>(x));
    const double part = x - whole;
    return part >= 0.5 ? whole + 1 : part <= -0.5 ? whole - 1 : whole;
}

inline double roundToWhole(double x) {
    return std::fabs(x) < 4503599627370496.0 ? roundHalfAway(x) : std::round(x);
}

// The digits of 0 to 99, two by two.
constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                              "34353637383940414243444546474849505152535455565758596061626364656667"
                              "6869707172737475767778798081828384858687888990919293949596979899";

// The digits of n < 10,000, as to_chars writes them.
inline char* putSmallWhole(char* p, unsigned n) {
    if (n >= 100) {
        const unsigned high = n / 100;
        if (high >= 10) {
            std::memcpy(p, DigitPairs + 2 * high, 2);
            p += 2;
        } else {
            *p++ = static_cast<char>('0' + high);
        }
        std::memcpy(p, DigitPairs + 2 * (n % 100), 2);
        return p + 2;
    }
    if (n >= 10) {
        std::memcpy(p, DigitPairs + 2 * n, 2);
        return p + 2;
    }
    *p++ = static_cast<char>('0' + n);
    return p;
}

// jsonNumber's text at p (room for 32 characters); returns the end, or nullptr for "null".
inline char* putJsonNumber(char* p, double v, int decimals) {
    if (!std::isfinite(v)) return nullptr;
    // pow(10, 2) is exactly 100: the hundredths the history writes skip the call.
    const double scale = decimals == 2 ? 100.0 : std::pow(10.0, decimals);
    const double n = roundToWhole(v * scale);
    if (decimals == 2 && std::fabs(n) < 1e6) {
        // n / 100 is the double nearest to n hundredths; below 10,000 no other text of as few
        // digits reads back as it, and the fixed form is the shorter: n's digits with the point
        // before the last two and the trailing zeros dropped are what to_chars writes. (It is
        // negative when n is, and a zero is written without its sign.)
        const auto a = static_cast<unsigned>(std::fabs(n));
        if (n < 0) *p++ = '-';
        const unsigned whole = a / 100, cents = a % 100;
        p = putSmallWhole(p, whole);
        if (cents != 0) {
            *p++ = '.';
            *p++ = DigitPairs[2 * cents];
            if (cents % 10 != 0) *p++ = DigitPairs[2 * cents + 1];
        }
        return p;
    }
    double r = n / scale;
    if (r == 0) r = 0;  // no "-0"
    auto [end, ec] = std::to_chars(p, p + 32, r);
    return ec == std::errc() ? end : nullptr;
}

}  // namespace

std::string jsonNumber(double v, int decimals) {
    char buf[32];
    const char* end = putJsonNumber(buf, v, decimals);
    return end ? std::string(buf, static_cast<size_t>(end - buf)) : std::string("null");
}

void appendJsonNumber(std::string& out, double v, int decimals) {
    char buf[32];
    const char* end = putJsonNumber(buf, v, decimals);
    if (end)
        out.append(buf, static_cast<size_t>(end - buf));
    else
        out.append("null");
}

std::string isoTimeOfInstant(std::int64_t instant) {
    LocalZone zone;
    std::string out;
    appendIsoTime(out, zone.localOfInstant(instant), instant);
    return out;
}

std::optional<std::int64_t> queryTime(std::string_view text, bool endOfDay) {
    LocalZone zone;
    return parseIsoTime(text, endOfDay, zone);
}

std::string urlEncoded(std::string_view text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace nimbrel

namespace nimbrel {

namespace {

// The ISO times of rows in time order, each as appendIsoTime writes it with the offset one
// LocalZone gives ("2005-03-27T03:01:00+02:00"), the zone asked once an hour of rows, not once
// a row: no zone changes its offset twice within an hour, so an offset found at both ends of an
// hour holds between them. Of the rows of one local day and offset only the time of day is
// written anew.
class RowTimes {
  public:
    explicit RowTimes(LocalZone& zone) : zone_(zone) {}

    // The time at p, which has room for MaxTimeLength characters; returns its end.
    char* put(char* p, std::int64_t instant) {
        const std::int64_t offset = offsetOf(instant);
        const std::int64_t local = instant + offset;
        const std::int64_t day = floorDiv(local, SecondsPerDay);
        if (day != day_ || offset != dayOffset_ || !fixed_) {
            // "YYYY-MM-DDThh:mm:ss+hh:mm": the date and the offset stay for the day.
            length_ = static_cast<std::size_t>(putIsoTime(text_, local, instant) - text_);
            fixed_ = length_ == FixedLength && text_[HourAt - 1] == 'T' &&
                     text_[HourAt + 2] == ':' && text_[HourAt + 5] == ':';
            day_ = day;
            dayOffset_ = offset;
            std::memcpy(p, text_, length_);
            return p + length_;
        }
        const auto second = static_cast<unsigned>(local - day * SecondsPerDay);
        std::memcpy(p, text_, FixedLength);
        std::memcpy(p + HourAt, DigitPairs + 2 * (second / 3600), 2);
        std::memcpy(p + HourAt + 3, DigitPairs + 2 * (second / 60 % 60), 2);
        std::memcpy(p + HourAt + 6, DigitPairs + 2 * (second % 60), 2);
        return p + FixedLength;
    }

  private:
    static constexpr std::size_t FixedLength = 25, HourAt = 11;
    static constexpr std::int64_t Hour = 3600;

    // What zone_.localOfInstant(instant) adds to the instant.
    std::int64_t offsetOf(std::int64_t instant) {
        if (instant >= spanFrom_ && instant <= spanTo_) return spanOffset_;
        spanOffset_ = zone_.localOfInstant(instant) - instant;
        spanFrom_ = spanTo_ = instant;
        if (instant <= INT64_MAX - Hour) {
            const std::int64_t ahead = instant + Hour;
            if (zone_.localOfInstant(ahead) - ahead == spanOffset_) spanTo_ = ahead;
        }
        return spanOffset_;
    }

    LocalZone& zone_;
    std::int64_t spanFrom_ = 1, spanTo_ = 0, spanOffset_ = 0;  // empty
    std::int64_t day_ = INT64_MIN, dayOffset_ = 0;
    bool fixed_ = false;  // text_ has the fixed form, its time of day at HourAt
    char text_[MaxTimeLength];
    std::size_t length_ = 0;
};

// Reading v to hundredths at p, or "null".
inline char* putHundredths(char* p, double v) {
    if (char* end = putJsonNumber(p, v, 2)) return end;
    return std::copy_n("null", 4, p);
}

}  // namespace

std::string historyJson(const std::string& kind, const HistoryQuery& query,
                        const HistoryPage& page) {
    LocalZone zone;  // one for the whole answer: the rows come in time order
    auto iso = [&zone](std::int64_t instant) {
        std::string t;
        appendIsoTime(t, zone.localOfInstant(instant), instant);
        return t;
    };
    // "name": of each reading, and the row's fixed parts; a row is some 320 bytes.
    static const std::array<std::string, ReadingColumns.size()> names = [] {
        std::array<std::string, ReadingColumns.size()> n;
        for (size_t i = 0; i < n.size(); ++i)
            n[i] = ",\"" + std::string(ReadingColumns[i].name) + "\":";
        return n;
    }();
    std::string json;
    json.reserve(256 + page.rows.size() * 360);
    json += "{\"history\":";
    json += jsonString(kind);
    json += ",\"from\":";
    json += jsonString(iso(query.from));
    json += ",\"to\":";
    json += jsonString(iso(query.to));
    json += ",\"rows\":[";
    bool first = true;
    // A row in one piece: its time, counts and readings are at most some 750 characters.
    char buf[MaxTimeLength + 48 + (ReadingColumns.size() + 1) * (32 + 24)];
    RowTimes times(zone);
    for (const HistoryRow& r : page.rows) {
        // The time needs no escaping: digits, '-', ':', 'T' and '+'.
        char* p = buf;
        if (!first) *p++ = ',';
        first = false;
        p = std::copy_n("{\"time\":\"", 9, p);
        p = times.put(p, r.time);
        p = std::copy_n("\",\"interval_s\":", 15, p);
        p = std::to_chars(p, p + 20, r.interval).ptr;
        p = std::copy_n(",\"polls\":", 9, p);
        p = std::to_chars(p, p + 20, r.polls).ptr;
        for (size_t i = 0; i < ReadingColumns.size(); ++i) {
            p = std::copy(names[i].begin(), names[i].end(), p);
            p = putHundredths(p, r.readings.*ReadingColumns[i].value);
        }
        p = std::copy_n(",\"wind_gust_kph\":", 17, p);
        p = putHundredths(p, r.wind_gust_kph);
        *p++ = '}';
        json.append(buf, static_cast<size_t>(p - buf));
    }
    json += "],\"next\":";
    if (page.next) {
        std::string next =
            "/api/history?from=" + urlEncoded(iso(*page.next)) + "&to=" + urlEncoded(iso(query.to));
        if (query.limit != query.defaultLimit) next += "&limit=" + std::to_string(query.limit);
        if (query.step) next += "&step=" + std::to_string(query.step);
        json += jsonString(next);
    } else {
        json += "null";
    }
    json += "}\n";
    return json;
}

}  // namespace nimbrel
