// The graph window on the offscreen platform: opening for live data, ticks over a fake poll,
// Main, Refresh and file loading.
#include "graph/graph_window.h"

#include "browser/browser_state.h"
#include "graph/graph_file.h"
#include "graph/graph_fixture.h"
#include "graph/graph_layout.h"
#include "message/message_response.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/live_pace_ui.h"
#include "platform/twips_ui.h"
#include "station/shared_state.h"
#include "station/station_data.h"
#include "support/recording_services.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace nimbrel {
namespace {

const QColor Yellow(255, 255, 0);

class GraphWindowTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    test::GraphStateFixture f;
    StationData station;
    RecordingState recording;
    MessageState messages;
    BrowserState browser;
    FileTable files;
    test::ScriptedDialogs dialogs;
    LiveDisplay display = test::liveTexts();
    test::RecordingServices services;
    std::vector<int>& failures = services.failures;
    std::vector<bool> mainShown;  // the enableMainTimer of each showMain
    std::vector<std::string> sampleCounts;
    int polls = 0;
    std::array<double, GraphColumns> liveRow{48, 20, 60, 5, 21, 63, 18, 270, 0, 6.6, 0};
    std::function<void()> duringPoll;
    std::unique_ptr<NimbrelGraph> w;

    void SetUp() override {
        station.WindAngle = 270.4;
        services.poll = [this] {
            // The live feed: one row at GraphCount, then the counter moves on.
            ++polls;
            f.setRow(f.table.GraphCount, liveRow);
            if (++f.table.GraphCount > GraphPlotWidth) {
                f.table.GraphCount = 1;
                f.state.Line2Visible = true;
            }
            if (duringPoll) duringPoll();
            return true;
        };
        w = std::make_unique<NimbrelGraph>(GraphWindowContext{.state = f.state,
                                                              .station = station,
                                                              .display = display,
                                                              .recording = recording,
                                                              .messages = messages,
                                                              .browser = browser,
                                                              .openFiles = files,
                                                              .dialogs = dialogs},
                                           services);
        QObject::connect(w.get(), &NimbrelGraph::mainRequested,
                         [this](bool enable) { mainShown.push_back(enable); });
        QObject::connect(w.get(), &NimbrelGraph::sampleCountShown,
                         [this](const std::string& s) { sampleCounts.push_back(s); });
    }

    QString text(const char* name) const {
        if (auto* l = w->findChild<QLabel*>(name)) return l->text();
        if (auto* e = w->findChild<QLineEdit*>(name)) return e->text();
        return "<missing>";
    }
    QWidget* control(const QString& name) const { return w->findChild<QWidget*>(name); }

    // Whether the traces hold `colour` within a pixel of the twip position.
    bool drawnAt(double xTwips, double yTwips, QColor colour = Yellow) const {
        const int x = static_cast<int>(xTwips / 15), y = static_cast<int>(yTwips / 15);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (w->traces().valid(x + dx, y + dy) &&
                    w->traces().pixelColor(x + dx, y + dy) == colour)
                    return true;
        return false;
    }

    std::string writeFile(int samples, const std::string& name = "NimbrelLP 05JUL03 143059.txt") {
        const std::string path = folder.file(name);
        test::writeLines(path, test::pFileLines(samples));
        return path;
    }
};

