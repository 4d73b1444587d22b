// The program's own start, as its main() runs it, for the window figures:
//   nimbrel_probe --startup [program options]  exits as soon as the main window is exposed
//   nimbrel_probe --poll [--seconds S] [program options]
//       clicks Run and prints the CPU seconds per wall second of the main window polling at its
//       own pace, after a two-second warm-up, and the main thread's wake-ups a second
// Give --simulate (and --folder DIR) as to the program.
#include "bench/bench_timing.h"
#include "platform/app_font_ui.h"
#include "platform/clock.h"
#include "platform/device_binding.h"
#include "platform/editor.h"
#include "platform/event_loop_waiter_ui.h"
#include "platform/live_pace_ui.h"
#include "platform/qt_dialogs_ui.h"
#include "program/port_binding.h"
#include "program/program.h"
#include "program/startup.h"
#include "service/station_file.h"
#include "service/station_setup.h"
#include "shell/display_ui.h"
#include "shell/program_windows_ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>

namespace {

using bench::cpuSeconds;

// The times the main thread has gone to sleep and been woken again.
long wakeUps() {
    std::FILE* f = std::fopen("/proc/thread-self/status", "r");
    if (!f) return 0;
    char line[256];
    long n = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
    std::fclose(f);
    return n;
}

// --times: the milliseconds since the process began at each step of the start, on stderr.
bool showTimes = false;
void stepTime(const char* step) {
    if (!showTimes) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The process's start, in clock ticks since boot (field 22 of /proc/self/stat).
    static double began = [] {
        std::FILE* f = std::fopen("/proc/self/stat", "r");
        char text[1024] = {};
        if (f) {
            std::fread(text, 1, sizeof text - 1, f);
            std::fclose(f);
        }
        const char* p = std::strrchr(text, ')');
        for (int field = 2; p && field < 22; ++field)
            p = std::strchr(p + 1, ' ');
        return p ? std::atof(p + 1) / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0.0;
    }();
    std::fprintf(stderr, "%7.1f ms  %s\n",
                 (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - began) * 1000, step);
}

class ExitOnExpose : public QObject {
  public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Expose) {
            auto* w = qobject_cast<QWindow*>(o);
            if (w && w->isExposed()) {
                stepTime("exposed");
                std::fflush(stdout);
                std::_Exit(0);
            }
        }
        return QObject::eventFilter(o, e);
    }
};

// Counts the paint events of each widget and the pixels they cover (--paints).
class PaintCounter : public QObject {
  public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto& c = counts[o->metaObject()->className() + std::string(" ") +
                             o->objectName().toStdString()];
            ++c.first;
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                c.second += static_cast<long>(r.width()) * r.height();
        }
        return QObject::eventFilter(o, e);
    }
    std::map<std::string, std::pair<long, long>> counts;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    bool startup = false, poll = false, paints = false;
    double seconds = 5;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--startup"))
            startup = true;
        else if (!std::strcmp(argv[i], "--poll"))
            poll = true;
        else if (!std::strcmp(argv[i], "--paints"))
            paints = true;
        else if (!std::strcmp(argv[i], "--times"))
            showTimes = true;
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            args.emplace_back(argv[i]);
    }
    if (startup == poll) {
        std::fputs("usage: nimbrel_probe --startup|--poll [--seconds S] [program options]\n",
                   stderr);
        return 2;
    }
    stepTime("main");
    // From here as the program's main() runs.
    DeviceBinding binding;
    std::vector<std::string> rest;
    if (auto error = parseDeviceBinding(args, binding, rest)) {
        std::fprintf(stderr, "nimbrel_probe: %s\n", error->c_str());
        return 2;
    }
    std::vector<std::string> stationArgs = rest;
    fixFontResolution();
    useWaitingEventLoop();
    DisplayGuard display;
    QApplication app(argc, argv);
    display.opened();
    eventLoopChosen();
    stepTime("application");
    useApplicationFont();
    stepTime("font");
    if (auto error = enterProgramFolder(binding, argv[0])) {
        std::fprintf(stderr, "nimbrel_probe: %s\n", error->c_str());
        return 1;
    }
    Station station;
    const std::string stationProblem = configureStation(
        station, (std::filesystem::current_path() / StationFileName).string(), stationArgs);
    RealClock clock;
    BoundPort bound = bindPort(binding, clock, std::cerr);
    QtDialogs dialogs;
    DesktopEditor editor;
    Program program(Platform{*bound.port, clock, dialogs, editor, binding});
    program.endProgram = [] { std::exit(0); };
    stepTime("program");
    ProgramWindows windows(program);
    stepTime("windows");
    if (showTimes) {
        std::map<std::string, std::pair<int, int>> kinds;
        for (QWidget* w : windows.main.findChildren<QWidget*>()) {
            auto& k = kinds[w->metaObject()->className()];
            ++k.first;
            if (!w->styleSheet().isEmpty()) ++k.second;
        }
        for (const auto& [name, k] : kinds)
            std::fprintf(stderr, "%5d %5d styled  %s\n", k.first, k.second, name.c_str());
    }
    windows.setLivePace(LiveShowingsPerSecond);
    ExitOnExpose exitOnExpose;
    if (startup) {
        windows.main.winId();
        windows.main.windowHandle()->installEventFilter(&exitOnExpose);
    }
    const StartupResult started = windows.start();
    stepTime("started");
    if (started.ended) return 0;
    if (started.completed) windows.main.show();
    stepTime("shown");
    if (const std::string e = startStation(station, program.poller, clock, stderr,
                                           std::filesystem::current_path().string());
        !e.empty())
        std::fprintf(stderr, "nimbrel_probe: %s\n", e.c_str());
    stepTime("station");
    if (startup) return app.exec();

    PaintCounter counter;
    double cpu0 = 0;
    long wakes0 = 0;
    QElapsedTimer wall;
    QTimer::singleShot(0, [&] { windows.main.RunIt->click(); });
    QTimer::singleShot(2000, [&] {
        cpu0 = cpuSeconds();
        wakes0 = wakeUps();
        wall.start();
        if (paints) app.installEventFilter(&counter);
        QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    });
    app.exec();
    const double w = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const long wakes = wakeUps() - wakes0;
    std::printf("%.6f %.1f\n", (cpuSeconds() - cpu0) / w, static_cast<double>(wakes) / w);
    for (const auto& [name, c] : counter.counts)
        std::printf("%8.2f paints/s %10.0f px/s  %s\n", c.first / w, c.second / w, name.c_str());
    std::fflush(stdout);
    station.stop();
    std::_Exit(0);
}
