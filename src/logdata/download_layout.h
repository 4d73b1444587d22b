#pragma once
// The layout of the download window `NimbrelOCX`: one row a control (twips). Plain data: the
// window builds its controls by looping over it and the layout test reads it.
#include "platform/control_spec.h"

#include <vector>

namespace nimbrel {

inline constexpr const char* OcxCaption = "VOK HALVORA OCX Serial Input";
// The window's size, twips.
inline constexpr double OcxWidth = 7200, OcxHeight = 4200;

enum class DownloadStyle {
    Label,
    StatusLabel,  // the status caption RecordingText, wrapped and centred
    PortOption,   // Option1(i)
    ProgressBar,
    Button,
};

using DownloadControl = ControlSpec<DownloadStyle>;

// Every control of the window, in the order they are created.
const std::vector<DownloadControl>& downloadControls();

}  // namespace nimbrel
