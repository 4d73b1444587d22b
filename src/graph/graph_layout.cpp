/*
 * Builds the graph window's control list, one row per control with name, position, size, text and
 * style. Only the plot frame and the baselines follow the geometry passed in; the other positions
 * are fixed numbers, so moving a baseline means moving its band name and value label here too.
 */
#include "graph/graph_layout.h"

#include "graph/graph_file.h"

#include <string>

namespace nimbrel {

std::vector<GraphControl> graphControls(const GraphGeometry& g) {
    using S = GraphStyle;
    std::vector<GraphControl> c = {
        {"Shape1", g.shape1Left, g.shape1Top, g.shape1Width, g.shape1Height, "", "", S::PlotFrame},
        {"Shape2", 9960, 120, 855, 6615, "", "", S::LabelFrame},
        {"Line3", 9960, 120, 0, 6600, "", "", S::Line},
    };
    for (int b = 0; b < 9; ++b) {
        const double x1 = b == 7 ? 120 : 135;
        const double x2 = b >= 7 ? 10785 : 10800;
        c.push_back({"Line1_" + std::to_string(b), x1, g.baseline[static_cast<size_t>(b)], x2 - x1,
                     0, "", "", S::Line});
    }
    struct Name {
        const char* text;
        double x, y;
    };
    const Name names[] = {{"Humid", 10080, 280},  {"Soil", 10080, 960},   {"Light", 10080, 1680},
                          {"Water", 10080, 2400}, {"Temp", 10080, 3015},  {"Barom", 10080, 3885},
                          {"Wind", 10080, 4455},  {"Angle", 10035, 5280}, {"Rain", 10080, 5960}};
    for (const Name& n : names)
        c.push_back({std::string("Name") + n.text, n.x, n.y, 735, 240, n.text, "", S::ChannelName});
    c.push_back({"AngleMark0", 10455, 5205, 345, 195, "0", "", S::AngleMark});
    c.push_back({"AngleMark360", 10455, 5700, 345, 195, "360", "", S::AngleMark});
    // Index order is not top to bottom: 7 sits under 4 and 8 under 6, because graphTickAfterPoll
    // writes the second temperature and wind texts there. Index 9 belongs to the angle band, and
    // rain has no value label.
    const double label8Y[10] = {480, 1200, 1920, 2640, 3240, 4125, 4695, 3465, 4935, 5520};
    for (int i = 0; i < 10; ++i)
        c.push_back(
            {"Label8_" + std::to_string(i), 10035, label8Y[i], 735, 240, "", "", S::ValueLabel});
    // SampleText, Text1 and Recording start empty and are filled from the window state.
    c.insert(c.end(),
             {
                 {"SampleText", 1200, 6360, 4215, 285, "", "", S::RateText},
                 {"Text1", 5520, 6360, 2415, 285, "", "", S::BottomBox},
                 {"Recording", 8040, 6360, 1815, 285, "", "", S::BottomBox},
                 {"RefreshIt", 240, 6320, 855, 375, "Refresh",
                  "Use to redraw graph lines after screen save has occurred, for example",
                  S::RefreshButton},
                 {"CloseGraph", 10005, 6300, 855, 375, "Main",
                  "Returns to main screen. When re-entering this graph screen, previous data is "
                  "replotted.",
                  S::MainButton},
                 {"Label11", 3000, 2520, 3855, 375, LoadingNotice, "", S::Notice},
             });
    return c;
}

}  // namespace nimbrel
