#pragma once
// Numbers as the program reads and writes them. One implementation each, used everywhere.
#include <cmath>
#include <string>
#include <string_view>

namespace nimbrel {

// The value of a typed or file text's leading number: blanks are skipped, "." is the point,
// "&h"/"&H" introduces hexadecimal digits, a leading sign is allowed, no number reads 0.
double readNumber(std::string_view text);

// A hexadecimal calibration entry: the text read with "&H" in front, so the longest leading run
// of hexadecimal digits ("0FED" reads 4077, "" and "XY" read 0).
double readHexEntry(std::string_view text);

// A decimal calibration entry: the longest leading decimal number ("22.9C" reads 22.9).
inline double readDecimalEntry(std::string_view text) {
    return readNumber(text);
}

// floor(x): the largest whole number not above x. round(x): the nearest whole number, a tie
// going to the even one.
inline double floorOf(double x) {
    return std::floor(x);
}
inline double roundEven(double x) {
    return std::nearbyint(x);
}

// Screen form: shortest decimal, at most 15 significant digits, a "0" before the point for
// magnitudes below one (0.5, -0.5), "." as the point.
std::string screenNumber(double x);
// Screen form with ".0" added when the value is whole (21.0, 0.0).
std::string screenNumberPointZero(double x);

// File form of the data files: as the screen form but with no "0" before the point (.5, -.5).
std::string fileNumber(double x);
// File form with ".0" added when the value is whole (Temp and Chill columns).
std::string fileNumberPointZero(double x);
// File form with a "0" in front of a value between 0 and 1 (the MPH column: 0.3).
std::string fileNumberLeadingZero(double x);

// Appends the file form of x to `out` (the fast path of the compilation).
void appendFileNumber(std::string& out, double x);

// Upper-case hexadecimal without leading zeros (1016 gives "3F8").
std::string hexText(long value);

}  // namespace nimbrel
