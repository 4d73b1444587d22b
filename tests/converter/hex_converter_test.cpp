// The converter's entries, limits, conversions, displays and the powers list, without a window.
#include "converter/hex_converter.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <string>

namespace nimbrel {
namespace {

// All 64 bits set, the longest binary entry that is accepted. It equals 2^64 - 1.
const std::string Ones64(64, '1');
const std::string Ones8 = "11111111";
const std::string Zeros8 = "00000000";

// Groups that are not given stay empty strings, which is how the converter shows bytes above the
// value. At most eight may be passed, since the index is not checked.
std::array<std::string, 8> groups(std::initializer_list<std::string> lowestFirst) {
    std::array<std::string, 8> g;
    std::size_t i = 0;
    for (const std::string& s : lowestFirst)
        g[i++] = s;
    return g;
}

// Goes through the same steps as a user: choose the base, type, convert. The mode must be set
// before ConvertClick, because it decides how the text is read. The converter is returned by
// value, so a test can go on with it.
HexConverter converted(EntryMode mode, const std::string& entry) {
    HexConverter c;
    c.OptionClick(mode);
    c.Textget = entry;
    c.ConvertClick();
    return c;
}

// hex and deci hold the text as displayed, with its blanks, commas and leading zeros; binary
// starts with the lowest byte.
struct Good {
    EntryMode mode;
    std::string entry;
    std::string hex;
    std::string deci;
    std::array<std::string, 8> binary;
};

// The number of groups follows the digits, not only the value. "$FF" fills one group, but "$00FF"
// fills two because its leading zeros are kept. The hex display is filled up to whole blocks of
// four, so both show 00FF.
TEST(HexConverterEntry, ValidEntriesShowAllThreeBases) {
    // In mixed mode "101" is decimal, 65 in hex and 01100101 in binary, while "0101" is read as
    // binary 5. The rows around 2^53 (9,007,199,254,740,992) catch arithmetic done in a double,
    // which cannot hold 2^53 + 1.
    const Good cases[] = {
        // Mixed mode: the first character decides.
        {EntryMode::Mixed, "101", "0065", "101", groups({"01100101"})},
        {EntryMode::Mixed, "0101", "0005", "5", groups({"00000101"})},
        {EntryMode::Mixed, "%101", "0005", "5", groups({"00000101"})},
        {EntryMode::Mixed, "$FF", "00FF", "255", groups({Ones8})},
        {EntryMode::Mixed, "H1F", "001F", "31", groups({"00011111"})},
        {EntryMode::Mixed, "ff", "00FF", "255", groups({Ones8})},
        {EntryMode::Mixed, "H'1F", "001F", "31", groups({"00011111"})},
        {EntryMode::Mixed, "h'1f", "001F", "31", groups({"00011111"})},
        {EntryMode::Mixed, "0", "0000", "0", groups({Zeros8})},
        {EntryMode::Mixed, "%0", "0000", "0", groups({Zeros8})},
        {EntryMode::Mixed, "00", "0000", "0", groups({Zeros8})},
        {EntryMode::Mixed, "$00FF", "00FF", "255", groups({Ones8, Zeros8})},
        {EntryMode::Mixed, "%" + Ones64, "FFFF FFFF FFFF FFFF", "18,446,744,073,709,551,615",
         groups({Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8})},
        {EntryMode::Mixed, "0" + Ones64, "FFFF FFFF FFFF FFFF", "18,446,744,073,709,551,615",
         groups({Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8})},
        {EntryMode::Mixed, "2147483647", "7FFF FFFF", "2,147,483,647",
         groups({Ones8, Ones8, Ones8, "01111111"})},
        {EntryMode::Mixed, "1234567", "0012 D687", "1,234,567",
         groups({"10000111", "11010110", "00010010"})},
        {EntryMode::Mixed, "1016", "03F8", "1,016", groups({"11111000", "00000011"})},
        // Decimals past 15 significant digits and past the 53 bits of a double stay exact.
        {EntryMode::Mixed, "$38D7EA4C67FFF", "0003 8D7E A4C6 7FFF", "999,999,999,999,999",
         groups({Ones8, "01111111", "11000110", "10100100", "01111110", "10001101", "00000011"})},
        {EntryMode::Mixed, "$4000000000000", "0004 0000 0000 0000", "1,125,899,906,842,624",
         groups({Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, "00000100"})},
        {EntryMode::Mixed, "$38D7EA4C68000", "0003 8D7E A4C6 8000", "1,000,000,000,000,000",
         groups({Zeros8, "10000000", "11000110", "10100100", "01111110", "10001101", "00000011"})},
        {EntryMode::Mixed, "$1FFFFFFFFFFFFF", "001F FFFF FFFF FFFF", "9,007,199,254,740,991",
         groups({Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, "00011111"})},
        {EntryMode::Mixed, "$20000000000000", "0020 0000 0000 0000", "9,007,199,254,740,992",
         groups({Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, "00100000"})},
        {EntryMode::Mixed, "$20000000000001", "0020 0000 0000 0001", "9,007,199,254,740,993",
         groups({"00000001", Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, "00100000"})},
        {EntryMode::Mixed, "$8000000000000000", "8000 0000 0000 0000", "9,223,372,036,854,775,808",
         groups({Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, "10000000"})},
        {EntryMode::Mixed, "$FFFFFFFFFFFFFFFE", "FFFF FFFF FFFF FFFE", "18,446,744,073,709,551,614",
         groups({"11111110", Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8})},
        {EntryMode::Binary, "1" + std::string(52, '0') + "1", "0020 0000 0000 0001",
         "9,007,199,254,740,993",
         groups({"00000001", Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, "00100000"})},
        // Binary mode: leading zero groups stay as hex digits.
        {EntryMode::Binary, "00001111", "000F", "15", groups({"00001111"})},
        {EntryMode::Binary, "101", "0005", "5", groups({"00000101"})},
        {EntryMode::Binary, "%" + Ones64, "FFFF FFFF FFFF FFFF", "18,446,744,073,709,551,615",
         groups({Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8})},
        {EntryMode::Binary, "111110000", "01F0", "496", groups({"11110000", "00000001"})},
        // Hex mode takes digits whatever they begin with.
        {EntryMode::Hex, "12345", "0001 2345", "74,565",
         groups({"01000101", "00100011", "00000001"})},
        {EntryMode::Hex, "3f8", "03F8", "1,016", groups({"11111000", "00000011"})},
        {EntryMode::Hex, "FFFFFFFFFFFFFFFF", "FFFF FFFF FFFF FFFF", "18,446,744,073,709,551,615",
         groups({Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8})},
        {EntryMode::Hex, "$FFFFFFFFFFFFFFFF", "FFFF FFFF FFFF FFFF", "18,446,744,073,709,551,615",
         groups({Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8, Ones8})},
        {EntryMode::Hex, "0", "0000", "0", groups({Zeros8})},
        // Decimal mode.
        {EntryMode::Decimal, "0", "0000", "0", groups({Zeros8})},
        {EntryMode::Decimal, "255", "00FF", "255", groups({Ones8})},
        {EntryMode::Decimal, "65536", "0001 0000", "65,536", groups({Zeros8, Zeros8, "00000001"})},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.entry);
        // The message is printed if the check fails, so a wrongly rejected entry also shows its
        // reason.
        HexConverter h = converted(c.mode, c.entry);
        EXPECT_FALSE(h.Label1Visible) << h.Label1;
        EXPECT_EQ(h.HexVal, c.hex);
        EXPECT_EQ(h.Decival, c.deci);
        EXPECT_EQ(h.Binary, c.binary);
        // A converted entry is cleared, unlike a rejected one.
        EXPECT_EQ(h.Textget, "");
    }
}

// The error is compared as the full text of the label, using the constants from the header.
struct Bad {
    EntryMode mode;
    std::string entry;
    const char* error;
};

TEST(HexConverterEntry, BadEntriesShowTheirErrorAndLeaveTheLastGoodValueInAllThreeDisplays) {
    // Length is tested before digits, so 65 times "X" after "%" is too big rather than invalid. In
    // mixed mode a leading "-" is read as a decimal and "+" as no entry at all, hence their
    // different messages. Sixty-four ones without a prefix are a decimal there, so they get the
    // decimal limit. For hex, at most sixteen characters may follow the first prefix character,
    // and the quote of "H'" is one of them.
    const Bad cases[] = {
        {EntryMode::Mixed, "-5", InvalidDecimal},
        {EntryMode::Mixed, "+5", InvalidEntry},
        {EntryMode::Mixed, "Z", InvalidEntry},
        {EntryMode::Mixed, " 5", InvalidEntry},
        {EntryMode::Mixed, ".5", InvalidEntry},
        {EntryMode::Mixed, "00FF", InvalidBinary},
        {EntryMode::Mixed, "%", InvalidBinary},
        {EntryMode::Mixed, "%2", InvalidBinary},
        {EntryMode::Mixed, "%" + std::string(65, '1'), TooBig},
        {EntryMode::Mixed, "%" + std::string(65, 'X'), TooBig},
        {EntryMode::Mixed, Ones64, DecimalTooBig},
        {EntryMode::Mixed, "2147483648", DecimalTooBig},
        {EntryMode::Mixed, "12A", InvalidDecimal},
        {EntryMode::Mixed, "$FG", InvalidHexValue},
        {EntryMode::Mixed, "H 1", InvalidHexValue},
        {EntryMode::Mixed, "$" + std::string(17, 'F'), TooBig},
        {EntryMode::Mixed, "H'" + std::string(16, 'F'), TooBig},
        {EntryMode::Hex, std::string(17, 'F'), TooBig},
        {EntryMode::Hex, std::string(18, '1'), TooBig},
        {EntryMode::Hex, "%101", InvalidHexValue},
        {EntryMode::Binary, "2", InvalidBinary},
        {EntryMode::Binary, "$FF", InvalidBinary},
        {EntryMode::Binary, std::string(65, '1'), TooBig},
        {EntryMode::Decimal, "-5", InvalidDecimal},
        {EntryMode::Decimal, "1.5", InvalidDecimal},
        {EntryMode::Decimal, "$FF", InvalidDecimal},
        {EntryMode::Decimal, "99999999999999999999999999", DecimalTooBig},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.entry);
        HexConverter h;
        // First a good value, hex 3F8 or 1,016, so that the displays have something to keep.
        h.Textget = "$3F8";
        h.ConvertClick();
        // The first conversion ran in the mixed mode a new converter starts with. Changing the
        // option afterwards must not clear the results.
        h.OptionClick(c.mode);
        h.Textget = c.entry;
        h.ConvertClick();
        EXPECT_TRUE(h.Label1Visible);
        EXPECT_EQ(h.Label1, c.error);
        EXPECT_EQ(h.Textget, c.entry) << "the entry stays for correcting";
        EXPECT_EQ(h.HexVal, "03F8");
        EXPECT_EQ(h.Binary, groups({"11111000", "00000011"}));
        EXPECT_EQ(h.Decival, "1,016");
        // Show Last Entry Again brings back the failed entry.
        h.Textget.clear();
        h.Command2Click();
        // The recalled entry is compared in upper case. None of these rows holds a small letter,
        // so each comes back as typed.
        std::string upper = c.entry;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(ch));
        EXPECT_EQ(h.Textget, upper);
    }
}

