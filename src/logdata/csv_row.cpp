// The CSV export's rows: fields quoted as RFC 4180 wants them, numbers in their shortest form.
#include "logdata/csv_export.h"

#include "station/live_display.h"
#include "station/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nimbrel {

namespace {

// Writes a number at p in its shortest form with a "0" before the point (0.5, -0.5): whole
// numbers and whole tenths directly, anything else in the screen form (15 significant digits,
// as P files). Room for 32 characters is enough. Returns the end.
char* putCsvNumber(char* p, double x) {
    if (x == 0) {
        *p++ = '0';  // minus zero too
        return p;
    }
    if (std::isfinite(x) && std::fabs(x) < 1e15 && x == std::floor(x))
        return std::to_chars(p, p + 32, static_cast<long long>(x)).ptr;
    if (std::isfinite(x) && std::fabs(x) < 1e14) {
        const double k = std::nearbyint(x * 10);
        if (k / 10 == x) {
            const long long a = static_cast<long long>(std::fabs(k));
            if (k < 0) *p++ = '-';
            p = std::to_chars(p, p + 32, a / 10).ptr;
            *p++ = '.';
            *p++ = static_cast<char>('0' + a % 10);
            return p;
        }
    }
    const std::string text = screenNumber(x);
    const size_t n = std::min<size_t>(text.size(), 32);
    return std::copy_n(text.data(), n, p);
}

}  // namespace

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

void appendCsvRow(std::string& out, const ExportSample& s, std::string_view sourceField,
                  ExportTimeForm timeForm) {
    const PValues& p = s.p;
    if (timeForm == ExportTimeForm::Iso) {
        appendIsoTime(out, s.local, s.instant);
    } else {
        appendSpreadsheetTime(out, s.local);
    }
    // P columns: Humid, Soil, Light, Water, Temp, mB, KPH, Angle, MPH, Chill, Rain.
    const double columns[] = {100 - p[0],
                              p[1],
                              p[2],
                              p[3],
                              p[4],
                              fahrenheitTenths(p[4]),
                              p[5],
                              p[6],
                              p[8],
                              p[7],
                              static_cast<double>(beaufortForce(p[8])),
                              p[9],
                              s.chillF,
                              p[10] != 0 ? 1.0 : 0.0};
    char buf[std::size(columns) * 33];
    char* end = buf;
    for (double v : columns) {
        *end++ = ',';
        end = putCsvNumber(end, v);
    }
    *end++ = ',';
    out.append(buf, static_cast<size_t>(end - buf));
    out.append(sourceField);
    out.append("\r\n");
}

}  // namespace nimbrel