TEST_F(GraphWindowTest, StartsHiddenWithTheControlsOfItsLayout) {
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "VOK HALVORA Nimbrel Graph");
    EXPECT_EQ(w->size(), QSize(733, 459));
    EXPECT_EQ(w->Timer1.interval(), 1);
    EXPECT_FALSE(w->Timer1.isActive());
    const char* starts[10] = {"0%", "0%", "0%", "0%", "0C", "0mB", "0k/h", "0F", "0m/h", "0"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(text(QString("Label8_%1").arg(i).toLatin1()), starts[i]) << i;
    EXPECT_EQ(text("SampleText"), "Sample rate");
    EXPECT_EQ(text("Text1"), "Sample");
    EXPECT_TRUE(control("Recording")->isHidden());
    EXPECT_EQ(text("Label11"), "Loading file data - please wait");
    EXPECT_TRUE(control("Label11")->isHidden());
    EXPECT_TRUE(control("Line2")->isHidden());
    EXPECT_EQ(w->RefreshIt->text(), "Refresh");
    EXPECT_EQ(w->RefreshIt->toolTip(),
              "Use to redraw graph lines after screen save has occurred, for example");
    EXPECT_EQ(w->CloseGraph->text(), "Main");
    const int baselines[9] = {840, 1560, 2280, 3000, 3720, 4440, 5160, 5880, 6240};
    for (int b = 0; b < 9; ++b) {
        QWidget* line = control(QString("Line1_%1").arg(b));
        ASSERT_NE(line, nullptr) << b;
        EXPECT_EQ(line->y(), baselines[b] / 15) << b;
    }
    EXPECT_EQ(control("Shape1")->geometry(), QRect(8, 8, 657, 441));
}

TEST_F(GraphWindowTest, EveryControlStandsWhereTheLayoutTablePutsIt) {
    EXPECT_EQ(w->size(), QSize(px(GraphWidth), px(GraphHeight)));
    for (const GraphControl& c : graphControls(w->geometry())) {
        QWidget* at = control(QString::fromLatin1(c.name.c_str()));
        ASSERT_NE(at, nullptr) << c.name;
        EXPECT_EQ(at->pos(), QPoint(px(c.left), px(c.top))) << c.name;
        if (c.style != GraphStyle::Line) {
            EXPECT_EQ(at->size(), QSize(px(c.width), px(c.height))) << c.name;
        }
        EXPECT_EQ(at->toolTip().toStdString(), c.tip) << c.name;
        if (auto* b = qobject_cast<QPushButton*>(at)) {
            EXPECT_EQ(b->text().toStdString(), c.caption) << c.name;
        }
    }
}

