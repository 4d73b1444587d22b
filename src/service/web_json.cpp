#include "service/web_json.h"

#include "platform/calendar_time.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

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

// jsonNumber's text at p (room for 32 characters); returns the end, or nullptr for "null".
char* putJsonNumber(char* p, double v, int decimals) {
    if (!std::isfinite(v)) return nullptr;
    // pow(10, 2) is exactly 100: the hundredths the history writes skip the call.
    const double scale = decimals == 2 ? 100.0 : std::pow(10.0, decimals);
    const double n = std::round(v * scale);
    double r = n / scale;
    if (r == 0) r = 0;  // no "-0"
    if (decimals == 2 && std::fabs(n) < 1e6) {
        // r is the double nearest to n hundredths; below 10,000 no other text of as few
        // digits reads back as r, and the fixed form is the shorter: n's digits with the
        // point before the last two and the trailing zeros dropped are what to_chars writes.
        auto a = static_cast<unsigned long>(std::fabs(n));
        if (r < 0) *p++ = '-';
        const unsigned long whole = a / 100, cents = a % 100;
        p = std::to_chars(p, p + 8, whole).ptr;
        if (cents != 0) {
            *p++ = '.';
            *p++ = static_cast<char>('0' + cents / 10);
            if (cents % 10 != 0) *p++ = static_cast<char>('0' + cents % 10);
        }
        return p;
    }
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
    auto putNumber = [](char* p, double v) {
        if (char* end = putJsonNumber(p, v, 2)) return end;
        return std::copy_n("null", 4, p);
    };
    for (const HistoryRow& r : page.rows) {
        // The time needs no escaping: digits, '-', ':', 'T' and '+'.
        char* p = buf;
        if (!first) *p++ = ',';
        first = false;
        p = std::copy_n("{\"time\":\"", 9, p);
        p = putIsoTime(p, zone.localOfInstant(r.time), r.time);
        p = std::copy_n("\",\"interval_s\":", 15, p);
        p = std::to_chars(p, p + 20, r.interval).ptr;
        p = std::copy_n(",\"polls\":", 9, p);
        p = std::to_chars(p, p + 20, r.polls).ptr;
        for (size_t i = 0; i < ReadingColumns.size(); ++i) {
            p = std::copy(names[i].begin(), names[i].end(), p);
            p = putNumber(p, r.readings.*ReadingColumns[i].value);
        }
        p = std::copy_n(",\"wind_gust_kph\":", 17, p);
        p = putNumber(p, r.wind_gust_kph);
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
