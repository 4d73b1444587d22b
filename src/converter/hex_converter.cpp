/*
 * Converts a typed number between binary, hexadecimal and decimal and keeps the state that a
 * window shows. ConvertClick picks one of three entry methods by the mode or, in mixed mode, by
 * the first character. Each method checks the entry completely before it changes a result, so a
 * rejected entry leaves the last good value on display. HexText is the hub: the grouped hex and
 * the binary groups come from it, and for binary and hex entries the decimal text does too.
 * HexText and DeciText must therefore be set before the methods that fill the displays run.
 */
#include "converter/hex_converter.h"

#include <cstdint>

namespace nimbrel {

namespace {

constexpr const char HexDigits[] = "0123456789ABCDEF";

// The 8-bit group with a single 1, and its hex text, by the power modulo 8.
constexpr const char* SingleBitGroup[8] = {"00000001", "00000010", "00000100", "00001000",
                                           "00010000", "00100000", "01000000", "10000000"};
constexpr const char* SingleBitHex[8] = {"1", "2", "4", "8", "10", "20", "40", "80"};

constexpr const char* EmptyGroup = "00000000";

// The 4-bit pattern of a hex digit value ("0000" to "1111").
std::string bitPattern(int value) {
    std::string s(4, '0');
    // The mask runs from 8 down to 1, highest bit first: 10 gives "1010".
    for (int bit = 0; bit < 4; ++bit)
        if (value & (8 >> bit)) s[bit] = '1';
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Characters as the user typed them: a byte sequence of UTF-8 counts once.
std::size_t typedLength(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Upper-case hexadecimal without leading zeros, "0" for zero.
std::string hexOf(unsigned long value) {
    if (value == 0) return "0";
    std::string s;
    while (value != 0) {
        s.insert(s.begin(), HexDigits[value & 0xF]);
        value >>= 4;
    }
    return s;
}

}  // namespace

std::string hexFromBinary(std::string_view bin) {
    std::string padded(bin);
    // Zeros on the left fill the first group of four: "101101" becomes "00101101" and gives "2D".
    if (padded.size() % 4 != 0) padded.insert(0, 4 - padded.size() % 4, '0');
    std::string hex;
    hex.reserve(padded.size() / 4);
    for (std::size_t i = 0; i < padded.size(); i += 4) {
        int value = 0;
        for (std::size_t b = i; b < i + 4; ++b)
            value = value * 2 + (padded[b] == '1' ? 1 : 0);
        hex += HexDigits[value];
    }
    return hex;
}

std::string decimalText(std::uint64_t value) {
    return std::to_string(value);
}

std::string decimalFromHex(std::string_view hex) {
    // At most 16 digits reach here, so the value fits 64 bits and every digit of it is shown.
    std::uint64_t sum = 0;
    for (char c : hex) {
        const int d = hexValue(c);
        sum = sum * 16 + static_cast<std::uint64_t>(d < 0 ? 0 : d);
    }
    return decimalText(sum);
}

std::string groupedHex(std::string_view hex) {
    std::string out;
    const std::size_t n = hex.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Groups are counted from the right: "12345" has four characters left at index 1, so the
        // space goes there, and the padding below makes it "0001 2345".
        if (i > 0 && (n - i) % 4 == 0) out += ' ';
        out += hex[i];
    }
    const std::size_t leftmost = n % 4 == 0 ? 4 : n % 4;
    if (n > 0 && leftmost < 4) out.insert(0, 4 - leftmost, '0');
    return out;
}

std::string groupedDecimal(std::string_view deci) {
    // A text with a point in second place stays whole.
    if (deci.size() >= 2 && deci[1] == '.') return std::string(deci);
    std::string out;
    const std::size_t n = deci.size();
    for (std::size_t i = 0; i < n; ++i) {
        // "1234567" becomes "1,234,567"; the test on i keeps "123" from starting with a comma.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += deci[i];
    }
    return out;
}

std::array<std::string, 8> binaryGroups(std::string_view hex) {
    std::array<std::string, 8> groups;
    std::string buffer;
    std::size_t next = 0;
    // Takes the digits from the right, so group 0 gets the lowest eight bits. "12D" fills group 0
    // with "00101101" and leaves "0001", which the last step pads to "00000001" for group 1.
    // Groups above that stay empty rather than zero, and digits beyond the sixteenth from the
    // right are dropped.
    for (std::size_t i = hex.size(); i-- > 0 && next < groups.size();) {
        buffer.insert(0, bitPattern(hexValue(hex[i]) < 0 ? 0 : hexValue(hex[i])));
        if (buffer.size() == 8) {
            groups[next++] = buffer;
            buffer.clear();
        }
    }
    if (buffer.size() == 4 && next < groups.size()) groups[next++] = "0000" + buffer;
    return groups;
}

// GCC 12 warns of an overlapping copy inside std::string's concatenation here (-Wrestrict), a
// known false positive of its inliner.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::vector<std::string> powerListLines() {
    std::vector<std::string> lines;
    lines.reserve(65);
    lines.push_back("Power\tValue");
    // Row 0 is the heading, so power k stands in row k + 1, which List1Click relies on. The 1 must
    // be 64 bits wide for shifts up to 63.
    for (int k = 0; k <= 63; ++k)
        lines.push_back(" " + std::to_string(k) + "\t " + decimalText(std::uint64_t{1} << k));
    return lines;
}
#pragma GCC diagnostic pop

HexConverter::HexConverter() {
    Load();
}

void HexConverter::Load() {
    // LastEntry goes too, so after a reset Command2Click brings back an empty text.
    LastEntry.clear();
    BinText.clear();
    HexText.clear();
    DeciText.clear();
    mode = EntryMode::Mixed;
    Textget.clear();
    Decival.clear();
    HexVal.clear();
    Binary = {};
    Label1 = TooBig;
    Label1Visible = false;
    Label11.clear();
    Label11Visible = false;
    List1 = powerListLines();
    List1Visible = false;
    mixedHelpVisible = true;
}

void HexConverter::fail(const char* text) {
    Label1 = text;
    Label1Visible = true;
}

void HexConverter::ConvertClick() {
    Label1Visible = false;
    Label11Visible = false;
    if (Textget.empty()) return;
    // Stored before any check, so Command2Click can bring back a rejected entry too, in upper
    // case.
    LastEntry = upperCase(Textget);
    switch (mode) {
    case EntryMode::Binary:
        return binentry();
    case EntryMode::Hex:
        return hexentry();
    case EntryMode::Decimal:
        return decientry();
    case EntryMode::Mixed:
        break;
    }
    // LastEntry is not empty here. Its first character decides the base: "%10" is two, "$10" is
    // sixteen and "10" is ten, while "010" is binary again.
    const char c1 = LastEntry[0];
    if (c1 == '%' || c1 == '0') return binentry();
    if (c1 == '$' || c1 == 'H' || startsWith(LastEntry, "H'") || (c1 >= 'A' && c1 <= 'F'))
        return hexentry();
    // A minus sign is sent to the decimal entry for that method's message, since the digit check
    // there refuses it.
    if (c1 == '-' || (c1 >= '1' && c1 <= '9')) return decientry();
    fail(InvalidEntry);
}

void HexConverter::OptionClick(EntryMode selected) {
    mode = selected;
    mixedHelpVisible = selected == EntryMode::Mixed;
}

bool HexConverter::Command1Click() {
    List1Visible = !List1Visible;
    return !List1Visible;
}

void HexConverter::List1Click(int row) {
    // The heading line stands for no power.
    if (row < 1 || row > 64) return;
    const int k = row - 1;
    Label11 = "2 ^  " + std::to_string(k);
    List1Visible = false;
    Label1Visible = false;
    Label11Visible = true;

    DeciText = decimalText(std::uint64_t{1} << k);
    // The power counts as the last entry, although the entry box is cleared.
    LastEntry = DeciText;
    Textget.clear();
    decicomma();

    // Power 10 gives 10 / 8 = 1 and 10 % 8 = 2: group 1 gets "00000100", group 0 gets zeros, and
    // the hex is "4" followed by one "00". Groups above the bit stay empty.
    Binary = {};
    Binary[k / 8] = SingleBitGroup[k % 8];
    for (int g = 0; g < k / 8; ++g)
        Binary[g] = EmptyGroup;

    HexText = SingleBitHex[k % 8];
    for (int g = 0; g < k / 8; ++g)
        HexText += "00";
    hexcomma();
}

void HexConverter::Command2Click() {
    Textget = LastEntry;
}

void HexConverter::binentry() {
    std::string bin = LastEntry;
    if (startsWith(bin, "%")) bin.erase(0, 1);
    // One zero is taken off as a prefix, unless it is the whole number: "0101" becomes "101", and
    // "0" stays.
    if (bin != "0" && startsWith(bin, "0")) bin.erase(0, 1);
    if (bin.empty()) return fail(InvalidBinary);
    // The length is tested before the characters, so an overlong text reports TooBig whatever it
    // contains.
    if (typedLength(bin) > MaxBinaryDigits) return fail(TooBig);
    for (char c : bin)
        if (c != '0' && c != '1') return fail(InvalidBinary);
    BinText = bin;
    // The order matters: bintohex makes HexText, which hexcomma, hextodeci and showbinary read,
    // and hextodeci makes DeciText for decicomma. "101101" shows as "002D", "45" and "00101101".
    bintohex();
    hexcomma();
    hextodeci();
    decicomma();
    showbinary();
    Textget.clear();
}

void HexConverter::hexentry() {
    if (typedLength(Textget) > MaxHexTyped) return fail(TooBig);
    std::string hex = LastEntry;
    if (startsWith(hex, "$")) hex.erase(0, 1);
    // H' is tested before H; otherwise the apostrophe would stay and be refused as a digit.
    if (startsWith(hex, "H'"))
        hex.erase(0, 2);
    else if (startsWith(hex, "H"))
        hex.erase(0, 1);
    if (hex.empty()) return;
    for (char c : hex)
        if (hexValue(c) < 0) return fail(InvalidHexValue);
    // 17 digits typed without a prefix pass the length test but do not fit the 64 bits of the
    // binary display, which would then go on showing the previous value.
    if (hex.size() > MaxHexDigits) return fail(TooBig);
    HexText = hex;
    hexcomma();
    hextodeci();
    decicomma();
    showbinary();
    Textget.clear();
}

void HexConverter::decientry() {
    const std::string deci = LastEntry;
    for (char c : deci)
        if (!isDigit(c)) return fail(InvalidDecimal);
    // The limit is tested before any display changes, so that after the error all three still
    // show the last good value.
    long value = 0;
    for (char c : deci) {
        value = value * 10 + (c - '0');
        // Tested after each digit, so the loop ends at the first one that passes the limit.
        if (value > MaxDecimal) return fail(DecimalTooBig);
    }
    // The digits are kept as typed, leading zeros included, while the hex is made from the value:
    // 255 gives "FF", shown as "00FF".
    DeciText = deci;
    decicomma();
    HexText = hexOf(static_cast<unsigned long>(value));
    hexcomma();
    showbinary();
    Textget.clear();
}

void HexConverter::bintohex() {
    HexText = hexFromBinary(BinText);
}

void HexConverter::hextodeci() {
    DeciText = decimalFromHex(HexText);
}

void HexConverter::showbinary() {
    // A longer HexText leaves the groups as they were.
    if (HexText.size() > MaxHexDigits) return;
    Binary = binaryGroups(HexText);
}

void HexConverter::hexcomma() {
    HexVal = groupedHex(HexText);
}

void HexConverter::decicomma() {
    Decival = groupedDecimal(DeciText);
}

}  // namespace nimbrel
