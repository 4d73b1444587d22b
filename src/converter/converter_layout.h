#pragma once
// The layout of the converter window `Nimbrelhex`: one row a control (twips). The entry and its
// options on top, the results as a table of rows ("Bits", "Binary", "Hex", "Decimal") with the
// eight groups right to left, the buttons below and the powers list in a column on the right.
// Plain data: the window builds its controls by looping over it and the layout test reads it.
#include "platform/control_spec.h"

#include <vector>

namespace nimbrel {

// The window's size, twips.
inline constexpr double HexWidth = 13440, HexHeight = 4920;

enum class ConverterStyle {
    Label,
    BoldLabel,
    WarningLabel,  // the red "Too Big!"
    EntryBox,
    DefaultButton,  // Convert, pressed by Enter
    Button,
    Option,
    BitsCaption,  // the bit range over a binary group
    BinaryGroup,  // Binary(i)
    Result,       // HexVal and Decival: fixed letters, selectable
    PowersList,
};

using ConverterControl = ControlSpec<ConverterStyle>;

// Every control of the window, in the order they are created.
const std::vector<ConverterControl>& converterControls();

}  // namespace nimbrel
