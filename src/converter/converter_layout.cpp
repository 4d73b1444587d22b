/*
 * Builds the table of controls for the converter window on the first call and hands out the same
 * vector afterwards. Fixed rows come first, a loop adds the bit captions and binary groups, and
 * the results, buttons and list follow. The name in a row is the key by which the window finds the
 * control again after creating it, so the names in both places must agree.
 */
#include "converter/converter_layout.h"

#include "converter/hex_converter.h"

#include <string>

namespace nimbrel {

namespace {
using S = ConverterStyle;
constexpr double GroupsLeft = 1200, GroupWidth = 1095;
constexpr double RowBits = 2400, RowBinary = 2700, RowHex = 3120, RowDecimal = 3480;
constexpr double ButtonsTop = 4200;
// The powers list's column: the window's spare room on the right, from beside the groups to
// the window's edge, so that the longest line (" 63", TAB, twenty characters) shows whole.
constexpr double ListLeft = 10080, ListWidth = HexWidth - ListLeft - 120;
// Indexed by group; group 0 holds the lowest eight bits.
constexpr const char* BitCaptions[8] = {"7 - 0",   "15 - 8",  "23 - 16", "31 - 24",
                                        "39 - 32", "47 - 40", "55 - 48", "63 - 56"};
}  // namespace

const std::vector<ConverterControl>& converterControls() {
    // A function-local static is built once and lives until the program ends, so callers may keep
    // the reference.
    static const std::vector<ConverterControl> controls = [] {
        std::vector<ConverterControl> c = {
            {"Label10", 240, 120, 5400, 255, "Enter value then press <Enter> or click Convert", "",
             S::Label},
            {"Textget", 240, 420, 4200, 375, "", "", S::EntryBox},
            {"Convert", 4560, 420, 1095, 375, "Convert", "", S::DefaultButton},
            {"Label1", 5760, 420, 2400, 375, TooBig, "", S::WarningLabel},
            {"Option4", 240, 960, 1815, 285, "Mixed entry", "", S::Option},
            {"Option1", 240, 1260, 1815, 285, "Binary entry", "", S::Option},
            {"Option2", 240, 1560, 1815, 285, "Hex entry", "", S::Option},
            {"Option3", 240, 1860, 1815, 285, "Decimal entry", "", S::Option},
            {"Label12", 2280, 960, 5400, 285, "Mixed Conversion Mode", "", S::BoldLabel},
            {"Label6", 2280, 1260, 5400, 285, "Prefix Binary numbers by % or 0", "", S::Label},
            {"Label8", 2280, 1560, 7680, 285,
             "Values prefixed by $ or letters A to F or H are treated as Hex", "", S::Label},
            {"Label9", 2280, 1860, 7680, 285, "Other values above zero are treated as Decimal", "",
             S::Label},
            {"Label2", 240, RowBits, 855, 255, "Bits", "", S::Label},
            {"Label3", 240, RowBinary, 855, 285, "Binary", "", S::Label},
            {"Label4", 240, RowHex, 855, 285, "Hex", "", S::Label},
            {"Label5", 240, RowDecimal, 855, 285, "Decimal", "", S::Label},
        };
        for (int i = 0; i < 8; ++i) {
            // Group 7 starts at 1200 and group 0 at 1200 + 7 * 1095 = 8865, so the lowest bits
            // stand on the right, as in a written number.
            const double left = GroupsLeft + (7 - i) * GroupWidth;  // Binary(7) leftmost
            const std::string n = std::to_string(i);
            c.push_back({"Label7_" + n, left, RowBits, GroupWidth, 255, BitCaptions[i], "",
                         S::BitsCaption});
            c.push_back({"Binary_" + n, left, RowBinary, GroupWidth, 285, "", "", S::BinaryGroup});
        }
        // Appended after the loop so that these controls are created after the groups. The two
        // results span four groups (4380 twips), and Quit at 8865 lines up with group 0.
        c.insert(
            c.end(),
            {
                {"HexVal", GroupsLeft, RowHex, 4 * GroupWidth, 285, "", "", S::Result},
                {"Decival", GroupsLeft, RowDecimal, 4 * GroupWidth, 285, "", "", S::Result},
                {"Command1", 240, ButtonsTop, 1455, 495, "Powers of 2", "", S::Button},
                {"Command2", 1800, ButtonsTop, 2295, 495, "Show Last Entry Again", "", S::Button},
                {"Label11", 4320, ButtonsTop + 105, 2400, 285, "", "", S::BoldLabel},
                {"Quit", 8865, ButtonsTop, 1095, 495, "EXIT", "", S::Button},
                {"List1", ListLeft, 120, ListWidth, HexHeight - 240, "", "", S::PowersList},
            });
        return c;
    }();
    return controls;
}

}  // namespace nimbrel
