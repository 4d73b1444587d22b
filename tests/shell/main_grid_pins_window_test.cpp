// The calibration grid of the main window where it has always stood: a few boxes and headings
// pinned in twips written out here, not read from the layout table the window is built from, so
// a grid moved in that table moves away from these.
#include "program/program.h"
#include "shell/main_window.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/scripted_dialogs.h"

#include <QLabel>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace nimbrel {
namespace {

// Twips to logical pixels, 15 to a pixel, to the nearest whole one.
QRect inTwips(int left, int top, int width, int height) {
    auto px = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
    return QRect(px(left), px(top), px(width), px(height));
}

class MainGrid : public ::testing::Test {
  protected:
    MainGrid() : port(clock), program(Platform{port, clock, dialogs, editor, {}}) {
        port.base = program.link.PortBase;
        window = std::make_unique<Nimbrel>(program);
    }

    FakeClock clock;
    test::FakePortIo port;
    test::ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program program;
    std::unique_ptr<Nimbrel> window;
};

TEST_F(MainGrid, BoxesStandInTheirColumnsAndRows) {
    // Columns: Now 740, Max 1260, Min 1780, Adjust 2410, C +/- 2870; rows from 400 every 300,
    // 270 high; the reference row 60 below the eighth.
    struct Case {
        const char* name;
        int left, top, width, height;
    } cases[] = {
        {"HumidNow", 740, 400, 500, 270},     {"Max_0", 1260, 400, 500, 270},
        {"Min_0", 1780, 400, 500, 270},       {"Comp_0", 2410, 400, 440, 270},
        {"TempComp_0", 2870, 400, 380, 270},  {"Max_3", 1260, 1300, 500, 270},
        {"Min_5", 1780, 1900, 500, 270},      {"TempComp_5", 2870, 1900, 380, 270},
        {"WindNowN", 740, 2200, 500, 270},    {"WindNowS", 1260, 2200, 500, 270},
        {"WindNowE", 1260, 2500, 500, 270},   {"Comp_7", 2410, 2500, 440, 270},
        {"TempComp_7", 2870, 2500, 380, 270}, {"TempRef", 740, 2860, 500, 270},
        {"Rainbow", 2410, 2860, 440, 270},
    };
    for (const Case& c : cases) {
        auto* w = window->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), inTwips(c.left, c.top, c.width, c.height)) << c.name;
    }
}

TEST_F(MainGrid, HeadingsAndItemNamesStandAboveAndBesideTheBoxes) {
    struct Case {
        const char* text;
        int left, top;
    } cases[] = {
        {"Item", 120, 130},  {"Now", 740, 130},    {"Max", 1260, 130},   {"Min", 1780, 130},
        {"Humid", 120, 400}, {"Barom", 120, 1900}, {"C-Ref", 120, 2860},
    };
    // A caption may stand elsewhere too (a gauge's "Humid"): one of them stands here.
    for (const Case& c : cases) {
        const QPoint place = inTwips(c.left, c.top, 0, 0).topLeft();
        std::vector<QPoint> seen;
        for (QLabel* l : window->findChildren<QLabel*>())
            if (l->text() == c.text) seen.push_back(l->geometry().topLeft());
        ASSERT_FALSE(seen.empty()) << c.text;
        EXPECT_NE(std::find(seen.begin(), seen.end(), place), seen.end())
            << c.text << " at " << seen[0].x() << "," << seen[0].y();
    }
}

}  // namespace
}  // namespace nimbrel
