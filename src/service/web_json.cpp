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

// The digits of 0 to 99, two by two.
constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                              "34353637383940414243444546474849505152535455565758596061626364656667"
                              "6869707172737475767778798081828384858687888990919293949596979899";

// The digits of each number below 10,000 as the bytes of a word, the first the lowest.
constexpr std::array<std::uint32_t, 10000> WholeDigits = [] {
    std::array<std::uint32_t, 10000> t{};
    for (std::uint32_t n = 0; n < t.size(); ++n) {
        std::uint32_t text = 0;
        int shift = 0;
        char digits[4];
        int count = 0;
        for (std::uint32_t m = n;; m /= 10) {
            digits[count++] = static_cast<char>('0' + m % 10);
            if (m < 10) break;
        }
        while (count > 0) {
            text |= static_cast<std::uint32_t>(static_cast<unsigned char>(digits[--count]))
                    << shift;
            shift += 8;
        }
        t[n] = text;
    }
    return t;
}();

// Below 2^52 std::round(x) (halves away from zero) is the whole part of x moved by one where
// the rest is a half or more: the whole part converts exactly, and x less it is exact too (of
// x's sign, within a factor of two of x, or x itself below one).
constexpr double RoundsExactly = 4503599627370496.0;

// v to hundredths at p (room for 32 characters) as jsonNumber(v, 2) writes it; returns the end,
// or nullptr for "null". Free of branches for the readings of a weather station: a value
// written afresh each row leaves nothing for the branch predictor to learn.
inline char* putHundredths(char* p, double v) {
    if (!std::isfinite(v)) return nullptr;
    const double x = v * 100;
    if (std::fabs(x) < RoundsExactly) {
        auto n = static_cast<std::int64_t>(x);
        const double rest = x - static_cast<double>(n);
        n += static_cast<int>(rest >= 0.5) - static_cast<int>(rest <= -0.5);
        if (n > -1000000 && n < 1000000) {
            // n / 100 is the double nearest to n hundredths; below 10,000 no other text of as
            // few digits reads back as it, and the fixed form is the shorter: n's digits with
            // the point before the last two and the trailing zeros dropped are what to_chars
            // writes. (It is negative when n is; a zero has no sign.)
            *p = '-';
            p += n < 0;
            const auto a = static_cast<unsigned>(n < 0 ? -n : n);
            const unsigned whole = a / 100, cents = a % 100;
            // The digits of the whole part from a table, in one word (first digit lowest, one
            // store where words are little-endian); the point and the cents after them, kept
            // as far as they are not zeros.
            const std::uint32_t text = WholeDigits[whole];
            const unsigned count = 1u + (whole >= 10) + (whole >= 100) + (whole >= 1000);
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<char>(text >> (8 * i));
            p += count;
            p[0] = '.';
            p[1] = static_cast<char>('0' + cents / 10);
            p[2] = static_cast<char>('0' + cents % 10);
            return p + (cents != 0) * (2u + (cents % 10 != 0));
        }
    }
    double r = std::round(x) / 100;
    if (r == 0) r = 0;  // no "-0"
    auto [end, ec] = std::to_chars(p, p + 32, r);
    return ec == std::errc() ? end : nullptr;
}

// jsonNumber's text at p (room for 32 characters); returns the end, or nullptr for "null".
char* putJsonNumber(char* p, double v, int decimals) {
    if (decimals == 2) return putHundredths(p, v);
    if (!std::isfinite(v)) return nullptr;
    const double scale = std::pow(10.0, decimals);
    double r = std::round(v * scale) / scale;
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
inline char* putReading(char* p, double v) {
    if (char* end = putHundredths(p, v)) return end;
    return std::copy_n("null", 4, p);
}

// `,"name":` of a reading, its bytes copied in one piece of a fixed length.
struct ReadingName {
    static constexpr std::size_t Room = 24;
    char text[Room] = {};
    std::size_t length = 0;
};
constexpr std::array<ReadingName, ReadingColumns.size()> ReadingNames = [] {
    std::array<ReadingName, ReadingColumns.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        ReadingName& n = names[i];
        n.text[n.length++] = ',';
        n.text[n.length++] = '"';
        for (const char* c = ReadingColumns[i].name; *c; ++c)
            n.text[n.length++] = *c;
        n.text[n.length++] = '"';
        n.text[n.length++] = ':';
    }
    return names;
}();

}  // namespace

std::string historyJson(const std::string& kind, const HistoryQuery& query,
                        const HistoryPage& page) {
    LocalZone zone;  // one for the whole answer: the rows come in time order
    auto iso = [&zone](std::int64_t instant) {
        std::string t;
        appendIsoTime(t, zone.localOfInstant(instant), instant);
        return t;
    };
    // A row is some 320 bytes.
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
    // A row in one piece: its time, counts and readings are at most some 850 characters (a
    // name's copy and a number's text take up to 24 and 32 bytes as they are written).
    char buf[MaxTimeLength + 48 + (ReadingColumns.size() + 1) * (32 + ReadingName::Room)];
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
            std::memcpy(p, ReadingNames[i].text, ReadingName::Room);
            p = putReading(p + ReadingNames[i].length, r.readings.*ReadingColumns[i].value);
        }
        p = std::copy_n(",\"wind_gust_kph\":", 17, p);
        p = putReading(p, r.wind_gust_kph);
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
