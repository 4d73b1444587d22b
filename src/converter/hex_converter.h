#pragma once
// The number-base converter's arithmetic and window state, without a window: an entry typed in
// binary, hexadecimal or decimal is shown in all three bases, the binary form as eight 8-bit
// groups covering 64 bits; a power of two chosen from the list is shown the same way.
//
// The window `Nimbrelhex` copies the entry box into `Textget` before each event and shows the
// display texts and visibilities afterwards; the decisions and the texts all come from here.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

inline constexpr const char* HexCaption = "VOK HALVORA Binary, Hex and Decimal Conversion";

// Error texts shown in `Label1`.
inline constexpr const char* InvalidEntry = "Invalid Entry";
inline constexpr const char* InvalidBinary = "Invalid Binary";
inline constexpr const char* TooBig = "Too Big!";
inline constexpr const char* InvalidHexValue = "Invalid Hex Value";
inline constexpr const char* InvalidDecimal = "Invalid Decimal";
inline constexpr const char* DecimalTooBig = "Decimal Too Big!";

// The longest entries accepted: binary digits, typed hex characters (prefix included), the
// largest decimal value.
inline constexpr std::size_t MaxBinaryDigits = 64;
inline constexpr std::size_t MaxHexTyped = 17;
inline constexpr long MaxDecimal = 2147483647;
// The binary display covers 64 bits, i.e. 16 hex digits.
inline constexpr std::size_t MaxHexDigits = 16;

// Which option button is selected: `Option4` (mixed, the start), `Option1`, `Option2`, `Option3`.
enum class EntryMode { Mixed, Binary, Hex, Decimal };

// --- Conversions on texts (each one the work of one of the window's procedures) ---

// bintohex: binary digits to hex digits, four bits per digit from the left after padding with
// "0" to a multiple of four; leading zero groups stay ("00001111" gives "0F").
std::string hexFromBinary(std::string_view bin);
// hextodeci: the value of up to 16 hex digits, written exactly as decimalText.
std::string decimalFromHex(std::string_view hex);
// Every decimal digit of a 64-bit value, no leading zeros ("18446744073709551615").
std::string decimalText(std::uint64_t value);
// hexcomma: a blank between groups of four from the right, the leftmost group filled with "0"
// to four digits ("3F8" gives "03F8", "12345" gives "0001 2345").
std::string groupedHex(std::string_view hex);
// decicomma: "," between groups of three from the right ("1234567" gives "1,234,567"); a text
// with a point in second place is returned unchanged.
std::string groupedDecimal(std::string_view deci);
// showbinary: the eight 8-bit groups of up to 16 hex digits, [0] the lowest; groups above the
// highest digit are empty. A 4-bit remainder is filled with "0000" in front.
std::array<std::string, 8> binaryGroups(std::string_view hex);
// The lines of the powers list: the heading "Power" TAB "Value", then for k = 0 to 63 the line
// " k" TAB " 2^k".
std::vector<std::string> powerListLines();

// --- The window's state and events ---

class HexConverter {
  public:
    HexConverter();

    // Load of the window: everything as at the start, the powers list filled.
    void Load();

    // Click of `Convert` (or Enter): routes the entry in `Textget` by the selected mode.
    void ConvertClick();
    // Click of `Option4`, `Option1`, `Option2`, `Option3`.
    void OptionClick(EntryMode selected);
    // Click of `Command1` ("Powers of 2"). Returns true when the list was hidden by it.
    bool Command1Click();
    // Click of the line at `row` of `List1` (row 0 is the heading, row k + 1 the power k).
    void List1Click(int row);
    // Click of `Command2` ("Show Last Entry Again").
    void Command2Click();

    // The procedures, on the window state.
    void binentry();
    void hexentry();
    void decientry();
    void bintohex();
    void hextodeci();
    void showbinary();
    void hexcomma();
    void decicomma();

    // Window state.
    std::string LastEntry;  // the last entry, upper case
    std::string BinText;
    std::string HexText;
    std::string DeciText;
    EntryMode mode = EntryMode::Mixed;

    // What the controls show.
    std::string Textget;                // the entry box
    std::string Decival;                // decimal result
    std::string HexVal;                 // hexadecimal result
    std::array<std::string, 8> Binary;  // the 8-bit groups, [0] the lowest
    std::string Label1 = TooBig;        // the error message
    bool Label1Visible = false;
    std::string Label11;  // the power chosen from the list
    bool Label11Visible = false;
    std::vector<std::string> List1;  // the powers list
    bool List1Visible = false;
    bool mixedHelpVisible = true;  // Label12, Label6, Label8, Label9

  private:
    void fail(const char* text);
};

}  // namespace nimbrel
