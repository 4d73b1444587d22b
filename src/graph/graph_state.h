#pragma once
// The graph window's program-wide variables, one struct the program owns (the main window's
// commands write some of them before the graph window exists). The references bind to what the
// rest of the program shares with the graph; the values belong to the graph alone. The window shows
// these in its controls; the logic in graph_plot.h and graph_file.h works on them without a window.
#include "station/station_data.h"

#include <array>
#include <string>

namespace nimbrel {

// The plotting colour of the main traces before start-up sets it: yellow.
inline constexpr long DefaultGraphColour = 65535;

struct GraphWindowState {
    // What the rest of the program shares with the graph.
    GraphTable& graph;        // GraphSamples and GraphCount, written by every poll
    int& FileGraphMode;       // 1 while the window shows a loaded file
    std::string& SampleText;  // the graph window's rate text, set with the sample rate
    int& UnitSampleRate;      // the unit's sample-rate code, from a file's rate line

    // The graph's own.
    int GraphLeft = 20;                     // x of the plot's left edge, set at start-up
    long GraphColour = DefaultGraphColour;  // colour of the main traces, set at start-up
    bool Line2Visible = false;              // the wrap marker; the live feed shows it on a wrap
    std::string Text1 = "Sample";           // the sample counter text
    bool RecordingVisible = false;          // the Recording box
    bool timerEnabled = false;              // Timer1 of this window: polling runs under the graph
    int GraphShowCount = 0;                 // rows the redraw plots, 1 to GraphShowCount
    double GraphXStep = 0;                  // twips between consecutive rows in the redraw
    std::array<double, GraphColumns> GraphLastY{};  // y of each channel's last live point

    double Line5X = 128;  // the live position cursor
    bool Line5Visible = true;
    double Line2X = 120;  // the wrap marker
    std::string RecordingText = "Recording";
    std::array<std::string, 10> Label8{"0%",  "0%",   "0%", "0%",   "0C",
                                       "0mB", "0k/h", "0F", "0m/h", "0"};
    bool Label8Visible = true;
    bool Label11Visible = false;  // "Loading file data - please wait"
};

}  // namespace nimbrel
