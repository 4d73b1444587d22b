#pragma once
// The graph screen's plotting without a window: the band geometry of the plot frame, the point
// heights of the full redraw (ShowGraph) and of the live segment (Graphit), GraphLastY, the
// cursor lines and the texts a graph tick writes. Drawing goes through GraphSurface, which the
// window backs with its picture of the traces and tests back with a recorder.
#include "graph/graph_state.h"
#include "station/live_display.h"

#include <array>
#include <string>

#include "platform/twips.h"

namespace nimbrel {

struct RecordingState;
struct StationData;

// Colours as the program writes them: red + 256 green + 65536 blue.
inline constexpr long White = 16777215;

// The plot frame Shape1 and the baselines Line1(0) to Line1(8), in twips.
struct GraphGeometry {
    double shape1Left = 120;
    double shape1Top = 120;
    double shape1Width = GraphPlotWidth;
    double shape1Height = 6620;
    std::array<double, 9> baseline{840, 1560, 2280, 3000, 3720, 4440, 5160, 5880, 6240};

    // Band height H: Line1(0) minus the top of Shape1 (720).
    double bandHeight() const { return baseline[0] - shape1Top; }
    // The height of band b itself, from its baseline up to the line above: 720 for bands 0 to
    // 7, 360 for the rain band 8. No point is drawn above it.
    double bandHeight(int b) const {
        return b <= 0 ? bandHeight()
                      : baseline[static_cast<size_t>(b)] - baseline[static_cast<size_t>(b - 1)];
    }
    // Twips per unit, k = H / 110; the angle band uses k / 4.
    double scale() const { return bandHeight() / 110; }
};

// Temperature and chill are plotted over the ranges of the main window's gauges: degrees C
// plus the gauge's offset, limited to its range (-30 to +50 C, and -44.5 to +50.5 C).
struct GaugeRange {
    double offset;
    double range;
};
inline constexpr GaugeRange TempGaugeRange{TempGaugeOffset, GaugeMaxima[4]};
inline constexpr GaugeRange ChillGaugeRange{ChillGaugeOffset, GaugeMaxima[6]};

inline constexpr double GraphLift = 30;  // a value of 0 stands this far above its baseline

// One trace: the table column it plots, its band and whether it is white (else GraphColour).
struct Trace {
    int column;
    int band;
    bool white;
};

// Rain, chill, humidity to wind speed, angle.
inline constexpr std::array<Trace, 10> RedrawOrder = {{{10, 8, true},
                                                       {9, 4, true},
                                                       {0, 0, false},
                                                       {1, 1, false},
                                                       {2, 2, false},
                                                       {3, 3, false},
                                                       {4, 4, false},
                                                       {5, 5, false},
                                                       {6, 6, false},
                                                       {7, 7, false}}};
// Chill, humidity to wind speed, angle, rain.
inline constexpr std::array<Trace, 10> LiveOrder = {{{9, 4, true},
                                                     {0, 0, false},
                                                     {1, 1, false},
                                                     {2, 2, false},
                                                     {3, 3, false},
                                                     {4, 4, false},
                                                     {5, 5, false},
                                                     {6, 6, false},
                                                     {7, 7, false},
                                                     {10, 8, true}}};

// Where the traces go. Coordinates in twips, colours as above.
class GraphSurface {
  public:
    virtual ~GraphSurface() = default;
    // Sets one point; it becomes the current drawing position.
    virtual void pset(double x, double y, long colour) = 0;
    // Draws a line from (x1, y1) to (x2, y2), the end point not set.
    virtual void line(double x1, double y1, double x2, double y2, long colour) = 0;
};

// The channel adjustment of an absolute value v: column 0 becomes 100 - v, column 5 becomes
// v - 950 when v is above 900; other columns unchanged.
double adjustChannel(int column, double v);

// A temperature or chill entry (column 4 or 9) in units of its gauge range, 0 at the bottom of
// the range. Rows loaded from a file hold these doubled.
double gaugeUnits(int column, double entry, bool fromFile);

// Every point stays within its band: a height above the baseline from 0 to the band's height.
// Height above its baseline of a table entry's point in the redraw.
double redrawHeight(const GraphGeometry& g, int column, double entry, bool fromFile = false);
// y of a table entry's point in the redraw on the trace's band.
double redrawY(const GraphGeometry& g, const Trace& t, double entry, bool fromFile = false);
// y of the live segment's end for a table entry.
double liveY(const GraphGeometry& g, const Trace& t, double entry);
// y that the redraw leaves in GraphLastY for an entry (no whole-part step).
double lastY(const GraphGeometry& g, const Trace& t, double entry, bool fromFile = false);

// The row a routine reads, kept inside the table (0 to 10000).
int clampedRow(int row);

// ShowGraph: redraws every trace from rows 1 to GraphShowCount, sets GraphCount to 1 when it is
// 0, fills GraphLastY from row GraphCount - 1 and, for live data, places the cursor Line5.
void ShowGraph(GraphWindowState& s, GraphSurface& surface, const GraphGeometry& g = {});

// ShowFileGraph: GraphShowCount = GraphCount - 1, then ShowGraph.
void ShowFileGraph(GraphWindowState& s, GraphSurface& surface, const GraphGeometry& g = {});

// Graphit: plots row GraphCount - 1 as one segment per trace, then writes Text1, the Recording
// text while a recording runs and Label8(9) from WindAngle.
void Graphit(GraphWindowState& s, GraphSurface& surface, const RecordingState& recording,
             const StationData& station, const GraphGeometry& g = {});

// The part of a graph timer tick after the poll: Line2 moves to the newest column, Graphit runs
// and the live display's value texts are copied into the value labels Label8(0) to Label8(8):
// HumidQty, SoilQty, LightQty, WaterQty, TempQtyC(0), BaromQty, WindQtyK(0), TempQtyF(0),
// WindQtyM(0).
void graphTickAfterPoll(GraphWindowState& s, GraphSurface& surface, const RecordingState& recording,
                        const StationData& station, const LiveDisplay& display,
                        const GraphGeometry& g = {});

// The rate text Show Graph puts into SampleText: "Disk sample rate = 300 secs", with
// " secs (free run)" for a rate of 0.
std::string showGraphRateText(double diskRate);

// The state steps of Show Graph after the main window's guard: value labels shown, the rate
// text, Line2 hidden, polling under this window, GraphXStep 1 and GraphShowCount the plot width
// minus 1. The redraw follows separately. A file view still in place (left through the window's
// close box) is ended first, as Main ends it, so live rows never land beyond the table.
void prepareLiveView(GraphWindowState& s, double diskRate, const GraphGeometry& g = {});

}  // namespace nimbrel
