#pragma once
// The graph window's program-wide variables. The references bind to state the program owns
// elsewhere (the graph table, FileGraphMode, the fields the main window also writes); the values
// belong to the graph alone. The window shows these in its controls; the logic in graph_plot.h
// and graph_file.h works on them without a window.
#include "station/station_data.h"

#include <array>
#include <string>

namespace nimbrel {

struct GraphWindowState {
    GraphTable& graph;        // GraphSamples and GraphCount
    int& FileGraphMode;       // 1 while the window shows a loaded file
    int& GraphLeft;           // x of the plot's left edge for the redraw
    long& GraphColour;        // colour of the main traces
    bool& Line2Visible;       // the wrap marker; the live feed shows it when it wraps
    std::string& Text1;       // the sample counter text
    bool& RecordingVisible;   // the Recording box
    std::string& SampleText;  // the graph window's rate text
    int& UnitSampleRate;      // the unit's sample-rate code, from a file's rate line
    bool& timerEnabled;       // Timer1 of this window: polling runs under the graph

    int GraphShowCount = 0;                         // rows the redraw plots, 1 to GraphShowCount
    double GraphXStep = 0;                          // twips between consecutive rows in the redraw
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
