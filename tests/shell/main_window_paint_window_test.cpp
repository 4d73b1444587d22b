// What the main window repaints at each showing: after every poll the window on the screen is
// what painting it whole draws, so nothing repainted in part is left stale.
// With NIMBREL_SHOTS=DIR the window's pictures are left there, to compare builds.
#include "program/program.h"
#include "program/settings_file.h"
#include "shell/gauge_ui.h"
#include "shell/main_window.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace nimbrel {
namespace {

// The window as the screen holds it, repainted in parts, and as painting it whole draws it.
void expectScreenIsWholePaint(QWidget& w, const std::string& what) {
    QApplication::processEvents();
    const QImage shown =
        w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), whole.size()) << what;
    EXPECT_TRUE(shown == whole) << what;
}

TEST(GaugePainting, TheScreenIsTheWholeGaugeAfterEveryValue) {
    Gauge gauge("Vbar_0", QColor(40, 160, 220), 100, nullptr);
    gauge.resize(22, 120);
    gauge.show();
    expectScreenIsWholePaint(gauge, "shown");
    // Up, down, within one pixel, to the ends and past them, and back from nothing.
    for (double v :
         {50.0, 50.3, 49.9, 80.0, 10.0, 0.0, 100.0, 130.0, -5.0, 0.4, 99.6, std::nan(""), 42.0}) {
        gauge.setValue(v);
        expectScreenIsWholePaint(gauge, "value " + std::to_string(v));
    }
}

// Frames of the fake unit: sync, two bytes nobody reads, then each raw reading as a pair.
std::vector<std::uint8_t> frameOf(const std::array<int, 10>& v, int flags) {
    std::vector<std::uint8_t> f = {0, 0x55, 0x55};
    for (size_t i = 0; i < v.size(); ++i) {
        const int high = v[i] / 128 | (i == 8 ? flags : 0);
        f.push_back(static_cast<std::uint8_t>(high));
        f.push_back(static_cast<std::uint8_t>(v[i] % 128));
    }
    return f;
}

TEST(MainWindowPainting, TheScreenIsTheWholeWindowAfterEveryShowing) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("nimbrel-paint-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
        FakeClock clock;
        test::FakePortIo port(clock);
        test::ScriptedDialogs dialogs;
        test::FakeEditor editor;
        Program program(Platform{port, clock, dialogs, editor, {}});
        port.base = program.link.PortBase;
        program.timings.List1 = defaultTimingList();
        Nimbrel window(program);
        window.show();
        expectScreenIsWholePaint(window, "shown");
        const char* shots = std::getenv("NIMBREL_SHOTS");
        std::mt19937 rng(4);
        auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int n = 0; n < 40; ++n) {
            // Humid, Soil, Light, Water, WindN, WindS, WindW, WindE, Temp, Barom; calm now and
            // then, the rain flag now and then.
            const bool calm = n % 7 == 3;
            const std::array<int, 10> raw = {in(4617, 5427),        in(36, 8192),
                                             in(978, 4077),         in(23, 822),
                                             calm ? 0 : in(0, 400), calm ? 0 : in(0, 400),
                                             calm ? 0 : in(0, 400), calm ? 0 : in(0, 400),
                                             in(40, 600),           in(480, 540)};
            window.CheckAverage->setChecked(n % 10 > 6);
            port.queueFrame(frameOf(raw, n % 5 == 0 ? 0x10 : 0));
            window.Timer1Tick();
            expectScreenIsWholePaint(window, "poll " + std::to_string(n));
            if (shots)
                window.grab().save(QString("%1/main-%2.png").arg(shots).arg(n, 2, 10, QChar('0')));
        }
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace nimbrel