TEST_F(GraphWindowTest, ControlsWithAGivenPlaceStandThere) {
    // Twips written out here, not taken from the table the window is built from.
    EXPECT_EQ(w->size(), QSize(px(10995), px(6885)));
    struct Box {
        const char* name;
        int left, top, width, height;
    } boxes[] = {{"Shape1", 120, 120, 9850, 6620}, {"Shape2", 9960, 120, 855, 6615}};
    for (const Box& b : boxes)
        EXPECT_EQ(control(b.name)->geometry(), twipRect(b.left, b.top, b.width, b.height))
            << b.name;
    // A line stands at its first end and reaches its second.
    struct Line {
        QString name;
        int x1, y1, x2, y2;
    };
    std::vector<Line> lines = {{"Line3", 9960, 120, 9960, 6720}};
    const int baselines[9] = {840, 1560, 2280, 3000, 3720, 4440, 5160, 5880, 6240};
    for (int b = 0; b < 9; ++b)
        lines.push_back({QString("Line1_%1").arg(b), b == 7 ? 120 : 135, baselines[b],
                         b >= 7 ? 10785 : 10800, baselines[b]});
    for (const Line& l : lines) {
        QWidget* at = control(l.name);
        ASSERT_NE(at, nullptr) << l.name.toStdString();
        EXPECT_EQ(at->pos(), QPoint(px(l.x1), px(l.y1))) << l.name.toStdString();
        EXPECT_EQ(QPoint(at->x() + at->width(), at->y() + at->height()),
                  l.y1 == l.y2 ? QPoint(px(l.x2), px(l.y2) + 1) : QPoint(px(l.x2) + 1, px(l.y2)))
            << l.name.toStdString();
    }
    // The cursor lines run down from the top of the plot.
    for (auto [name, bottom] : {std::pair{"Line5", 6240}, std::pair{"Line2", 5880}}) {
        EXPECT_EQ(control(name)->y(), px(120)) << name;
        EXPECT_EQ(control(name)->y() + control(name)->height(), px(bottom)) << name;
    }
    struct Place {
        QString name;
        int left, top;
    };
    std::vector<Place> places = {
        {"NameHumid", 10080, 280},  {"NameSoil", 10080, 960},    {"NameLight", 10080, 1680},
        {"NameWater", 10080, 2400}, {"NameTemp", 10080, 3015},   {"NameBarom", 10080, 3885},
        {"NameWind", 10080, 4455},  {"NameAngle", 10035, 5280},  {"NameRain", 10080, 5960},
        {"RefreshIt", 240, 6320},   {"CloseGraph", 10005, 6300}, {"Label11", 3000, 2520},
    };
    const int label8Y[10] = {480, 1200, 1920, 2640, 3240, 4125, 4695, 3465, 4935, 5520};
    for (int i = 0; i < 10; ++i)
        places.push_back({QString("Label8_%1").arg(i), 10035, label8Y[i]});
    for (const Place& p : places) {
        QWidget* at = control(p.name);
        ASSERT_NE(at, nullptr) << p.name.toStdString();
        EXPECT_EQ(at->pos(), QPoint(px(p.left), px(p.top))) << p.name.toStdString();
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(control(QString("Label8_%1").arg(i))->width(), px(735)) << i;
    // The bottom line: only the left edges are given.
    for (auto [name, left] :
         {std::pair{"SampleText", 1200}, std::pair{"Text1", 5520}, std::pair{"Recording", 8040}})
        EXPECT_EQ(control(name)->x(), px(left)) << name;
}

TEST_F(GraphWindowTest, ShowGraphStartsLivePlottingUnderThisWindow) {
    recording.DiskRate = 300;
    f.state.Line2Visible = true;
    w->openForLive();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Timer1.isActive());
    EXPECT_TRUE(f.state.timerEnabled);
    EXPECT_EQ(text("SampleText"), "Disk sample rate = 300 secs");
    EXPECT_TRUE(control("Line2")->isHidden());
    EXPECT_EQ(f.state.GraphShowCount, 9849);
    EXPECT_EQ(f.table.GraphCount, 1);
    EXPECT_TRUE(drawnAt(5000, 840 - 684)) << "humidity 0 of the empty table near the band top";
    EXPECT_FALSE(control("Line5")->isHidden());
    EXPECT_EQ(control("Line5")->x(), qRound((120 + 1 + 8) / 15.0));
    w->Timer1.stop();
}

TEST_F(GraphWindowTest, ATickPollsPlotsOneSegmentAndCopiesTheTexts) {
    recording.RecordingOn = 1;
    recording.RecordCount = 5;
    f.state.RecordingVisible = true;
    f.table.GraphCount = 300;
    w->openForLive();
    w->Timer1.stop();
    w->Timer1Tick();
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(text("Text1"), "Sample 301");
    EXPECT_EQ(text("Label8_0"), "48%");
    EXPECT_EQ(text("Label8_5"), "1013mB");
    EXPECT_EQ(text("Label8_6"), "29.8k/h");
    EXPECT_EQ(text("Label8_7"), "69.8F");
    EXPECT_EQ(text("Label8_8"), "18.6m/h");
    EXPECT_EQ(text("Label8_9"), "270");
    EXPECT_EQ(text("Recording"), "Recording 5");
    EXPECT_FALSE(control("Recording")->isHidden());
    // Humidity 48 is drawn as 52 at the newest column.
    EXPECT_TRUE(drawnAt(120 + 300, 840 - 340 - 30));
    EXPECT_EQ(control("Line5")->x(), qRound((120 + 301 + 8) / 15.0));
}

