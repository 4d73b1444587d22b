#pragma once
// The layout of the message window `NimbrelShowError`: one row a control (twips). Plain data:
// the window builds its controls by looping over it and the layout test reads it.
#include "platform/control_spec.h"

#include <vector>

namespace nimbrel {

inline constexpr const char* ShowErrorCaption = "VOK HALVORA Error Message";
// The window's size, twips.
inline constexpr double ShowErrorWidth = 4680, ShowErrorHeight = 4590;

enum class MessageStyle {
    Label,         // one line, centred at the top of its box
    WrappedLabel,  // wrapped, centred at the top of its box
    OkButton,
    Frame,  // a red frame drawn on the window surface
};

using MessageControl = ControlSpec<MessageStyle>;

// Every control of the window, in the order they are created, then the two frames.
const std::vector<MessageControl>& messageControls();

}  // namespace nimbrel
