// CSV text: fields quoted as RFC 4180 wants them, numbers in their shortest form.
#include "station/csv_text.h"

#include <cmath>

namespace nimbrel {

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
