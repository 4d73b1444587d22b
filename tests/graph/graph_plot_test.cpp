/*
 * Checks where the graph's traces are drawn, from single values up to whole redraws and live
 * ticks. The height and y functions are tested directly with table values; ShowGraph,
 * ShowFileGraph and Graphit are run on a prepared table with a surface that records each dot and
 * line in order. A redraw leaves the newest row's points in GraphLastY, and each Graphit call
 * starts its segments there and puts its own end points back. Since y grows downwards, a height is
 * subtracted from the baseline of its band.
 */
#include "graph/graph_plot.h"

#include "graph/graph_fixture.h"
#include "station/shared_state.h"
#include "station/station_data.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nimbrel {
namespace {

using test::DrawOp;
using test::GraphStateFixture;
using test::RecordingSurface;

// About 6.545. A value of 100 plus the lift of 30 reaches 684.5, which still fits a band of 720.
constexpr double K = 720.0 / 110.0;  // twips per unit in bands 0 to 8

// The result of the search is used unchecked, so the column must have a trace: 0 to 7, 9 or 10,
// but not 8.
const Trace& traceOf(int column) {
    return *std::find_if(RedrawOrder.begin(), RedrawOrder.end(),
                         [column](const Trace& t) { return t.column == column; });
}

// The baselines run from 840 in steps of 720 to 5880 for band 7; the rain band adds 360 and ends
// at 6240.
TEST(GraphGeometry, BandsOfTheFrameAndBaselines) {
    GraphGeometry g;
    EXPECT_EQ(g.bandHeight(), 720);
    EXPECT_DOUBLE_EQ(g.scale(), K);
    EXPECT_EQ(g.shape1Width, 9850);
    EXPECT_EQ(g.baseline[8] - g.baseline[7], 360);  // the rain band is half as high
}

// Other tests pick operations by their place in these orders, so a change here moves their indexes
// too: humidity is third in a redraw but second in a live tick. Traces drawn later lie over
// earlier ones.
TEST(GraphTraces, RedrawAndLiveOrders) {
    auto columns = [](const std::array<Trace, 10>& order) {
        std::vector<int> c;
        for (const Trace& t : order)
            c.push_back(t.column);
        return c;
    };
    EXPECT_EQ(columns(RedrawOrder), (std::vector<int>{10, 9, 0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(columns(LiveOrder), (std::vector<int>{9, 0, 1, 2, 3, 4, 5, 6, 7, 10}));
    EXPECT_EQ(traceOf(9).band, 4);   // chill shares the temperature band
    EXPECT_EQ(traceOf(10).band, 8);  // rain
    for (const Trace& t : RedrawOrder)
        EXPECT_EQ(t.white, t.column >= 9) << t.column;
}

// Heights above the baseline in a full redraw: the whole part taken as each channel's rule
// says, every point within its own band.
TEST(GraphPoints, RedrawHeights) {
    // A redraw takes the whole part of the value before scaling, and for a negative one that is
    // the next lower number: -10.7 becomes -11, which is 19 units above the gauge's -30. Humidity
    // is inverted after that, so 52.7 gives 100 - 52 = 48. Chill, rain and angle are scaled first:
    // chill -12.3 is 32.2 units above -44.5, which scales to 210.76, then 210 + 30 = 240.
    struct Case {
        int column;
        double entry;
        double height;
        const char* what;
        // True when the row came from a file, where temperature and chill are stored doubled and
        // must be halved before they are placed.
        bool fromFile = false;
    } cases[] = {
        {0, 100, 30, "humidity 100 lies on the lift"},
        {0, 0, 100 * K + 30, "humidity 0 near the band top"},
        {0, 52.7, 48 * K + 30, "humidity: whole part, then inverted"},
        {0, -40, 60 * K + 30, "by absolute value"},
        {0, 110, 0, "humidity above 100 on its baseline, not below it"},
        {1, 37.9, 37 * K + 30, "soil as the channel rule scales it"},
        {1, 200, 720, "beyond the range: at the band top"},
        {6, 120, 720, "wind beyond the range"},
        {5, 920, 0, "barometer between 900 and 950 on its baseline"},
        {5, 901, 0, "901 mB stays out of the wind band"},
        {5, 900, 720, "barometer 900: unshifted"},
        {5, 63, 63 * K + 30, "barometer above 950 mB as stored"},
        {5, 951, 1 * K + 30, "951 as a live row holds it"},
        // Temperature over the gauge's -30 to +50 C, chill over -44.5 to +50.5 C.
        {4, 25, 55 * K + 30, "+25 C"},
        {4, -25, 5 * K + 30, "-25 C"},
        {4, -10.7, 19 * K + 30, "whole part of a negative temperature"},
        {4, 0, 30 * K + 30, "0 C"},
        {4, -30, 30, "the bottom of the gauge on the lift"},
        {4, -45, 30, "below the gauge"},
        {4, 50, 80 * K + 30, "the top of the gauge"},
        {4, 70, 80 * K + 30, "above the gauge"},
        {4, 50, 55 * K + 30, "a file row holds +25 C doubled", true},
        {4, -50, 5 * K + 30, "a file row holds -25 C doubled", true},
        {9, -12.3, 240, "chill: whole part of k times its gauge units, plus 30"},
        {9, -44.5, 30, "the bottom of the chill gauge"},
        {9, 50.5, 651, "the top of the chill gauge"},
        {9, 80, 651, "above the chill gauge"},
        {9, -24.6, 240, "a file row holds the chill doubled", true},
        {10, 0, 30, "no rain"},
        {10, 32, 239, "rain 32"},
        {10, 64, 360, "rain 64 at the top of its 360-twip band"},
        {10, 96, 360, "rain 96"},
        {10, 224, 360, "all rain flags"},
        {7, 270, 471, "angle at a quarter scale"},
        {7, 0, 30, "angle 0"},
        {7, 359, 617, "angle 359"},
    };
    GraphGeometry g;
    for (const Case& c : cases)
        EXPECT_NEAR(redrawHeight(g, c.column, c.entry, c.fromFile), c.height, 1e-9) << c.what;
    // The larger y is the lower point on the screen.
    EXPECT_GT(redrawY(g, traceOf(4), -25), redrawY(g, traceOf(4), 25)) << "-25 C below +25 C";
    EXPECT_GT(redrawY(g, traceOf(9), -25), redrawY(g, traceOf(9), 25)) << "and for chill";
}

// The live segment's end: the same bands, the whole part of k times the value.
TEST(GraphPoints, LiveSegmentEnds) {
    // Here each value is scaled first and the whole part taken afterwards, unlike most redraw
    // heights. For +25.5 C, 55.5 units scale to 363.27, so the point lies 363 + 30 above its
    // baseline; a redraw would use 25 and 55 units, or 360 + 30.
    struct Case {
        int column;
        double entry;
        // The y on the surface, not a height: the baseline of the trace's band less the scaled
        // value and the lift of 30.
        double y;
        const char* what;
    } cases[] = {
        {1, 200, 1560 - 720, "beyond the range: at the band top"},
        {0, 100, 840 - 30, "humidity 100 on the lift"},
        {0, 0, 840 - 654 - 30, "humidity 0"},
        {0, 110, 840, "humidity above 100 on the baseline"},
        {5, 920, 4440, "barometer between 900 and 950 on the baseline"},
        {5, 901, 4440, "901 mB"},
        {5, 63, 4440 - 412 - 30, "barometer"},
        {4, 21, 3720 - 333 - 30, "+21 C"},
        {4, -10, 3720 - 130 - 30, "-10 C"},
        {4, -25, 3720 - 32 - 30, "-25 C"},
        {4, 25.5, 3720 - 363 - 30, "+25.5 C"},
        {9, -12.3, 3720 - 210 - 30, "negative chill on band 4"},
        {10, 32, 6240 - 209 - 30, "rain 32"},
        {10, 64, 6240 - 360, "rain 64 at the top of band 8"},
        {10, 96, 6240 - 360, "rain 96"},
        {7, 270, 5880 - 441 - 30, "angle"},
    };
    GraphGeometry g;
    for (const Case& c : cases) {
        const Trace& t = traceOf(c.column);
        EXPECT_DOUBLE_EQ(liveY(g, t, c.entry), c.y) << c.what;
    }
}

// Whatever the table holds, no routine draws a point outside its trace's band.
TEST(GraphPoints, EveryPointStaysInItsBand) {
    GraphGeometry g;
    for (const Trace& t : RedrawOrder) {
        const double base = g.baseline[static_cast<size_t>(t.band)];
        // Each band begins at the baseline of the one above. Band 0 has none above it, so the top
        // of the frame is its limit.
        const double top = t.band == 0 ? g.shape1Top : g.baseline[static_cast<size_t>(t.band - 1)];
        // The step of 0.75 mixes whole and fractional values, far beyond each channel's range on
        // both sides.
        for (double v = -2000; v <= 2000; v += 0.75) {
            for (bool fromFile : {false, true}) {
                for (double y :
                     {redrawY(g, t, v, fromFile), lastY(g, t, v, fromFile), liveY(g, t, v)}) {
                    // An assertion that ends the test at the first bad point, as one wrong rule
                    // could otherwise report thousands.
                    ASSERT_GE(y, top) << t.column << " " << v;
                    ASSERT_LE(y, base) << t.column << " " << v;
                }
            }
        }
    }
}

class ShowGraphTest : public ::testing::Test {
  protected:
    GraphStateFixture f;
    RecordingSurface surface;

    // The operations of one trace (in redraw order, 0 for rain).
    std::vector<DrawOp> traceOps(int index) const {
        // Relies on each trace drawing the same number of operations. With 50 recorded, each has
        // 5, and index 2 (humidity) covers operations 20 to 24.
        const size_t per = surface.ops.size() / RedrawOrder.size();
        return {surface.ops.begin() + static_cast<long>(per * static_cast<size_t>(index)),
                surface.ops.begin() + static_cast<long>(per * static_cast<size_t>(index + 1))};
    }
};

// Four rows with GraphCount 5 give GraphShowCount 4 and a step of 1970, so the lines end at 120 +
// 1970, 120 + 3940 and so on.
TEST_F(ShowGraphTest, FileRedrawSpacesRowsByTheStepWithoutAGap) {
    f.fileGraphMode = 1;
    // Humidity 90, 80, 70 and 60, drawn inverted as 10, 20, 30 and 40 units.
    for (int r = 1; r <= 4; ++r)
        f.setRow(r, {100.0 - r * 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.table.GraphCount = 5;
    f.state.GraphXStep = 9850.0 / 5;
    ShowFileGraph(f.state, surface);

    EXPECT_EQ(f.state.GraphShowCount, 4);
    EXPECT_EQ(f.state.GraphLeft, 120);
    ASSERT_EQ(surface.ops.size(), 10u * 5);  // a starting dot and four lines per trace
    const std::vector<DrawOp> humid = traceOps(2);
    EXPECT_TRUE(humid[0].point);
    EXPECT_EQ(humid[0].x1, 120);
    // The starting dot stands at the left edge but takes its height from row 1, so the first line
    // is level.
    EXPECT_NEAR(humid[0].y1, 840 - (10 * K + 30), 1e-9);  // row 1 holds 90
    for (int i = 1; i <= 4; ++i) {
        const DrawOp& op = humid[static_cast<size_t>(i)];
        EXPECT_FALSE(op.point);
        EXPECT_DOUBLE_EQ(op.x2, 120 + 1970.0 * i);
        EXPECT_NEAR(op.y2, 840 - (10.0 * i * K + 30), 1e-9);
        EXPECT_EQ(op.colour, DefaultGraphColour);
    }
    EXPECT_EQ(traceOps(0)[0].colour, White);
    EXPECT_FALSE(f.state.Line5Visible) << "no cursor over a file";
}

// Live rows are overwritten in a circle: with GraphCount 3 the newest row is 2, and row 3 is the
// oldest. A line between them would join two unrelated times, so the stroke breaks there.
TEST_F(ShowGraphTest, LiveRedrawRestartsTheStrokeAtGraphCountWithAYellowDot) {
    f.state.GraphShowCount = 5;
    f.state.GraphXStep = 1;
    f.table.GraphCount = 3;
    ShowGraph(f.state, surface);

    // Per trace: the starting dot, five lines, and the extra dot where the stroke starts again at
    // row 3.
    ASSERT_EQ(surface.ops.size(), 10u * 7);
    const std::vector<DrawOp> rain = traceOps(0);
    // Lines into rows 1 and 2 join; row 3 starts afresh with a dot in the main colour.
    EXPECT_FALSE(rain[2].point);
    EXPECT_EQ(rain[2].x2, 122);
    EXPECT_TRUE(rain[3].point);
    EXPECT_EQ(rain[3].x1, 123);
    EXPECT_EQ(rain[3].colour, DefaultGraphColour);
    EXPECT_EQ(rain[4].x1, 123) << "the line into row 3 starts at row 3 itself";
    EXPECT_EQ(rain[4].x2, 123);
    EXPECT_EQ(rain[5].x1, 123);
    EXPECT_EQ(rain[5].x2, 124);
    EXPECT_EQ(rain[5].colour, White);
    // Looks at all ten traces, not just the rain trace examined above.
    for (const DrawOp& op : surface.ops)
        EXPECT_FALSE(!op.point && op.x1 == 122 && op.x2 == 123) << "newest joined to oldest";

    EXPECT_TRUE(f.state.Line5Visible);
    EXPECT_EQ(f.state.Line5X, 120 + 3 + 8);
}

// These points keep their fractions, unlike the drawn ones: humidity 40.5 lies at 59.5 units,
// where the redraw itself would use 60. The barometer at 920 sits on its baseline and the rain is
// capped.
TEST_F(ShowGraphTest, FillsGraphLastYFromTheNewestRowWithoutWholeParts) {
    f.table.GraphCount = 0;  // becomes 1: the newest row is row 0
    f.setRow(0, {40.5, 10, 0, 0, -5, 920, 3, 100, 77, -2.5, 224});
    // A mark in the one entry without a trace, to show that the redraw leaves it alone.
    f.state.GraphLastY[8] = 1234;
    ShowGraph(f.state, surface);

    EXPECT_EQ(f.table.GraphCount, 1);
    const auto& last = f.state.GraphLastY;
    EXPECT_NEAR(last[0], 840 - (59.5 * K + 30), 1e-9);
    EXPECT_NEAR(last[1], 1560 - (10 * K + 30), 1e-9);
    EXPECT_NEAR(last[4], 3720 - (25 * K + 30), 1e-9);
    EXPECT_NEAR(last[5], 4440, 1e-9) << "on the barometer baseline";
    EXPECT_NEAR(last[7], 5880 - (100 * K / 4 + 30), 1e-9);
    EXPECT_NEAR(last[9], 3720 - (42 * K + 30), 1e-9);
    EXPECT_NEAR(last[10], 6240 - 360, 1e-9) << "capped at the rain band's height";
    EXPECT_EQ(last[8], 1234) << "entry 8 has no trace";
}

TEST_F(ShowGraphTest, AFilesDoubledTemperaturesLieWhereTheLiveOnesDo) {
    // A P file's rows hold temperature and chill doubled; drawn from a file they stand where
    // the same degrees stand in a live redraw.
    auto pointsOf = [this](int fileMode, double temp, double chill) {
        f.fileGraphMode = fileMode;
        // With one row shown, each trace is a dot and then a line into row 1, so operation 1 holds
        // the point wanted. GraphCount 2 keeps the break in the live stroke beyond that row.
        f.table.GraphCount = 2;
        f.state.GraphShowCount = 1;
        f.state.GraphXStep = 1;
        f.setRow(1, {0, 0, 0, 0, temp, 0, 0, 0, 0, chill, 0});
        // Operations left from the previous call would spoil the equal shares that traceOps counts
        // on.
        surface.ops.clear();
        ShowGraph(f.state, surface);
        return std::pair{traceOps(6)[1].y2, traceOps(1)[1].y2};  // temperature, chill
    };
    // Exact comparison works because halving a double loses nothing: -24.6 / 2 is the same number
    // as -12.3.
    EXPECT_EQ(pointsOf(1, 50, -24.6), pointsOf(0, 25, -12.3));
    EXPECT_EQ(pointsOf(1, -50, 20), pointsOf(0, -25, 10));
    EXPECT_GT(pointsOf(1, -50, 0).first, pointsOf(1, 50, 0).first) << "-25 C below +25 C";
}

// GraphCount 1 means no samples, so no line follows the dot. Its height still comes from row 1,
// whatever that holds: humidity 30 gives 70 units.
TEST_F(ShowGraphTest, EmptyFileDrawsOnlyEachTracesStartingDot) {
    f.fileGraphMode = 1;
    f.table.GraphCount = 1;
    f.setRow(1, {30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ShowFileGraph(f.state, surface);
    ASSERT_EQ(surface.ops.size(), 10u);
    for (const DrawOp& op : surface.ops)
        EXPECT_TRUE(op.point);
    EXPECT_NEAR(surface.ops[2].y1, 840 - (70 * K + 30), 1e-9) << "row 1 as it stood";
}

class GraphitTest : public ::testing::Test {
  protected:
    GraphStateFixture f;
    RecordingSurface surface;
    RecordingState recording;
    StationData station;
};

// The newest row is GraphCount - 1 = 10, so each segment runs from x 129 to 120 + 10 = 130. The
// cursor and the sample text use GraphCount itself, 11.
TEST_F(GraphitTest, DrawsOneSegmentPerTraceFromTheLastPoints) {
    f.table.GraphCount = 11;
    f.setRow(10, {100, 0, 0, 0, 0, 0, 0, 0, 0, -12.3, 64});
    // A different start for each column, so a segment that begins at another trace's last point is
    // caught.
    for (size_t c = 0; c < GraphColumns; ++c)
        f.state.GraphLastY[c] = 500 + static_cast<double>(c);
    Graphit(f.state, surface, recording, station);

    ASSERT_EQ(surface.ops.size(), 10u);
    for (size_t i = 0; i < LiveOrder.size(); ++i) {
        const DrawOp& op = surface.ops[i];
        const int column = LiveOrder[i].column;
        EXPECT_FALSE(op.point);
        EXPECT_EQ(op.x1, 129);
        EXPECT_EQ(op.x2, 130);
        EXPECT_EQ(op.y1, 500 + column) << column;
        EXPECT_EQ(op.colour, column >= 9 ? White : DefaultGraphColour);
        // The end of this segment is kept as the start of the next one.
        EXPECT_EQ(f.state.GraphLastY[static_cast<size_t>(column)], op.y2);
    }
    EXPECT_EQ(surface.ops[0].y2, 3720 - 210 - 30);  // chill first
    EXPECT_EQ(surface.ops[1].y2, 840 - 30);         // humidity 100
    EXPECT_EQ(surface.ops[9].y2, 6240 - 360);       // rain last
    EXPECT_EQ(f.state.Line5X, 120 + 11 + 8);
    EXPECT_EQ(f.state.Text1, "Sample 11");
}

// With GraphCount 1 the newest row is 0, and the segment ends at the left edge. Row 9850 holds
// humidity 100, which would put the point at 810; row 0 holds 0 and gives 156.
TEST_F(GraphitTest, FirstSegmentAfterAWrapUsesRowZero) {
    f.table.GraphCount = 1;
    f.setRow(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.setRow(9850, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Graphit(f.state, surface, recording, station);
    EXPECT_EQ(surface.ops[1].x1, 119);
    EXPECT_EQ(surface.ops[1].x2, 120);
    EXPECT_EQ(surface.ops[1].y2, 840 - 654 - 30) << "row 0's humidity, not row 9850's";
}

// Graphit may run again before a new row arrives. It then reads the same row, so the end points
// repeat, and the new segment starts at the height where the last one ended.
TEST_F(GraphitTest, ATickWithoutANewRowEndsAtTheSamePoint) {
    f.table.GraphCount = 6;
    f.setRow(5, {20, 30, 40, 50, 21, 63, 7, 180, 0, 10, 32});
    Graphit(f.state, surface, recording, station);
    // A copy, because the list is cleared before the second call.
    const std::vector<DrawOp> first = surface.ops;
    surface.ops.clear();
    Graphit(f.state, surface, recording, station);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(surface.ops[i].x2, first[i].x2);
        EXPECT_EQ(surface.ops[i].y2, first[i].y2);
        EXPECT_EQ(surface.ops[i].y1, first[i].y2) << "starts where the last one ended";
    }
}

// The count of 17 is set from the start but appears in the text once RecordingOn is 1.
TEST_F(GraphitTest, RecordingTextOnlyWhileRecording) {
    f.table.GraphCount = 2;
    recording.RecordCount = 17;
    Graphit(f.state, surface, recording, station);
    EXPECT_EQ(f.state.RecordingText, "Recording");
    recording.RecordingOn = 1;
    Graphit(f.state, surface, recording, station);
    EXPECT_EQ(f.state.RecordingText, "Recording 17");
}

// 2.5 goes down to 2 while 3.5 goes up to 4; rounding halves upwards would give 3 for the first.
// An angle of 359.6 shows as 360 and is not turned back to 0.
TEST_F(GraphitTest, AngleLabelRoundsHalvesToEven) {
    struct Case {
        double angle;
        const char* text;
    } cases[] = {{2.5, "2"}, {3.5, "4"}, {270.4, "270"}, {359.6, "360"}, {0, "0"}};
    f.table.GraphCount = 2;
    for (const Case& c : cases) {
        station.WindAngle = c.angle;
        Graphit(f.state, surface, recording, station);
        EXPECT_EQ(f.state.Label8[9], c.text) << c.angle;
    }
}

// The wrap marker stands at 120 + GraphCount. Most labels are copied as they are, but the two wind
// speeds get their unit added (29.8 becomes 29.8k/h), and the last label is the station's wind
// angle.
TEST_F(GraphitTest, TickMovesTheWrapMarkerAndCopiesTheLiveDisplayTexts) {
    f.table.GraphCount = 42;
    LiveDisplay d = test::liveTexts();
    d.TempQtyC1 = "chill C";  // the chill texts and the rest stay off the graph
    d.TempQtyF1 = "chill F";
    graphTickAfterPoll(f.state, surface, recording, station, d);
    EXPECT_EQ(f.state.Line2X, 120 + 42);
    const std::array<std::string, 10> expected = {"48%",    "20%",     "60%",   "5%",      "21.0C",
                                                  "1013mB", "29.8k/h", "69.8F", "18.6m/h", "0"};
    EXPECT_EQ(f.state.Label8, expected);
}

// A rate of 0 gets the free run note. Whole rates show no decimals, while 0.5 keeps its fraction.
TEST(ShowGraphRate, RateTextOfShowGraph) {
    struct Case {
        double rate;
        const char* text;
    } cases[] = {{0, "Disk sample rate = 0 secs (free run)"},
                 {30, "Disk sample rate = 30 secs"},
                 {300, "Disk sample rate = 300 secs"},
                 {0.5, "Disk sample rate = 0.5 secs"}};
    for (const Case& c : cases)
        EXPECT_EQ(showGraphRateText(c.rate), c.text);
}

TEST(ShowGraphOpen, PreparesLivePlottingAndEndsAFileViewLeftOpen) {
    GraphStateFixture f;
    // This and the next line set the opposite of what the call must leave, so the checks show a
    // real change.
    f.state.Label8Visible = false;
    f.state.Line2Visible = true;
    f.fileGraphMode = 1;
    f.table.GraphCount = 10001;  // a full file, its window closed without Main
    prepareLiveView(f.state, 300);
    EXPECT_TRUE(f.state.Label8Visible);
    EXPECT_EQ(f.sampleText, "Disk sample rate = 300 secs");
    EXPECT_FALSE(f.state.Line2Visible);
    EXPECT_TRUE(f.state.timerEnabled);
    EXPECT_EQ(f.state.GraphXStep, 1);
    // One less than the width of 9850, at a step of 1 for each row.
    EXPECT_EQ(f.state.GraphShowCount, 9849);
    EXPECT_EQ(f.fileGraphMode, 0);
    EXPECT_EQ(f.table.GraphCount, 0);
}

// The count goes back to 0 when a file view is ended, because the table then holds file rows. Here
// no file was shown, so the live rows go on from 517.
TEST(ShowGraphOpen, LiveRowsAndCountStayForTheNextVisit) {
    GraphStateFixture f;
    f.table.GraphCount = 517;
    prepareLiveView(f.state, 0);
    EXPECT_EQ(f.table.GraphCount, 517);
}

}  // namespace
}  // namespace nimbrel
