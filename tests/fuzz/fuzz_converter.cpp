// libFuzzer target: the number-base converter's entries in every mode. Whatever is typed, the
// converter shows a result or one of its error texts, and the texts it shows agree with one
// another.
#include "converter/hex_converter.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbrel;

namespace {

const EntryMode Modes[] = {EntryMode::Mixed, EntryMode::Binary, EntryMode::Hex, EntryMode::Decimal};

bool isHex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

void check(const HexConverter& h) {
    if (h.Label1Visible) return;  // an error text; the results keep what they had
    if (!h.HexText.empty()) {
        if (!isHex(h.HexText) || h.HexText.size() > MaxHexDigits) std::abort();
        // A typed decimal keeps its leading zeros.
        std::string deci = h.DeciText;
        while (deci.size() > 1 && deci[0] == '0')
            deci.erase(0, 1);
        if (decimalFromHex(h.HexText) != deci) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte: the mode, and a row of the powers list to click now and then.
    const std::uint8_t control = data[0];
    const std::string entry(reinterpret_cast<const char*>(data + 1), size - 1);

    HexConverter h;
    h.Load();
    for (EntryMode mode : Modes) {
        h.OptionClick(mode);
        h.Textget = entry;
        h.ConvertClick();
        check(h);
        h.Command2Click();
        check(h);
    }
    h.OptionClick(Modes[control & 3]);
    if (control & 4) {
        h.Command1Click();
        h.List1Click(control >> 3);  // rows 0 to 31, the heading included
        check(h);
    }
    h.Textget = entry;
    h.ConvertClick();
    check(h);

    // The text conversions on their own, within what each is given by the window.
    std::string binary, hex;
    for (char c : entry) {
        if (c == '0' || c == '1') binary += c;
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::string fromBinary = hexFromBinary(binary);
    if (fromBinary.size() != (binary.size() + 3) / 4) std::abort();
    if (hex.size() <= MaxHexDigits) {
        binaryGroups(hex);
        groupedDecimal(decimalFromHex(hex));
    }
    groupedHex(hex);
    return 0;
}
