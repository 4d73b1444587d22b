/*
 * Converts table rows into y positions and draws them as ten traces in nine bands; y grows
 * downward, so a height is subtracted from the band's baseline. ShowGraph redraws everything and
 * leaves each trace's last y in GraphLastY, where Graphit starts its next live segment, so a
 * redraw belongs before the first tick. ShowFileGraph and prepareLiveView set up the row count for
 * the file and live views, and graphTickAfterPoll adds the value texts around Graphit.
 */
#include "graph/graph_plot.h"

#include "station/numbers.h"
#include "station/shared_state.h"
#include "station/station_data.h"

#include <algorithm>
#include <cmath>

namespace nimbrel {

namespace {

constexpr int AngleColumn = 7;
constexpr int HumidColumn = 0;
constexpr int TempColumn = 4;
constexpr int BaromColumn = 5;
constexpr int ChillColumn = 9;
constexpr int RainColumn = 10;
constexpr int ChillBand = 4;
constexpr int RainBand = 8;

// The row is clamped but the column is not. With GraphCount 0, Graphit asks for row -1 and gets
// row 0.
double entryOf(const GraphTable& t, int row, int column) {
    return t.GraphSamples[static_cast<size_t>(clampedRow(row))][static_cast<size_t>(column)];
}

long colourOf(const GraphWindowState& s, const Trace& t) {
    return t.white ? White : s.GraphColour;
}

// An angle of 360 would overrun its band at full scale. With the default geometry k is 720 / 110,
// about 6.55, so 360 * k / 4 is about 589 twips, which with the lift of 30 fits into 720.
double scaleFor(const GraphGeometry& g, int column) {
    return column == AngleColumn ? g.scale() / 4 : g.scale();
}

bool isGauged(int column) {
    return column == TempColumn || column == ChillColumn;
}

// redrawHeight gets a column without its Trace, so this mapping has to agree with the bands in
// RedrawOrder and LiveOrder.
int bandOf(int column) {
    return column == ChillColumn ? ChillBand : column == RainColumn ? RainBand : column;
}

// A rain entry of 60 scales to 392 twips, 422 with the lift, and is held at the 360 of band 8.
double withinBand(const GraphGeometry& g, int band, double height) {
    return std::clamp(height, 0.0, g.bandHeight(band));
}

// The value a point is scaled from: the gauge units of temperature and chill, else the
// adjusted absolute value.
double plotted(int column, double entry, bool fromFile) {
    // Gauged columns keep their sign, since the gauge offset makes room below zero; the others are
    // plotted by size alone.
    return isGauged(column) ? gaugeUnits(column, entry, fromFile)
                            : adjustChannel(column, std::fabs(entry));
}

}  // namespace

int clampedRow(int row) {
    return std::clamp(row, 0, GraphRows - 1);
}

// A live 1013 in column 5 becomes 63, the same as a file row already lowered at load. 930 becomes
// -20, which withinBand later puts on the baseline.
double adjustChannel(int column, double v) {
    if (column == HumidColumn) return 100 - v;
    if (column == BaromColumn && v > 900) return v - 950;
    return v;
}

double gaugeUnits(int column, double entry, bool fromFile) {
    // Any column but 4 gets the chill range, so callers must test for a gauged column first.
    const GaugeRange& r = column == TempColumn ? TempGaugeRange : ChillGaugeRange;
    const double celsius = fromFile ? entry / 2 : entry;
    return std::clamp(celsius + r.offset, 0.0, r.range);
}

double redrawHeight(const GraphGeometry& g, int column, double entry, bool fromFile) {
    double height;
    if (column == TempColumn) {
        // The whole part of the degrees, as for columns 0 to 6.
        const double celsius = std::floor(fromFile ? entry / 2 : entry);
        // The entry is already halved, hence false. A file entry of 43.4 is 21.7 degrees, floored
        // to 21, or 51 gauge units: 51 * 720 / 110 + 30 is about 363.8. Below zero the floor goes
        // down, so -0.5 counts as -1.
        height = g.scale() * gaugeUnits(column, celsius, false) + GraphLift;
    } else if (column == ChillColumn) {
        // Chill keeps its fraction of a degree and is rounded down in twips instead.
        height = std::floor(g.scale() * gaugeUnits(column, entry, fromFile)) + GraphLift;
    } else if (column >= 0 && column <= 6) {
        // The whole part of the value is adjusted, then scaled; not rounded.
        height = g.scale() * adjustChannel(column, std::floor(std::fabs(entry))) + GraphLift;
    } else {
        // Reached by angle and rain, which need no channel adjustment.
        height = std::floor(scaleFor(g, column) * std::fabs(entry)) + GraphLift;
    }
    return withinBand(g, bandOf(column), height);
}

double redrawY(const GraphGeometry& g, const Trace& t, double entry, bool fromFile) {
    return g.baseline[static_cast<size_t>(t.band)] - redrawHeight(g, t.column, entry, fromFile);
}

double liveY(const GraphGeometry& g, const Trace& t, double entry) {
    // Live rows hold undoubled degrees, so the file flag is false.
    const double v = plotted(t.column, entry, false);
    const double height = std::floor(scaleFor(g, t.column) * v) + GraphLift;
    return g.baseline[static_cast<size_t>(t.band)] - withinBand(g, t.band, height);
}

double lastY(const GraphGeometry& g, const Trace& t, double entry, bool fromFile) {
    const double v = plotted(t.column, entry, fromFile);
    const double height = scaleFor(g, t.column) * v + GraphLift;
    return g.baseline[static_cast<size_t>(t.band)] - withinBand(g, t.band, height);
}

void ShowGraph(GraphWindowState& s, GraphSurface& surface, const GraphGeometry& g) {
    GraphTable& table = s.graph;
    const bool fromFile = s.FileGraphMode == 1;
    s.Line5Visible = false;
    for (const Trace& t : RedrawOrder) {
        s.GraphLeft = static_cast<int>(g.shape1Left);
        const long colour = colourOf(s, t);
        double curX = s.GraphLeft;
        // Row 1 is used for the left edge and again at i = 1, so each trace opens with a flat
        // step.
        double curY = redrawY(g, t, entryOf(table, 1, t.column), fromFile);
        surface.pset(curX, curY, colour);
        for (int i = 1; i <= s.GraphShowCount; ++i) {
            const double x = s.GraphLeft + s.GraphXStep * i;
            const double y = redrawY(g, t, entryOf(table, i, t.column), fromFile);
            if (s.FileGraphMode == 0 && i == table.GraphCount) {
                // The newest live row is not joined to the oldest one after it.
                surface.pset(x, y, s.GraphColour);
                // Moving the current position onto the new point gives the line below no length,
                // which leaves the gap between rows GraphCount - 1 and GraphCount.
                curX = x;
                curY = y;
            }
            surface.line(curX, curY, x, y, colour);
            curX = x;
            curY = y;
        }
    }
    // Done after the drawing loop, so the row read for GraphLastY is 0 and not -1.
    if (table.GraphCount == 0) table.GraphCount = 1;

    const int row = table.GraphCount - 1;
    for (const Trace& t : RedrawOrder)
        s.GraphLastY[static_cast<size_t>(t.column)] =
            lastY(g, t, entryOf(table, row, t.column), fromFile);

    // A file view returns with Line5 still hidden from the start of the redraw.
    if (s.FileGraphMode == 1) return;
    s.Line5X = g.shape1Left + table.GraphCount + 8;
    s.Line5Visible = true;
}

void ShowFileGraph(GraphWindowState& s, GraphSurface& surface, const GraphGeometry& g) {
    s.GraphShowCount = s.graph.GraphCount - 1;
    ShowGraph(s, surface, g);
}

void Graphit(GraphWindowState& s, GraphSurface& surface, const RecordingState& recording,
             const StationData& station, const GraphGeometry& g) {
    const int count = s.graph.GraphCount;
    s.Line5X = g.shape1Left + count + 8;
    s.Line5Visible = true;

    const int r = count - 1;
    // Row r ends at left + r, the same x the redraw gives it with a step of 1. For a count of 5
    // the segment runs from left + 3 to left + 4.
    const double x1 = g.shape1Left + count - 2;
    const double x2 = g.shape1Left + count - 1;
    for (const Trace& t : LiveOrder) {
        const double y = liveY(g, t, entryOf(s.graph, r, t.column));
        // Indexed by column, not by position in LiveOrder, so the two drawing orders can differ
        // and still share the array.
        double& last = s.GraphLastY[static_cast<size_t>(t.column)];
        surface.line(x1, last, x2, y, colourOf(s, t));
        last = y;
    }

    s.Text1 = "Sample " + std::to_string(count);
    if (recording.RecordingOn == 1)
        s.RecordingText = "Recording " + std::to_string(recording.RecordCount);
    s.Label8[9] = screenNumber(roundEven(station.WindAngle));
}

void graphTickAfterPoll(GraphWindowState& s, GraphSurface& surface, const RecordingState& recording,
                        const StationData& station, const LiveDisplay& display,
                        const GraphGeometry& g) {
    // One twip beyond the end of the segment Graphit is about to draw. The poll must already have
    // stored row GraphCount - 1.
    s.Line2X = g.shape1Left + s.graph.GraphCount;
    Graphit(s, surface, recording, station, g);
    const LiveDisplay& d = display;
    s.Label8[0] = d.HumidQty;
    s.Label8[1] = d.SoilQty;
    s.Label8[2] = d.LightQty;
    s.Label8[3] = d.WaterQty;
    s.Label8[4] = d.TempQtyC0;
    s.Label8[5] = d.BaromQty;
    s.Label8[6] = d.WindQtyK0 + "k/h";
    s.Label8[7] = d.TempQtyF0;
    s.Label8[8] = d.WindQtyM0 + "m/h";
}

std::string showGraphRateText(double diskRate) {
    return "Disk sample rate = " + screenNumber(diskRate) +
           (diskRate == 0 ? " secs (free run)" : " secs");
}

void prepareLiveView(GraphWindowState& s, double diskRate, const GraphGeometry& g) {
    // Row numbering starts over for live data; the redraw that follows raises the 0 to 1.
    if (s.FileGraphMode == 1) {
        s.FileGraphMode = 0;
        s.graph.GraphCount = 0;
    }
    s.Label8Visible = true;
    s.SampleText = showGraphRateText(diskRate);
    s.Line2Visible = false;
    s.timerEnabled = true;
    // One twip per row matches the segments Graphit adds, so redrawn and live points line up.
    s.GraphXStep = 1;
    // The last redrawn point then lies one twip inside the frame's right edge.
    s.GraphShowCount = static_cast<int>(g.shape1Width) - 1;
}

}  // namespace nimbrel