// The sources are compared separately because values from hex, binary and the powers list can be
// far above the decimal entry limit and must survive a rejected decimal just the same.
TEST(HexConverterEntry, DecimalTooBigKeepsTheLastGoodValueWhateverItCameFrom) {
    // The last good value from each kind of entry and from the powers list; then a decimal
    // too big for the entry: no display shows the rejected number.
    struct Case {
        EntryMode mode;
        std::string entry;  // empty: the power 2^63 from the list
        std::string deci, hex;
    } cases[] = {
        {EntryMode::Mixed, "255", "255", "00FF"},
        {EntryMode::Decimal, "2147483647", "2,147,483,647", "7FFF FFFF"},
        {EntryMode::Hex, "FFFFFFFFFFFFFFFF", "18,446,744,073,709,551,615", "FFFF FFFF FFFF FFFF"},
        {EntryMode::Binary, "%" + Ones64, "18,446,744,073,709,551,615", "FFFF FFFF FFFF FFFF"},
        {EntryMode::Mixed, "", "9,223,372,036,854,775,808", "8000 0000 0000 0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        HexConverter h;
        if (c.entry.empty()) {
            // Row 64 is 2^63, as the heading takes row 0.
            h.List1Click(64);
        } else {
            h = converted(c.mode, c.entry);
        }
        // The groups are noted from the converter itself, as the table lists only the decimal and
        // hex texts.
        const auto groupsBefore = h.Binary;
        // The first is one above the limit of 2147483647. The second is 2^64, which would wrap
        // round to 0 in 64 bits and then pass for a small number.
        for (const char* tooBig : {"2147483648", "18446744073709551616"}) {
            h.OptionClick(EntryMode::Decimal);
            h.Textget = tooBig;
            h.ConvertClick();
            EXPECT_EQ(h.Label1, DecimalTooBig);
            EXPECT_TRUE(h.Label1Visible);
            EXPECT_EQ(h.Decival, c.deci);
            EXPECT_EQ(h.HexVal, c.hex);
            EXPECT_EQ(h.Binary, groupsBefore);
            // A rejected entry still becomes the last entry, so that it can be recalled.
            EXPECT_EQ(h.LastEntry, tooBig);
        }
    }
}

// Once the prefixes are taken off no digits remain, and the call ends with no error, no new value
// and the entry left in place. "%" alone is different: it is reported as invalid binary.
TEST(HexConverterEntry, APrefixAloneDoesNothingVisible) {
    for (const char* entry : {"$", "H", "H'", "$H'"}) {
        SCOPED_TRACE(entry);
        HexConverter h = converted(EntryMode::Mixed, "7");
        h.Textget = entry;
        h.ConvertClick();
        EXPECT_FALSE(h.Label1Visible);
        EXPECT_EQ(h.Textget, entry);
        EXPECT_EQ(h.HexVal, "0007");
        EXPECT_EQ(h.Decival, "7");
    }
}

// The error goes, but the last entry stays "Z"; an empty text must not replace it.
TEST(HexConverterEntry, EmptyEntryOnlyHidesTheMessages) {
    HexConverter h = converted(EntryMode::Mixed, "Z");
    ASSERT_TRUE(h.Label1Visible);
    h.Textget.clear();
    h.ConvertClick();
    EXPECT_FALSE(h.Label1Visible);
    EXPECT_EQ(h.LastEntry, "Z");
}

// The first value fills all eight groups and the second needs one. The other seven must be
// emptied, or old bits would stand beside the new value.
TEST(HexConverterEntry, ASmallerValueEmptiesTheHigherGroups) {
    HexConverter h = converted(EntryMode::Hex, "FFFFFFFFFFFFFFFF");
    h.OptionClick(EntryMode::Mixed);
    h.Textget = "%1";
    h.ConvertClick();
    EXPECT_EQ(h.Binary, groups({"00000001"}));
    EXPECT_EQ(h.HexVal, "0001");
}

TEST(HexConverterEntry, TypedLengthCountsCharactersNotBytes) {
    // Nine accented letters are 18 bytes but nine characters: the hex test rejects them as
    // invalid digits, not as too long; 40 of them after "%" are fewer than 65 binary digits.
    std::string accented;
    for (int i = 0; i < 9; ++i)
        accented += "\xC3\xA9";
    // Counted in bytes, the 18 would exceed the limit of sixteen and give the wrong message.
    EXPECT_EQ(converted(EntryMode::Hex, accented).Label1, InvalidHexValue);
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "\xC3\xA9";
    EXPECT_EQ(converted(EntryMode::Binary, forty).Label1, InvalidBinary);
}

// A new converter starts in mixed mode with its help on show, before any option has been clicked.
TEST(HexConverterOptions, OnlyMixedModeShowsItsHelp) {
    HexConverter h;
    EXPECT_EQ(h.mode, EntryMode::Mixed);
    EXPECT_TRUE(h.mixedHelpVisible);
    for (EntryMode m : {EntryMode::Binary, EntryMode::Hex, EntryMode::Decimal}) {
        h.OptionClick(m);
        EXPECT_FALSE(h.mixedHelpVisible);
        EXPECT_EQ(h.mode, m);
    }
    h.OptionClick(EntryMode::Mixed);
    EXPECT_TRUE(h.mixedHelpVisible);
}

// Row n holds the power n - 1, with a blank before each number and a tab between the two. From
// 2^50 the values have sixteen digits or more and must still be written out in full, not in
// exponent form.
TEST(HexConverterPowers, ListHoldsTheHeadingAndSixtyFourPowers) {
    HexConverter h;
    ASSERT_EQ(h.List1.size(), 65u);
    EXPECT_EQ(h.List1[0], "Power\tValue");
    EXPECT_EQ(h.List1[1], " 0\t 1");
    EXPECT_EQ(h.List1[13], " 12\t 4096");
    EXPECT_EQ(h.List1[50], " 49\t 562949953421312");
    EXPECT_EQ(h.List1[51], " 50\t 1125899906842624");
    EXPECT_EQ(h.List1[54], " 53\t 9007199254740992");
    EXPECT_EQ(h.List1[64], " 63\t 9223372036854775808");
    EXPECT_FALSE(h.List1Visible);
}

// The return value tells the window whether to put the focus back into the entry: false when the
// list opens, true when it closes.
TEST(HexConverterPowers, ButtonShowsAndHidesTheList) {
    HexConverter h;
    EXPECT_FALSE(h.Command1Click());
    EXPECT_TRUE(h.List1Visible);
    EXPECT_TRUE(h.Command1Click()) << "hiding the list returns the focus to the entry";
    EXPECT_FALSE(h.List1Visible);
}

// k is the power itself, so the row clicked is k + 1. For 12 the value is 4096, hex 1000, with an
// empty low byte and bit 4 set in the second.
TEST(HexConverterPowers, ChosenPowerShowsInAllBases) {
    struct Case {
        int k;
        std::string label, deci, hex;
        std::array<std::string, 8> binary;
    } cases[] = {
        {0, "2 ^  0", "1", "0001", groups({"00000001"})},
        {7, "2 ^  7", "128", "0080", groups({"10000000"})},
        {12, "2 ^  12", "4,096", "1000", groups({Zeros8, "00010000"})},
        {49, "2 ^  49", "562,949,953,421,312", "0002 0000 0000 0000",
         groups({Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, "00000010"})},
        {53, "2 ^  53", "9,007,199,254,740,992", "0020 0000 0000 0000",
         groups({Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, "00100000"})},
        {63, "2 ^  63", "9,223,372,036,854,775,808", "8000 0000 0000 0000",
         groups({Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, Zeros8, "10000000"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        // The converter starts with all groups full, an error on show, the list open and text in
        // the entry, so that anything the choice fails to replace is noticed.
        HexConverter h = converted(EntryMode::Mixed, "%" + Ones64);
        h.Textget = "Z";
        h.ConvertClick();
        h.Command1Click();
        h.Textget = "typed";
        h.List1Click(c.k + 1);
        EXPECT_EQ(h.Label11, c.label);
        EXPECT_TRUE(h.Label11Visible);
        EXPECT_FALSE(h.Label1Visible);
        EXPECT_FALSE(h.List1Visible);
        EXPECT_EQ(h.Decival, c.deci);
        EXPECT_EQ(h.HexVal, c.hex);
        EXPECT_EQ(h.Binary, c.binary);
        EXPECT_EQ(h.Textget, "");
        // The power's decimal text becomes the last entry and converts back to itself.
        h.Command2Click();
        h.ConvertClick();
        // The decimal limit is 2^31 - 1, so powers from 31 up are rejected when converted back. Of
        // the rows here only 0, 7 and 12 come through.
        if (c.k < 31) {
            EXPECT_FALSE(h.Label1Visible);
            EXPECT_EQ(h.HexVal, c.hex);
        }
    }
}

// The heading, the row after the last and -1, which Qt uses for no current row, are all ignored.
// The list stays open and the earlier value remains.
TEST(HexConverterPowers, HeadingLineChoosesNothing) {
    HexConverter h = converted(EntryMode::Mixed, "5");
    h.Command1Click();
    h.List1Click(0);
    h.List1Click(65);
    h.List1Click(-1);
    EXPECT_TRUE(h.List1Visible);
    EXPECT_FALSE(h.Label11Visible);
    EXPECT_EQ(h.Decival, "5");
}

TEST(HexConverterPowers, ConvertHidesTheChosenPower) {
    HexConverter h;
    // Row 5 is 2^4, and clicking it shows Label11, which the conversion then has to hide.
    h.List1Click(5);
    h.Textget = "9";
    h.ConvertClick();
    EXPECT_FALSE(h.Label11Visible);
}

// Before loading, the converter has hex mode, a failed entry, a chosen power and an open list, so
// each of these must be undone.
TEST(HexConverterLoad, LoadStartsAfresh) {
    HexConverter h = converted(EntryMode::Hex, "Q");
    h.List1Click(3);
    h.Command1Click();
    h.Load();
    EXPECT_EQ(h.mode, EntryMode::Mixed);
    EXPECT_TRUE(h.mixedHelpVisible);
    EXPECT_EQ(h.LastEntry, "");
    EXPECT_EQ(h.HexVal, "");
    EXPECT_EQ(h.Binary, groups({}));
    // The error text goes back to its starting caption as well, though it stays hidden.
    EXPECT_EQ(h.Label1, TooBig);
    EXPECT_FALSE(h.Label1Visible);
    EXPECT_FALSE(h.Label11Visible);
    EXPECT_FALSE(h.List1Visible);
    // The powers are built anew, not added to the 65 rows already there.
    EXPECT_EQ(h.List1.size(), 65u);
}

TEST(HexConverterForms, GroupingAndDecimalText) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Zeros are added on the left up to a multiple of four digits, then a blank is set between the
    // blocks: "12345" becomes "00012345" and then "0001 2345". Four digits need neither.
    for (auto [in, out] :
         {Case{"3F8", "03F8"}, Case{"12345", "0001 2345"}, Case{"0", "0000"}, Case{"ABCD", "ABCD"},
          Case{"ABCDE", "000A BCDE"}, Case{"8000000000000000", "8000 0000 0000 0000"}})
        EXPECT_EQ(groupedHex(in), out) << in;
    // Commas go in every three digits from the right, working on the text alone, so leading zeros
    // stay and "0010" gives "0,010". A text with an exponent passes through unchanged.
    for (auto [in, out] : {Case{"1234567", "1,234,567"}, Case{"123", "123"}, Case{"1234", "1,234"},
                           Case{"123456", "123,456"}, Case{"0", "0"}, Case{"0010", "0,010"},
                           Case{"1.12589990684262E+15", "1.12589990684262E+15"}})
        EXPECT_EQ(groupedDecimal(in), out) << in;
    struct Number {
        std::uint64_t value;
        const char* text;
    };
    // The values go up to the largest 64-bit number. 9007199254740993 is 2^53 + 1, which would
    // lose its last digit on the way through a double.
    for (auto [value, text] :
         {Number{0, "0"}, Number{1, "1"}, Number{999999999999999, "999999999999999"},
          Number{9007199254740993, "9007199254740993"},
          Number{18446744073709551615u, "18446744073709551615"}})
        EXPECT_EQ(decimalText(value), text) << value;
    // Each four bits give one hex digit, so leading zeros remain: "00001111" becomes "0F". Fewer
    // than four bits still give a digit.
    EXPECT_EQ(hexFromBinary("00001111"), "0F");
    EXPECT_EQ(hexFromBinary("1"), "1");
    // The result is plain digits; the commas are left to groupedDecimal.
    EXPECT_EQ(decimalFromHex("FF"), "255");
}

}  // namespace
}  // namespace nimbrel
