#pragma once
// CSV text (RFC 4180: comma, CR LF, UTF-8, "." as the point): numbers and fields as the exports
// and the archive's tables write them.
#include "station/numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace nimbrel {

// What putCsvNumber is made of.
namespace csv_detail {

// x rounded to a whole number, halves to even, as nearbyint rounds in the default mode: adding
// and taking away 1.5 * 2^52 leaves no bits below the point (the build keeps IEEE arithmetic:
// no -ffast-math). Exact for |x| < 2^51.
inline double roundedWhole(double x) {
    constexpr double Shift = 6755399441055744.0;
    return (x + Shift) - Shift;
}

// "00" to "99".
inline constexpr std::array<char, 200> DigitPairs = [] {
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

}  // namespace csv_detail

// Writes a number at p in its shortest form with a "0" before the point (0.5, -0.5): whole
// numbers and whole tenths directly, anything else in the screen form (15 significant digits,
// as P files). Room for 32 characters is enough. Returns the end. Inline: a table's rows write
// it for every field.
inline char* putCsvNumber(char* p, double x) {
    using namespace csv_detail;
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

// A number as the rows write it (shortest form, "0" before the point); nothing for NaN.
void appendCsvNumber(std::string& out, double x);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR or LF; bytes that are
// not UTF-8 become U+FFFD.
std::string csvField(std::string_view text);

}  // namespace nimbrel
