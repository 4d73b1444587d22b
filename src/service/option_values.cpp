#include "service/option_values.h"

#include "service/station_service.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace nimbrel {

double secondsOption(const std::string& option, const std::string& text, double least) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    const bool number = !text.empty() && *end == '\0' && errno == 0 && std::isfinite(v) &&
                        text.find_first_of(" \t\n") == std::string::npos &&
                        text.find_first_of("xXnN") == std::string::npos;
    if (!number || v < least) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", least);
        throw UsageError(option + " needs a number of seconds, at least " + buf + ", not \"" +
                         text + "\"");
    }
    return v;
}

long wholeOption(const std::string& option, const std::string& text, long least, long most) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    const bool number = !text.empty() && *end == '\0' && errno == 0 &&
                        text.find_first_of(" \t\n+") == std::string::npos;
    if (!number || v < least || v > most)
        throw UsageError(option + " needs a whole number from " + std::to_string(least) + " to " +
                         std::to_string(most) + ", not \"" + text + "\"");
    return v;
}

void hostPortOption(const std::string& option, const std::string& text, std::string& host,
                    int& port) {
    const std::string form = option + " needs HOST, HOST:PORT or [IPv6]:PORT, not \"" + text + "\"";
    std::string h = text;
    std::string digits;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close == 1) throw UsageError(form);
        h = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') throw UsageError(form);
            digits = rest.substr(1);
            if (digits.empty()) throw UsageError(form);
        }
    } else {
        const size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            if (text.find(':') != colon)
                throw UsageError(option + ": an IPv6 address stands in brackets, [" + text + "]");
            h = text.substr(0, colon);
            digits = text.substr(colon + 1);
            if (digits.empty()) throw UsageError(form);
        }
    }
    if (h.empty() || h.find_first_of(" \t/") != std::string::npos) throw UsageError(form);
    int p = port;
    if (!digits.empty()) p = static_cast<int>(wholeOption(option + " port", digits, 1, 65535));
    host = h;
    port = p;
}

}  // namespace nimbrel
