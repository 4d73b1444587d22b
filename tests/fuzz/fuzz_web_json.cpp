// libFuzzer target: the web interfaces' JSON strings and query times on any bytes. A string
// comes out as one valid JSON string of valid UTF-8 that never holds "<" (no "</script>"), and
// a query time either fails or reads back from the text the page's next links carry.
#include "service/web_json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbrel;

namespace {

// Whether `s` is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string json = jsonString(text);
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') std::abort();
    if (!validUtf8(json) || json.find('<') != std::string::npos) std::abort();
    for (size_t i = 1; i + 1 < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        if (c < 0x20 || c == '"') std::abort();
        if (c == '\\') {
            const char e = json[++i];
            if (e == 'u') {
                if (i + 4 >= json.size()) std::abort();
                i += 4;
            } else if (e != '"' && e != '\\') {
                std::abort();
            }
        }
    }
    if (auto t = queryTime(text, false)) {
        // What the next links write reads back as the same instant.
        if (queryTime(isoTimeOfInstant(*t), false) != t) std::abort();
    }
    return 0;
}
