#include "platform/letter_case.h"

namespace nimbrel {

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCase(std::string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // File names are UTF-8: the letters \u00e0 to \u00fe (two bytes, C3 A0 to C3 BE, not the
        // division sign) have their capitals 20h below; other bytes above 7Fh stay as they are.
        if (static_cast<unsigned char>(text[i]) == 0xC3 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7)
                text[i + 1] = static_cast<char>(next - 0x20);
            ++i;
            continue;
        }
        text[i] = upperAscii(text[i]);
    }
    return text;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return upperCase(text).find(upperCase(part)) != std::string::npos;
}

}  // namespace nimbrel
