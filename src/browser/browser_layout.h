#pragma once
// The layout of the directory window `NimbrelDir`: one row a control (twips). Plain data: the
// window builds its controls by looping over it and the layout test reads it.
#include "platform/control_spec.h"

#include <array>
#include <vector>

namespace nimbrel {

// The window's size, twips.
inline constexpr double DirWidth = 5895, DirHeight = 6135;

enum class BrowserStyle {
    Label,
    CentredLabel,              // centred at the top of its box
    SmallWrappedLabel,         // a longer caption, wrapped in the smaller letter
    SmallCentredWrappedLabel,  //
    HistoryBox,                // the editable history box Combo1
    FilterCheck,               // the prefix filter's check box, box on the right, smaller letter
    TextBox,
    DriveList,
    FolderList,
    FileList,
    InfixOption,  // one of the four infix options Option1(i)
    CyanButton,
    YellowButton,
    GreenButton,
    SelectedFile,  // the read-only box Text1 that reports a double-click
    Frame,         // a rectangle drawn on the window surface
};

using BrowserControl = ControlSpec<BrowserStyle>;

// Every control of the window, in the order they are created, then the frames Shape3 (around
// the infix options) and Shape1 (around the two help labels).
const std::vector<BrowserControl>& browserControls();
// What a screen reader calls a list or box that shows no caption of its own ("History",
// "Folders", "Files"); empty for a control whose caption names it.
std::string browserAccessibleName(const std::string& controlName);

// Option1(i): caption and tooltip; the options stand in their frame in the order ED, EP, LD,
// LP from the top.
struct InfixOption {
    const char* caption;
    double top;  // twips
    const char* tip;
};
const std::array<InfixOption, 4>& infixOptions();
inline constexpr int InfixAtStart = 1;  // LP

}  // namespace nimbrel
