// libFuzzer target: the number reader on any text. It reads the leading number or 0, never
// more than the text holds, and every number the program writes reads back as itself.
#include "station/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbrel;

namespace {

// A written form read back gives the value again, to the 15 digits the forms keep.
void roundTrip(double x, const std::string& text) {
    if (!std::isfinite(x) || text.find('E') != std::string::npos) return;
    const double back = readNumber(text);
    if (std::fabs(back - x) > 1e-14 * std::fabs(x) + 1e-300) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double x = readNumber(text);
    if (std::isnan(x)) std::abort();
    if (readDecimalEntry(text) != x) std::abort();
    const double h = readHexEntry(text);
    if (std::isnan(h) || h < 0) std::abort();

    // The reading stops at the first character that cannot continue the number: a tail added
    // after a character that is no digit, point or blank changes nothing.
    if (readNumber(text + "#12") != x) std::abort();

    for (double v : {x, h}) {
        roundTrip(v, screenNumber(v));
        roundTrip(v, screenNumberPointZero(v));
        roundTrip(v, fileNumber(v));
        roundTrip(v, fileNumberPointZero(v));
        roundTrip(v, fileNumberLeadingZero(v));
        std::string appended;
        appendFileNumber(appended, v);
        if (std::isfinite(v) && appended != fileNumber(v)) std::abort();
        (void)roundEven(v);
        // The hexadecimal form is that of a 32-bit whole number.
        if (std::isfinite(v) && v >= 0 && v < 2147483648.0) {
            const long whole = static_cast<long>(floorOf(v));
            if (readNumber("&h" + hexText(whole)) != static_cast<double>(whole)) std::abort();
        }
    }
    return 0;
}
