#include "station/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace nimbrel {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

double readNumber(std::string_view text) {
    size_t i = 0, n = text.size();
    auto skip = [&] {
        while (i < n && isBlank(text[i]))
            ++i;
    };
    skip();
    if (i + 1 < n && text[i] == '&' && (text[i + 1] == 'h' || text[i + 1] == 'H')) {
        i += 2;
        double value = 0;
        for (;; ++i) {
            skip();
            if (i >= n) break;
            int d = hexDigit(text[i]);
            if (d < 0) break;
            value = value * 16 + d;
        }
        return value;
    }
    // Gather sign, digits and one point, skipping blanks, then convert exactly.
    std::string digits;
    digits.reserve(n);
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-') digits.push_back('-');
        ++i;
    }
    bool point = false, any = false;
    for (;; ++i) {
        skip();
        if (i >= n) break;
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            any = true;
        } else if (c == '.' && !point) {
            digits.push_back('.');
            point = true;
        } else {
            break;
        }
    }
    if (!any) return 0.0;
    double value = 0;
    const char* first = digits.data();
    if (*first == '-') ++first;
    std::from_chars(first, digits.data() + digits.size(), value);
    if (digits[0] == '-') value = -value;
    return value == 0 ? 0.0 : value;
}

double readHexEntry(std::string_view text) {
    std::string prefixed = "&H";
    prefixed.append(text);
    return readNumber(prefixed);
}

namespace {
// %.15g with the exponent written as "E+15" / "E-05"; "-0" becomes "0". Returns the length.
size_t formatShortest(char* buf, size_t size, double x) {
    if (x == 0 || std::isnan(x)) {
        buf[0] = '0';
        buf[1] = 0;
        return 1;
    }
    // The "%.15g" form, without printf's machinery: a poll formats a dozen of these. A whole
    // value of up to 15 digits is its integer's digits.
    const bool whole = std::fabs(x) < 1e15 && x == std::floor(x);
    auto [end, ec] = whole ? std::to_chars(buf, buf + size - 1, static_cast<long long>(x))
                           : std::to_chars(buf, buf + size - 1, x, std::chars_format::general, 15);
    if (ec != std::errc()) {
        buf[0] = 0;
        return 0;
    }
    *end = 0;
    const size_t len = static_cast<size_t>(end - buf);
    for (size_t k = 0; k < len; ++k)
        if (buf[k] == 'e') buf[k] = 'E';
    return len;
}

bool isWhole(double x) {
    return std::isfinite(x) && x == std::floor(x);
}

// Removes the "0" in front of the point: "0.5" -> ".5", "-0.5" -> "-.5".
void dropLeadingZero(std::string& s) {
    if (s.size() > 1 && s[0] == '0' && s[1] == '.')
        s.erase(0, 1);
    else if (s.size() > 2 && s[0] == '-' && s[1] == '0' && s[2] == '.')
        s.erase(1, 1);
}
}  // namespace

std::string screenNumber(double x) {
    char buf[40];
    size_t len = formatShortest(buf, sizeof buf, x);
    return std::string(buf, len);
}

std::string screenNumberPointZero(double x) {
    std::string s = screenNumber(x);
    if (isWhole(x) && s.find('E') == std::string::npos) s += ".0";
    return s;
}

std::string fileNumber(double x) {
    std::string s = screenNumber(x);
    dropLeadingZero(s);
    return s;
}

void appendFileNumber(std::string& out, double x) {
    if (isWhole(x) && std::fabs(x) < 1e15) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
        (void)ec;
        out.append(buf, static_cast<size_t>(end - buf));
        return;
    }
    char buf[40];
    size_t len = formatShortest(buf, sizeof buf, x);
    const char* p = buf;
    if (len > 1 && buf[0] == '0' && buf[1] == '.') {
        ++p;
        --len;
        out.append(p, len);
    } else if (len > 2 && buf[0] == '-' && buf[1] == '0' && buf[2] == '.') {
        out.push_back('-');
        out.append(buf + 2, len - 2);
    } else {
        out.append(buf, len);
    }
}

std::string fileNumberPointZero(double x) {
    std::string s = fileNumber(x);
    if (isWhole(x) && s.find('E') == std::string::npos) s += ".0";
    return s;
}

std::string fileNumberLeadingZero(double x) {
    if (x > 0 && x < 1) return screenNumber(x);
    return fileNumber(x);
}

std::string hexText(long value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(value) & 0xFFFFFFFFul);
    return buf;
}

}  // namespace nimbrel
