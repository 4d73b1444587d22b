// What the main window repaints at each showing: after every poll the window on the screen is
// what painting it whole draws, so nothing repainted in part is left stale.
// With NIMBREL_SHOTS=DIR the window's pictures are left there, to compare builds.
#include "platform/twips_ui.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "shell/gauge_ui.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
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

// The labels in a colour of their own draw as a style sheet of their colour, size and weight
// draws them: a label of the same text, place and alignment beside each, given that sheet.
TEST(MainWindowPainting, TheColouredLabelsDrawAsTheirStyleSheets) {
    FakeClock clock;
    test::FakePortIo port(clock);
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program program(Platform{port, clock, dialogs, editor, {}});
    Nimbrel window(program);
    const std::map<MainStyle, const char*> sheets = {
        {MainStyle::ItemLabel, "font-size: 9px; color: rgb(214, 226, 238);"},
        {MainStyle::SmallItemLabel, "font-size: 9px; color: rgb(214, 226, 238);"},
        {MainStyle::Mark, "color: #FFD24A; font-weight: bold; font-size: 10px;"},
        {MainStyle::GaugeCaption, "color: #b4d2ee; font-size: 9px;"},
        {MainStyle::ScaleLabel, "color: #c8d6e4; font-size: 7pt;"},
        {MainStyle::FixedScaleLabel, "color: #8fa6bd; font-size: 7pt;"},
        {MainStyle::Unit, "color: #8fa6bd; font-size: 7pt;"},
        {MainStyle::ReadoutCaption, "color: #9fc3e6; font-size: 10px;"},
        {MainStyle::RoseLetter, "color: #d8e6f4; font-weight: bold;"},
    };
    const QList<QLabel*> labels = window.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    std::map<MainStyle, int> compared;
    for (const MainControl& c : mainControls()) {
        const auto sheet = sheets.find(c.style);
        if (sheet == sheets.end()) continue;
        const QRect place = twipRect(c.left, c.top, c.width, c.height);
        const QString caption = QString::fromUtf8(c.caption.c_str());
        QLabel* shown = nullptr;
        for (QLabel* l : labels)
            if (l->geometry() == place && l->text() == caption) shown = l;
        ASSERT_NE(shown, nullptr) << c.name << " " << c.caption;
        // The window's picture at the label's place, with the one and then the other.
        QLabel styled(caption, &window);
        styled.setAlignment(shown->alignment());
        styled.setStyleSheet(sheet->second);
        styled.setGeometry(place);
        styled.stackUnder(shown);  // the neighbours that overlap it drawn as over the label
        styled.hide();
        const QImage drawn = window.grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        shown->hide();
        styled.show();
        const QImage expected = window.grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        shown->show();
        EXPECT_TRUE(drawn == expected) << c.name << " " << c.caption;
        ++compared[c.style];
    }
    EXPECT_EQ(compared.size(), sheets.size());  // every kind compared at least once
}

}  // namespace
}  // namespace nimbrel
