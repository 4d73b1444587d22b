// CPU seconds per wall second with the main window shown (offscreen) and polling the
// simulated unit at full rate, and the number of polls per second it keeps up.
#include "bench/bench_timing.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/editor.h"
#include "program/program.h"
#include "shell/main_window.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {
using bench::cpuSeconds;

struct QuietDialogs : nimbrel::Dialogs {
    void beep() override {}
    nimbrel::Answer message(const std::string&, nimbrel::Buttons, nimbrel::Icon, const std::string&,
                            nimbrel::Answer d) override {
        return d;
    }
};
struct NoEditor : nimbrel::EditorLauncher {
    bool start(const std::string&, std::string&) override { return false; }
};
}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RealClock clock;
    unitsim::SimulatedUnit unit;
    unitsim::SimPortIo port(unit, clock);
    QuietDialogs dialogs;
    NoEditor editor;
    Program program(Platform{port, clock, dialogs, editor, {}});
    Nimbrel window(program);
    window.show();
    window.Timer1.start();

    const double seconds = 10;
    double wall0 = clock.elapsedSeconds(), cpu0 = cpuSeconds();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    double wall = clock.elapsedSeconds() - wall0, cpu = cpuSeconds() - cpu0;
    std::printf("main window polling the simulated unit: %.4f cpu-s/s over %.1f s, %d polls "
                "(%.1f per second)\n",
                cpu / wall, wall, program.graph.GraphCount, program.graph.GraphCount / wall);
    return 0;
}
