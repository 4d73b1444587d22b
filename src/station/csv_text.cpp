// CSV text: fields quoted as RFC 4180 wants them, numbers in their shortest form.
#include "station/csv_text.h"

#include "station/numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace nimbrel {

namespace {

// x rounded to a whole number, halves to even, as nearbyint rounds in the default mode: adding
// and taking away 1.5 * 2^52 leaves no bits below the point (the build keeps IEEE arithmetic:
// no -ffast-math). Exact for |x| < 2^51.
inline double roundedWhole(double x) {
    constexpr double Shift = 6755399441055744.0;
    return (x + Shift) - Shift;
}

// "00" to "99".
constexpr std::array<char, 200> DigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// The digits of a whole number at p; returns the end.
inline char* putWhole(char* p, unsigned long long a) {
    if (a < 10) {
        *p = static_cast<char>('0' + a);
        return p + 1;
    }
    if (a < 100) {
        std::memcpy(p, &DigitPairs[2 * a], 2);
        return p + 2;
    }
    if (a < 10000) {
        const unsigned long long high = a / 100, low = a % 100;
        if (high < 10) {
            *p++ = static_cast<char>('0' + high);
        } else {
            std::memcpy(p, &DigitPairs[2 * high], 2);
            p += 2;
        }
        std::memcpy(p, &DigitPairs[2 * low], 2);
        return p + 2;
    }
    return std::to_chars(p, p + 24, a).ptr;
}

}  // namespace

char* putCsvNumber(char* p, double x) {
    if (x == 0) {
        *p++ = '0';  // minus zero too
        return p;
    }
    // Whole numbers and whole tenths below 1e14 (false for NaN and infinities).
    if (std::fabs(x) < 1e14) {
        const double k = roundedWhole(x * 10);
        if (k / 10 == x) {
            const auto a = static_cast<unsigned long long>(std::fabs(k));
            if (k < 0) *p++ = '-';
            p = putWhole(p, a / 10);
            if (a % 10 != 0) {
                *p++ = '.';
                *p++ = static_cast<char>('0' + a % 10);
            }
            return p;
        }
    }
    if (std::isfinite(x) && std::fabs(x) < 1e15 && x == std::floor(x))
        return std::to_chars(p, p + 32, static_cast<long long>(x)).ptr;
    const std::string text = screenNumber(x);
    const size_t n = std::min<size_t>(text.size(), 32);
    return std::copy_n(text.data(), n, p);
}

void appendCsvNumber(std::string& out, double x) {
    if (std::isnan(x)) return;
    char buf[33];
    out.append(buf, static_cast<size_t>(putCsvNumber(buf, x) - buf));
}

std::string csvField(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = n > 0 && i + n <= text.size();
        for (size_t k = 1; valid && k < n; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid) {
            clean.append(text.substr(i, n));
            i += n;
        } else {
            clean.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    if (clean.find_first_of(",\"\r\n") == std::string::npos) return clean;
    std::string quoted = "\"";
    for (char c : clean) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace nimbrel
