// The graph window's full redraw (Refresh: the surface cleared and repainted, every trace drawn
// from rows 1 to 9849 into the picture, the window painted) on the offscreen platform, and one
// live tick's drawing (ten segments, the changed pixels found) without its poll. Milliseconds
// and microseconds; prints figures only.
#include "browser/browser_state.h"
#include "graph/graph_state.h"
#include "graph/graph_window.h"
#include "message/message_response.h"
#include "message/window_services.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/serial_control.h"
#include "station/live_display.h"
#include "station/shared_state.h"
#include "station/station_data.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace nimbrel;

namespace {

struct QuietDialogs : Dialogs {
    void beep() override {}
    Answer message(const std::string&, Buttons, Icon, const std::string&, Answer d) override {
        return d;
    }
};

// A poll that writes one varied row, as the live feed does.
struct FeedServices : WindowServices {
    GraphTable* table = nullptr;
    std::mt19937 rng{3};
    void reportFailure(const Failure&) override {}
    void saveSettings() override {}
    void showInEditor(const std::string&) override {}
    std::string helpFilePath(const std::string& name) override { return name; }
    std::unique_ptr<SerialControl> makeSerialControl() override { return nullptr; }
    bool mayTakePort() override { return true; }
    bool pollLive() override {
        std::uniform_real_distribution<double> v(0, 100);
        auto& row = table->GraphSamples[static_cast<size_t>(table->GraphCount)];
        for (double& x : row)
            x = v(rng);
        if (++table->GraphCount > GraphPlotWidth) table->GraphCount = 1;
        return true;
    }
};

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    GraphTable table;
    // Every row different: a daily swing in each channel and noise on top.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 4);
    for (int r = 0; r < GraphRows; ++r) {
        const double day = std::sin(r / 400.0);
        auto& row = table.GraphSamples[static_cast<size_t>(r)];
        row = {50 + 40 * day + noise(rng),
               30 + noise(rng),
               50 + 45 * day,
               10 + noise(rng),
               12 + 15 * day,
               63 + noise(rng),
               20 + 15 * std::fabs(noise(rng)),
               std::fmod(360 + 180 + 90 * day + 10 * noise(rng), 360),
               0,
               8 + 15 * day,
               r % 700 < 40 ? 96.0 : 0.0};
    }
    table.GraphCount = 5000;
    int fileGraphMode = 0, unitSampleRate = 0;
    std::string sampleText = "Sample rate";
    GraphWindowState state{.graph = table,
                           .FileGraphMode = fileGraphMode,
                           .SampleText = sampleText,
                           .UnitSampleRate = unitSampleRate};
    state.GraphLeft = 120;
    StationData station;
    LiveDisplay display;
    RecordingState recording;
    MessageState messages;
    BrowserState browser;
    FileTable files;
    QuietDialogs dialogs;
    FeedServices services;
    services.table = &table;
    NimbrelGraph graph(GraphWindowContext{.state = state,
                                          .station = station,
                                          .display = display,
                                          .recording = recording,
                                          .messages = messages,
                                          .browser = browser,
                                          .openFiles = files,
                                          .dialogs = dialogs},
                       services);
    graph.openForLive();
    graph.Timer1.stop();
    QCoreApplication::processEvents();

    // Full redraws, the window painted after each.
    const int redraws = 200;
    std::vector<double> ms;
    for (int i = 0; i < redraws; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        graph.RefreshIt->click();
        QCoreApplication::processEvents();
        ms.push_back(msSince(t0));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("graph full redraw, %d rows x 10 traces: median %.2f ms, best %.2f ms over %d "
                "(target < 10 ms)\n",
                state.GraphShowCount, ms[ms.size() / 2], ms.front(), redraws);

    // Live ticks: the segments drawn and the changed pixels found, the poll a table write.
    const int ticks = 20000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i)
        graph.Timer1Tick();
    QCoreApplication::processEvents();
    std::printf("graph live tick without the link: %.1f us per tick over %d ticks\n",
                1000 * msSince(t0) / ticks, ticks);
    return 0;
}