TEST_F(GraphWindowTest, WithAPaceEveryTickDrawsAndTheControlsTakeTheNewest) {
    w->livePace().setPerSecond(1);
    f.table.GraphCount = 300;
    w->openForLive();
    w->Timer1.stop();
    w->Timer1Tick();
    EXPECT_EQ(text("Text1"), "Sample 301") << "the first tick at once";
    liveRow[0] = 0;  // humidity 0, drawn near the band top
    for (int i = 0; i < 30; ++i)
        w->Timer1Tick();
    EXPECT_EQ(text("Text1"), "Sample 301");
    EXPECT_EQ(f.state.Text1, "Sample 331");
    EXPECT_TRUE(drawnAt(120 + 329, 840 - 654 - 30)) << "every tick's segment is drawn";
    w->stopPolling();
    EXPECT_EQ(text("Text1"), "Sample 331");
}

TEST_F(GraphWindowTest, AWrapShowsTheMarkerAtTheNewColumn) {
    f.table.GraphCount = 9850;
    w->openForLive();
    w->Timer1.stop();
    w->Timer1Tick();
    EXPECT_EQ(f.table.GraphCount, 1);
    EXPECT_FALSE(control("Line2")->isHidden());
    EXPECT_EQ(control("Line2")->x(), qRound(121 / 15.0));
}

TEST_F(GraphWindowTest, PollingStoppedInsideThePollEndsTheTimerAfterTheTick) {
    w->openForLive();
    duringPoll = [this] {
        w->stopPolling();  // the link failure dialogue
        w->hide();
    };
    w->Timer1Tick();
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_EQ(text("Text1"), "Sample 2") << "the rest of the tick still runs";

    w->Timer1Tick();  // a tick already queued
    EXPECT_EQ(polls, 1);
}

TEST_F(GraphWindowTest, MainHandsPollingBackToTheMainWindow) {
    f.table.GraphCount = 40;
    w->openForLive();
    w->CloseGraph->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_FALSE(f.state.timerEnabled);
    EXPECT_EQ(mainShown, std::vector<bool>{true});
    EXPECT_EQ(text("Text1"), "Sample ");
    EXPECT_EQ(f.table.GraphCount, 40) << "live rows stay for the next visit";
    EXPECT_TRUE(sampleCounts.empty());
}

TEST_F(GraphWindowTest, MainAfterAFileViewClearsItAndLeavesPollingOff) {
    w->loadFile(writeFile(10), "NimbrelLP 05JUL03 143059.txt");
    w->CloseGraph->click();
    EXPECT_EQ(mainShown, std::vector<bool>{false});
    EXPECT_EQ(f.fileGraphMode, 0);
    EXPECT_EQ(f.table.GraphCount, 0);
    EXPECT_EQ(sampleCounts, std::vector<std::string>{"Samples 0"});
}

TEST_F(GraphWindowTest, TheCloseBoxStopsPollingWithoutRestartingTheMainTimer) {
    w->loadFile(writeFile(10000), "NimbrelLP 05JUL03 143059.txt");
    w->closeBoxPressed();
    EXPECT_EQ(mainShown, std::vector<bool>{false});
    EXPECT_EQ(f.fileGraphMode, 0);
    EXPECT_EQ(f.table.GraphCount, 0) << "live rows would otherwise land beyond row 10000";

    w->openForLive();
    w->closeBoxPressed();
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_EQ(mainShown, (std::vector<bool>{false, false}));
}

TEST_F(GraphWindowTest, RefreshDrawsTheTableAgainOnAClearSurface) {
    w->openForLive();
    w->Timer1.stop();
    ASSERT_TRUE(drawnAt(5000, 840 - 684));
    for (int r = 0; r <= 9849; ++r)
        f.table.GraphSamples[static_cast<size_t>(r)][0] = 100;
    w->RefreshIt->click();
    EXPECT_FALSE(drawnAt(5000, 840 - 684)) << "the old trace is gone";
    EXPECT_TRUE(drawnAt(5000, 840 - 30));
}

