#pragma once
// The layout of the graph window `NimbrelGraph`: one row a control (twips), the plot frame and
// the baselines taken from the plot's own geometry. Plain data: the window builds its controls
// by looping over it and the layout test reads it. The wrap marker Line2 and the live cursor
// Line5 move with the plot and are placed by the window.
#include "graph/graph_plot.h"
#include "platform/control_spec.h"

#include <vector>

namespace nimbrel {

inline constexpr const char* GraphCaption = "VOK HALVORA Nimbrel Graph";
// The window's size, twips.
inline constexpr double GraphWidth = 10995, GraphHeight = 6885;

enum class GraphStyle {
    PlotFrame,    // Shape1, a border of 2
    LabelFrame,   // Shape2 around the label column, a border of 1
    Line,         // a line from (left, top), `width` long across or `height` long down
    ChannelName,  // the band names in the label column
    AngleMark,    // 0 and 360 beside the angle band
    ValueLabel,   // Label8(i), the live value of a band
    RateText,     // SampleText below the plot
    BottomBox,    // Text1 and Recording below the plot
    RefreshButton,
    MainButton,
    Notice,  // Label11 over the plot while a file loads
};

using GraphControl = ControlSpec<GraphStyle>;

// Every control of the window but Line5 and Line2, in the order they are created.
std::vector<GraphControl> graphControls(const GraphGeometry& g);

}  // namespace nimbrel