TEST_F(GraphWindowTest, AFileIsDrawnOnceWithPollingOff) {
    w->openForLive();
    w->loadFile(writeFile(100), "NimbrelLP 05JUL03 143059.txt");
    EXPECT_FALSE(w->Timer1.isActive());
    EXPECT_FALSE(f.state.timerEnabled);
    EXPECT_EQ(f.fileGraphMode, 1);
    EXPECT_EQ(text("Text1"), "Samples 101");
    EXPECT_EQ(text("SampleText"), "Rate 0  secs");
    EXPECT_TRUE(control("Label8_0")->isHidden());
    EXPECT_TRUE(control("Label11")->isHidden());
    EXPECT_TRUE(control("Line5")->isHidden());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(failures.empty());
    // Sample 50's humidity (48, drawn as 52) at 9850 / 101 twips per sample.
    EXPECT_TRUE(drawnAt(120 + 9850.0 / 101 * 50, 840 - (52 * 720.0 / 110 + 30)));
    EXPECT_FALSE(drawnAt(5000, 840 - 684)) << "the live traces were cleared";
}

TEST_F(GraphWindowTest, AFileIsShownWithoutTheLiveMarks) {
    // A live view that wrapped, then a file: neither the wrap marker nor the cursor stays,
    // also when the load fails.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        w->openForLive();
        f.table.GraphCount = 9850;
        w->Timer1Tick();
        ASSERT_FALSE(control("Line2")->isHidden());
        ASSERT_FALSE(control("Line5")->isHidden());
        w->loadFile(fails ? folder.file("NimbrelLP missing.txt") : writeFile(10),
                    "NimbrelLP 05JUL03 143059.txt");
        EXPECT_TRUE(control("Line2")->isHidden());
        EXPECT_TRUE(control("Line5")->isHidden());
        EXPECT_FALSE(f.state.Line2Visible);
        w->RefreshIt->click();
        EXPECT_TRUE(control("Line5")->isHidden()) << "Refresh over a file places no cursor";
    }
}

TEST_F(GraphWindowTest, LoadingAFileBringsTheWindowToTheFront) {
    // The graph was shown before, and another window has come over it since.
    w->openForLive();
    w->Timer1.stop();
    QWidget other;
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(other.isActiveWindow());
    ASSERT_FALSE(w->isActiveWindow());
    w->loadFile(writeFile(10), "NimbrelLP 05JUL03 143059.txt");
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isActiveWindow());
}

TEST_F(GraphWindowTest, MoreThanTenThousandSamplesBeepAndWarn) {
    w->loadFile(writeFile(10001), "NimbrelLP 05JUL03 143059.txt");
    EXPECT_EQ(dialogs.beeps, 1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "You have reached the maximum number of 10000 samples that can be input\r\r\n"
              "The graph will just display these");
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Exclamation);
    EXPECT_EQ(text("Text1"), "PIC Samples 10000");
    EXPECT_EQ(f.state.GraphShowCount, 10000);
}

TEST_F(GraphWindowTest, AFailedLoadGoesToTheMessageWindow) {
    messages.MessageDetail = "left over";
    w->loadFile(folder.file("NimbrelLP missing.txt"), "NimbrelLP missing.txt");
    EXPECT_EQ(failures, std::vector<int>{ErrFileNotFound});
    EXPECT_EQ(messages.MessageDetail, "");
    EXPECT_TRUE(control("Label11")->isHidden());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(files.openCount(), 0u);
}

TEST_F(GraphWindowTest, InputSamplesLoadsTheFileOfTheHistorySlot) {
    const std::string name = "NimbrelLP 05JUL03 143059.txt";
    const std::string path = writeFile(7, name);
    browser.HistoryIndex = 2;
    browser.HistoryPath[2] = path;
    browser.HistoryName[2] = name;
    w->InputSamples();
    EXPECT_EQ(text("Text1"), "Samples 8");
    EXPECT_TRUE(w->isVisible());
}

}  // namespace
}  // namespace nimbrel
