// The main window on a fake port: the live display of chosen frames, the guards and modes,
// the sample-rate list.
#include "logdata/data_files.h"
#include "logdata/download_window.h"
#include "platform/device_lock.h"
#include "platform/failure.h"
#include "platform/live_pace_ui.h"
#include "platform/serial_control.h"
#include "platform/serial_device_port_io.h"
#include "platform/twips_ui.h"
#include "program/gauge_layout.h"
#include "program/program.h"
#include "program/recording_commands.h"
#include "program/settings_file.h"
#include "shell/gauge_ui.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/file_size_limit.h"
#include "support/recorded_failures.h"
#include "support/recording_services.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::FakeEditor;
using test::FakePortIo;
using test::ScriptedDialogs;

// Raw readings in frame order: Humid, Soil, Light, Water, WindN, WindS, WindW, WindE, Temp,
// Barom; `flags` go into the top bits of the temperature's high byte.
struct Raw {
    int humid = 5000, soil = 100, light = 2000, water = 100;
    int n = 0, s = 0, w = 0, e = 0;
    int temp = 420, barom = 514;
    int flags = 0;
};

std::vector<std::uint8_t> frameOf(const Raw& r) {
    std::vector<std::uint8_t> f = {0, 0x55, 0x55};  // sync, then two bytes nobody reads
    auto pair = [&](int v) {
        f.push_back(static_cast<std::uint8_t>(v / 128));
        f.push_back(static_cast<std::uint8_t>(v % 128));
    };
    pair(r.humid);
    pair(r.soil);
    pair(r.light);
    pair(r.water);
    pair(r.n);
    pair(r.s);
    pair(r.w);
    pair(r.e);
    f.push_back(static_cast<std::uint8_t>((r.temp / 128) | r.flags));
    f.push_back(static_cast<std::uint8_t>(r.temp % 128));
    pair(r.barom);
    return f;
}

class MainWindow : public ::testing::Test {
  protected:
    MainWindow()
        : folder_(std::filesystem::temp_directory_path() /
                  ("nimbrel-main-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          port(clock), program(Platform{port, clock, dialogs, editor, {}}) {
        std::filesystem::create_directories(folder_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        port.base = program.link.PortBase;
        program.timings.List1 = defaultTimingList();
        window = std::make_unique<Nimbrel>(program);
    }
    ~MainWindow() override {
        window.reset();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(folder_);
    }

    void poll(const Raw& r, bool average = false) {
        window->CheckAverage->setChecked(average);
        port.queueFrame(frameOf(r));
        window->Timer1Tick();
    }
    QString text(const char* name) {
        auto* l = window->findChild<QLabel*>(name);
        EXPECT_NE(l, nullptr) << name;
        return l ? l->text() : QString();
    }
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(name); }
    // The program's state as the download window holds it.
    OcxState ocxState() {
        return OcxState{.station = program.station,
                        .calibration = program.calibration,
                        .files = program.files,
                        .openFiles = program.openFiles,
                        .messages = program.messages,
                        .link = program.link,
                        .clock = clock,
                        .dialogs = dialogs};
    }

    std::filesystem::path folder_, old_;
    FakeClock clock;
    FakePortIo port;
    ScriptedDialogs dialogs;
    FakeEditor editor;
    Program program;
    std::unique_ptr<Nimbrel> window;
};

TEST_F(MainWindow, StartsStoppedWithItsCaptionAndButtons) {
    EXPECT_EQ(window->objectName(), "Nimbrel");
    EXPECT_EQ(window->windowTitle(), "VOK HALVORA V1.0 27JUN03");
    EXPECT_EQ(button("RunIt")->text(), "Run");
    EXPECT_EQ(button("ChangeSettings")->text(), " Change Settings");
    EXPECT_EQ(button("Recording")->text(), " Start Record");
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(window->Timer1.interval(), 1);
    EXPECT_TRUE(window->CheckAverage->isChecked());
    EXPECT_EQ(window->RunIt->geometry(), QRect(208, 408, 49, 33));  // 3120, 6120, 735, 495 twips
    EXPECT_EQ(window->RunIt->toolTip(), "Start/Stop live monitoring");
    EXPECT_TRUE(window->ReloadTimings->isHidden());
    EXPECT_TRUE(window->List1->isHidden());
    EXPECT_EQ(window->ChangeSettings->toolTip(),
              "Allows settings to be changed. Halts sampling. Cannot be used when recording.");
}

TEST_F(MainWindow, EveryControlStandsWhereTheLayoutTablePutsIt) {
    int named = 0;
    for (const MainControl& c : mainControls()) {
        if (c.name.empty()) continue;
        ++named;
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(c.name.c_str()));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), twipRect(c.left, c.top, c.width, c.height)) << c.name;
        EXPECT_EQ(w->toolTip().toStdString(), c.tip) << c.name;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text().toStdString(), c.caption) << c.name;
        }
    }
    EXPECT_GT(named, 100);
    // The gauges stop at the maxima the live display limits their values to.
    for (size_t i = 0; i < window->Vbar.size(); ++i)
        EXPECT_EQ(window->Vbar[i]->maximum(), GaugeMaxima[i]) << i;
    EXPECT_EQ(window->WindBar->maximum(), GaugeMaxima[WindBarIndex]);
    // The rainbow rings before start-up places them are the ones it places, around the rose.
    const GaugeLayout layout = gaugeLayout();
    for (size_t k = 0; k < window->Shape3.size(); ++k) {
        EXPECT_EQ(window->Shape3[k].left, layout.rings[k].left) << k;
        EXPECT_EQ(window->Shape3[k].width, layout.rings[k].size) << k;
    }
    EXPECT_EQ(window->Shape1.width, WindRoseWidth);
    EXPECT_EQ(window->WestLine.x1, DisplayLimits{}.westLineX1);
    EXPECT_EQ(window->WestLine.y1, DisplayLimits{}.westLineY1);
    EXPECT_EQ(window->size(), QSize(px(MainWidth), px(MainHeight)));
}

TEST_F(MainWindow, ControlsWithAGivenPlaceStandThere) {
    // Twips written out here, not taken from the table the window is built from: a control
    // moved there moves away from these.
    struct Case {
        const char* name;
        int left, top, width, height;
    } cases[] = {
        {"RunIt", 3120, 6120, 735, 495},          {"ChangeSettings", 3960, 6140, 1095, 495},
        {"ReloadTimings", 3960, 6120, 1095, 495}, {"GraphScreen", 2160, 5880, 835, 495},
        {"HexDecButton", 5160, 3120, 615, 385},   {"Beaufort", 360, 5880, 735, 497},
        {"Text15", 360, 4200, 2535, 1695},        {"Text16", 360, 4680, 2535, 900},
        {"List1", 3720, 480, 1935, 2595},         {"SampleText", 6360, 6360, 2055, 255},
    };
    for (const Case& c : cases) {
        auto* w = window->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), twipRect(c.left, c.top, c.width, c.height)) << c.name;
    }
    // The rainbow rings, each 40 twips inside the one before, and the rose they surround.
    for (int k = 0; k < 8; ++k) {
        const Circle& ring = window->Shape3[static_cast<size_t>(k)];
        EXPECT_EQ(ring.left, 3280 + 40 * k) << k;
        EXPECT_EQ(ring.top, 400 + 40 * k) << k;
        EXPECT_EQ(ring.width, 2775 - 80 * k) << k;
        EXPECT_EQ(ring.height, 2775 - 80 * k) << k;
    }
    EXPECT_EQ(window->Shape1.width, 2655);
}

TEST_F(MainWindow, ShowsTheTextsOfOneFrame) {
    // 21 °C (raw 420), humidity 52 from the conversion, north 520 against 500 all round.
    poll({.humid = 5000, .n = 520, .s = 500, .w = 500, .e = 500, .temp = 420});
    EXPECT_EQ(text("HumidQty"), "48%");
    EXPECT_EQ(window->Vbar[0]->value(), 48);
    EXPECT_EQ(text("TempQtyC_0"), "21.0C");
    EXPECT_EQ(text("TempQtyF_0"), "69.8F");
    EXPECT_EQ(text("BaromQty"), "999mB");
    EXPECT_EQ(text("WindQtyK_0"), "29.8");
    EXPECT_EQ(text("WindQtyM_0"), "18.6");
    EXPECT_EQ(text("ForceW"), "5");
    EXPECT_EQ(text("Degrees"), "0");
    EXPECT_EQ(text("WindNdiff"), "N = 18.7");
    EXPECT_EQ(text("WindWdiff"), "W = 0");
    EXPECT_EQ(text("SampleCount"), "Sample 1");
    EXPECT_EQ(window->SliderNS->value(), -19);
    EXPECT_EQ(window->Now[0]->text(), "1388");
    EXPECT_EQ(program.graph.GraphSamples[0][0], 52);  // the conversion's value, not the display's
    EXPECT_EQ(program.graph.GraphSamples[0][6], 18);
}

TEST_F(MainWindow, AShownWindowWithAPaceTakesTheNewestPollIntoItsBoxes) {
    window->show();
    window->livePace().setPerSecond(1);
    poll({.humid = 5000, .temp = 420});  // 48 %, 21 C: shown at once
    poll({.humid = 5000, .temp = 300});
    poll({.humid = 4617, .temp = 100});  // 0 %, 5 C
    EXPECT_EQ(text("HumidQty"), "48%");
    EXPECT_EQ(text("SampleCount"), "Sample 1");
    EXPECT_EQ(program.graph.GraphSamples[2][4], 5) << "every poll still writes its graph row";
    window->livePace().flush();
    EXPECT_EQ(text("HumidQty"), "0%");
    EXPECT_EQ(text("TempQtyC_0"), "5.0C");
    EXPECT_EQ(window->Vbar[0]->value(), 0);
    EXPECT_EQ(text("SampleCount"), "Sample 3");
}

TEST_F(MainWindow, NowBoxesShowFourHexDigits) {
    poll({.humid = 10, .soil = 32895 - 128 * 128});  // a reading of 10; both bytes 255 below
    EXPECT_EQ(window->Now[0]->text(), "000A");
    std::vector<std::uint8_t> f = frameOf({});
    f[5] = 255;  // soil: both bytes 255 = 32895
    f[6] = 255;
    port.queueFrame(f);
    window->Timer1Tick();
    EXPECT_EQ(window->Now[1]->text(), "807F");
}

TEST_F(MainWindow, HumidityBelowZeroShowsFullAndChillTexts) {
    // Humidity below its span gives 100 from the conversion, shown as 0%; an offset of -105
    // makes it -5, shown as 100%.
    window->Comp[0]->setText("-105");
    program.calibration.Comp[0] = "-105";
    // 10 °C = 50 °F with 18.6 mph: chill 43.87 °F.
    poll({.humid = 4000, .n = 520, .s = 500, .w = 500, .e = 500, .temp = 200});
    EXPECT_EQ(text("HumidQty"), "100%");
    EXPECT_EQ(text("TempQtyF_1"), "43.8F");
    EXPECT_EQ(text("TempQtyC_1"), "6.6C");
    EXPECT_DOUBLE_EQ(window->Vbar[6]->value(), 6.6 + 44.5);
}

TEST_F(MainWindow, FastWindStopsTheGaugeAtItsMaximum) {
    // North-south 130, west-east 32: 200.0 km/h.
    poll({.n = 630, .s = 500, .w = 532, .e = 500});
    EXPECT_EQ(text("WindQtyK_0"), "200.0");
    EXPECT_EQ(text("ForceW"), "12");
    EXPECT_EQ(window->WindBar->value(), 160);
    EXPECT_EQ(program.graph.GraphSamples[0][6], 100);
}

TEST_F(MainWindow, StrongNortherlyBalancePinsTheSlider) {
    program.calibration.Comp[6] = "0.64";  // 160.64 raw units = 150 mph
    poll({.n = 660, .s = 500, .w = 500, .e = 500});
    EXPECT_EQ(text("WindNdiff"), "N = 150");
    EXPECT_EQ(window->SliderNS->value(), -100);
}

TEST_F(MainWindow, ReadingsRiseOverTheFirstSixteenPollsWhenAveraging) {
    std::vector<QString> seen;
    for (int k = 0; k < 17; ++k) {
        poll({.humid = 5000}, true);
        seen.push_back(window->Now[0]->text());
    }
    EXPECT_EQ(seen[0], "0138");   // 5000 / 16 = 312
    EXPECT_EQ(seen[1], "0271");   // 10000 / 16 = 625
    EXPECT_EQ(seen[15], "1388");  // the ring is full
    EXPECT_EQ(seen[16], "1388");
    EXPECT_EQ(program.station.AverageIndex, 1);
}

TEST_F(MainWindow, RowCounterWrapsToOneAndShowsTheGraphMarker) {
    program.graph.GraphCount = 9850;
    poll({});
    EXPECT_EQ(program.graph.GraphCount, 1);
    EXPECT_TRUE(program.graphState.Line2Visible);
    EXPECT_EQ(text("SampleCount"), "Sample 1");
}

TEST_F(MainWindow, RainFlagShowsThePictureAndTheRainbowNeedsLight) {
    poll({.light = 900, .flags = 64});  // light below its span: 100%
    EXPECT_FALSE(window->Picture1->isHidden());
    EXPECT_TRUE(window->Shape3[0].visible);
    poll({.light = 900, .flags = 0});
    EXPECT_TRUE(window->Picture1->isHidden());
    EXPECT_FALSE(window->Shape3[7].visible);
    poll({.light = 3000, .flags = 32});
    EXPECT_FALSE(window->Shape3[0].visible);
}

TEST_F(MainWindow, RunAndStopSwitchThePollingTimer) {
    button("RunIt")->click();
    EXPECT_TRUE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Stop");
    button("RunIt")->click();
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Run");
}

TEST_F(MainWindow, BackFromTheGraphTheCaptionSaysWhetherItPolls) {
    // Show Graph left RunIt at "Stop" with this window's timer off; Main of a live view hands
    // polling back, the close box and Main of a file view do not.
    for (bool polling : {true, false, true, false}) {
        window->RunIt->setText("Stop");
        window->Timer1.stop();
        window->showFromGraph(polling);
        EXPECT_EQ(window->Timer1.isActive(), polling);
        EXPECT_EQ(window->RunIt->text(), polling ? "Stop" : "Run");
        EXPECT_TRUE(window->isVisible());
    }
    window->Timer1.stop();
    window->RunIt->click();
    EXPECT_TRUE(window->Timer1.isActive()) << "Run after the close box starts polling";
    window->Timer1.stop();
}

// Locked boxes are no Tab stops: Tab from Run goes on to the next button, past every box; in
// the settings mode the unlocked boxes are Tab stops again, and locked again after it.
TEST_F(MainWindow, LockedBoxesAreOutOfTheTabOrder) {
    auto tabStops = [&] {
        std::vector<QLineEdit*> stops;
        for (auto* e : window->findChildren<QLineEdit*>())
            if (e->focusPolicy() & Qt::TabFocus) stops.push_back(e);
        return stops;
    };
    EXPECT_TRUE(tabStops().empty());
    EXPECT_TRUE(window->Max[0]->focusPolicy() & Qt::ClickFocus);  // still reached by a click
    button("ChangeSettings")->click();
    EXPECT_EQ(window->Max[0]->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(window->TempComp[6]->focusPolicy() & Qt::TabFocus);  // still locked
    for (QLineEdit* e : tabStops())
        EXPECT_FALSE(e->isReadOnly()) << e->objectName().toStdString();
    EXPECT_FALSE(tabStops().empty());
    button("ChangeSettings")->click();
    EXPECT_TRUE(tabStops().empty());
}

// The names a screen reader says for the boxes without a caption, by row and column.
TEST(MainAccessibleNames, GridBoxesByRowAndColumnReadingsByWhatTheyShow) {
    const struct {
        const char* control;
        const char* name;
    } cases[] = {{"HumidNow", "Humid now"},
                 {"Max_0", "Humid max"},
                 {"Min_5", "Barom min"},
                 {"Comp_6", "Wind NS adjust"},
                 {"TempComp_7", "Wind WE C +/-"},
                 {"SliderNS", "N-S balance"},
                 {"List1", "Sample rates"},
                 {"RunIt", ""},
                 {"Max_8", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(mainAccessibleName(c.control), c.name) << c.control;
    // Every box of the window has a name.
    for (const MainControl& c : mainControls()) {
        if (c.style == MainStyle::CalibrationBox || c.style == MainStyle::NowBox ||
            c.style == MainStyle::VerticalSlider || c.style == MainStyle::HorizontalSlider ||
            c.style == MainStyle::TimingList) {
            EXPECT_FALSE(mainAccessibleName(c.name).empty()) << c.name;
        }
    }
}

TEST_F(MainWindow, SettingsModeUnlocksTheBoxesAndRefusesCommands) {
    button("RunIt")->click();
    button("ChangeSettings")->click();
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Run");
    EXPECT_EQ(button("ChangeSettings")->text(), "Save New Settings");
    EXPECT_FALSE(window->Text15->isHidden());
    EXPECT_FALSE(window->List1->isHidden());
    EXPECT_FALSE(window->Max[0]->isReadOnly());
    EXPECT_FALSE(window->TempComp[5]->isReadOnly());
    EXPECT_TRUE(window->TempComp[6]->isReadOnly());
    EXPECT_EQ(dialogs.beeps, 1);

    struct Case {
        const char* button;
        const char* warning;
    } refused[] = {{"RunIt", RunRefusal},
                   {"GraphScreen", GraphRefusal},
                   {"Dir", DirectoryRefusal},
                   {"Recording", RecordingRefusal}};
    for (auto [name, warning] : refused) {
        dialogs.shown.clear();
        button(name)->click();
        ASSERT_EQ(dialogs.shown.size(), 1u) << name;
        EXPECT_EQ(dialogs.shown[0].text, warning);
        EXPECT_EQ(dialogs.shown[0].icon, Icon::Exclamation);
    }
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Run");

    // Hex and Beaufort still work in the settings mode.
    dialogs.shown.clear();
    std::ofstream("NimbrelBeaufort.txt") << "table\r\n";
    button("Beaufort")->click();
    EXPECT_EQ(editor.started, std::vector<std::string>{"NimbrelBeaufort.txt"});
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(MainWindow, RecordingRefusesSettingsHexBeaufortAndDirectory) {
    program.files.MonthNames = standardMonthNames();
    dialogs.answers = {Answer::No};
    button("Recording")->click();
    ASSERT_TRUE(program.recorder.running());
    const int beeps = dialogs.beeps;
    for (const char* name : {"ChangeSettings", "HexDecButton", "Beaufort", "Dir"}) {
        window->Text16->hide();
        button(name)->click();
        EXPECT_FALSE(window->Text16->isHidden()) << name;
    }
    EXPECT_EQ(button("ChangeSettings")->text(), " Change Settings");
    EXPECT_EQ(button("RunIt")->text(), "Stop");
    EXPECT_TRUE(editor.started.empty());
    EXPECT_EQ(dialogs.beeps - beeps, 4);
    // The notice stays up for three seconds of the clock; the first poll after them hides it.
    clock.advance(2.9);
    poll({});
    EXPECT_FALSE(window->Text16->isHidden());
    clock.advance(0.1);
    poll({});
    EXPECT_TRUE(window->Text16->isHidden());
}

TEST_F(MainWindow, SaveNewSettingsLocksEveryBoxAndWritesTheFile) {
    button("ChangeSettings")->click();
    window->Max[0]->setText("1600");
    emit window->Max[0]->textEdited("1600");
    button("ChangeSettings")->click();
    EXPECT_EQ(button("ChangeSettings")->text(), " Change Settings");
    for (auto* box : window->TempComp)
        EXPECT_TRUE(box->isReadOnly());
    for (auto* box : window->Max)
        EXPECT_TRUE(box->isReadOnly());
    EXPECT_TRUE(window->List1->isHidden());
    EXPECT_TRUE(window->Text15->isHidden());
    EXPECT_EQ(program.graphState.Text1, "0");
    EXPECT_FALSE(window->Timer1.isActive());
    std::ifstream in("NimbrelSettings.txt");
    std::string line1;
    std::getline(in, line1);
    EXPECT_EQ(line1, "1600\t1209\t0\t0\t95\r");
    EXPECT_EQ(program.calibration.Max[0], "1600");
}

TEST_F(MainWindow, ListClicksApplyRatesAndRedirectHeadings) {
    button("ChangeSettings")->click();
    window->List1->setCurrentRow(1);  // "for Graph and Disk" selects entry 4
    QCoreApplication::processEvents();
    EXPECT_EQ(window->List1->currentRow(), 4);
    EXPECT_EQ(program.recorder.state().DiskRate, 0);
    EXPECT_EQ(window->SampleText->text(), "Rate 0  secs (free run)");
    window->List1->setCurrentRow(10);
    EXPECT_EQ(program.recorder.state().DiskRate, 600);
    EXPECT_EQ(window->SampleText->text(), "Rate 10 mins");
    window->List1->setCurrentRow(7);
    EXPECT_EQ(program.recorder.state().DiskRate, 30);
}

// An entry the user typed into the settings file is shown in the rate caption as written, even
// when it looks like markup.
TEST_F(MainWindow, RateCaptionShowsATypedEntryAsWritten) {
    program.timings.List1.push_back("<b>2</b> &lt;hours");
    button("ChangeSettings")->click();
    window->List1->setCurrentRow(13);
    EXPECT_EQ(program.recorder.state().DiskRate, 0);
    EXPECT_EQ(window->SampleText->text(), "Rate <b>2</b> &lt;hours");
    QLabel formatted(window->SampleText->text());
    formatted.setFont(window->SampleText->font());
    formatted.setTextFormat(Qt::RichText);
    EXPECT_GT(window->SampleText->sizeHint().width(), formatted.sizeHint().width());
}

TEST_F(MainWindow, TopLineOpensTheSettingsFileAndReloadRefillsTheList) {
    button("ChangeSettings")->click();
    // No settings file yet: the warning, both buttons as they were.
    window->List1->setCurrentRow(0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Your NimbrelSettings.Txt file is not where this\r\n"
                                     "program expects to find it, in the same\r\n"
                                     "folder as the program");
    EXPECT_FALSE(window->ChangeSettings->isHidden());

    std::ofstream("NimbrelSettings.txt")
        << "x\r\n'\r\n' comment\r\nSelect timing interval\r\nfor Graph and Disk\r\nrate\r\n*\r\n"
        << "0  secs (free run)\r\n15 secs\r\n' lost\r\n2\r\n";
    window->List1->setCurrentRow(2);
    window->List1->setCurrentRow(0);
    EXPECT_EQ(editor.started.back(), "NimbrelSettings.txt");
    EXPECT_TRUE(window->ChangeSettings->isHidden());
    EXPECT_FALSE(window->ReloadTimings->isHidden());

    button("ReloadTimings")->click();
    // Lines up to the first comment are dropped, comments among the entries skipped.
    EXPECT_EQ(program.timings.List1,
              (std::vector<std::string>{"Select timing interval", "for Graph and Disk", "rate", "*",
                                        "0  secs (free run)", "15 secs", "2"}));
    EXPECT_EQ(program.timings.TimingCount, 6);
    EXPECT_EQ(window->List1->count(), 7);
    EXPECT_FALSE(window->ChangeSettings->isHidden());
    EXPECT_TRUE(window->ReloadTimings->isHidden());
}

// A click on a list line, as the mouse gives it.
void clickRow(QListWidget* list, int row, bool release = true) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    if (release)
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

TEST_F(MainWindow, ClickOnAHeadingLineLeavesEntryFourSelected) {
    window->show();
    button("ChangeSettings")->click();
    for (int heading : {1, 2, 3}) {
        window->List1->setCurrentRow(10);
        clickRow(window->List1, heading);
        EXPECT_EQ(window->List1->currentRow(), 4) << heading;
        ASSERT_EQ(window->List1->selectedItems().size(), 1) << heading;
        EXPECT_EQ(window->List1->row(window->List1->selectedItems()[0]), 4) << heading;
        EXPECT_EQ(program.recorder.state().DiskRate, 0) << heading;
    }
}

TEST_F(MainWindow, EveryClickOnTheTopLineRunsEditInAlsoAfterAFailedOne) {
    window->show();
    button("ChangeSettings")->click();
    // No settings file: the warning. A real message box takes the mouse release with it.
    clickRow(window->List1, 0, false);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    clickRow(window->List1, 0);
    EXPECT_EQ(dialogs.shown.size(), 2u) << "the second click did nothing";
    std::ofstream("NimbrelSettings.txt") << "x\r\n'\r\n";
    clickRow(window->List1, 0);
    EXPECT_EQ(editor.started, std::vector<std::string>{"NimbrelSettings.txt"});
    EXPECT_FALSE(window->ReloadTimings->isHidden());
}

TEST_F(MainWindow, AListWithoutEntryFourIgnoresHeadingClicks) {
    program.timings.List1 = {"Select timing interval", "for Graph and Disk", "--"};
    button("ChangeSettings")->click();
    window->List1->setCurrentRow(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->List1->currentRow(), 2);
}

TEST_F(MainWindow, ReloadThatWouldLoseTheHeadingOrTheTimingsKeepsTheList) {
    const std::vector<std::string> before = program.timings.List1;
    button("ChangeSettings")->click();
    for (const char* after :
         {"", "Select timing interval\r\n", "Select\r\nfor Graph and Disk\r\n-\r\n*\r\n"}) {
        std::ofstream("NimbrelSettings.txt") << "x\r\n'\r\n' comment\r\n" << after;
        dialogs.shown.clear();
        window->List1->setCurrentRow(0);
        button("ReloadTimings")->click();
        ASSERT_EQ(dialogs.shown.size(), 1u) << after;
        EXPECT_NE(dialogs.shown[0].text.find("The list is unchanged."), std::string::npos);
        EXPECT_EQ(program.timings.List1, before) << after;
        EXPECT_EQ(window->List1->count(), static_cast<int>(before.size()));
        EXPECT_FALSE(window->ChangeSettings->isHidden());
        window->List1->setCurrentRow(-1);
    }
}

TEST_F(MainWindow, SettingsModeStopsTheGraphsPollingAndKeepsItStopped) {
    int graphStops = 0;
    QObject::connect(window.get(), &Nimbrel::graphTimerStopRequested, [&] { ++graphStops; });
    program.graphState.timerEnabled = true;  // Show Graph polls under the graph window's timer
    button("ChangeSettings")->click();
    EXPECT_EQ(graphStops, 1);
    EXPECT_FALSE(program.graphState.timerEnabled);
    // The graph's Main hands polling back: not inside the settings mode.
    window->showFromGraph(true);
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(window->RunIt->text(), "Run");
}

TEST_F(MainWindow, CalibrationBoxesKeepOneFontAndShowTheirTextFromTheStart) {
    window->show();
    program.calibration.Comp[5] = "-538.123456789";  // wider than its box
    window->showCalibration();
    QLineEdit* box = window->Comp[5];
    const QFont locked = box->font();
    EXPECT_EQ(box->cursorPosition(), 0);
    button("ChangeSettings")->click();
    EXPECT_EQ(box->font(), locked);
    box->end(false);
    QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &leaving);
    EXPECT_EQ(box->cursorPosition(), 0);
    box->end(false);
    button("ChangeSettings")->click();  // Save New Settings locks it
    EXPECT_EQ(box->font(), locked);
    EXPECT_EQ(box->cursorPosition(), 0);
}

TEST_F(MainWindow, ReloadWithoutCommentLinesWarnsAndKeepsTheList) {
    button("ChangeSettings")->click();
    std::ofstream("NimbrelSettings.txt") << "no comments here\r\n";
    window->List1->setCurrentRow(0);
    button("ReloadTimings")->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("The list is unchanged."), std::string::npos);
    EXPECT_EQ(program.timings.List1.size(), 13u);
    EXPECT_FALSE(window->ChangeSettings->isHidden());
}

TEST_F(MainWindow, LinkFailureAnsweredNoRetriesAndYesSwapsThePort) {
    test::RecordingServices services;
    NimbrelOCX ocx(ocxState(), services);
    window->attachDownloadWindow(&ocx);
    int shownPort = 0;
    QObject::connect(window.get(), &Nimbrel::portChosen, [&](int comPort) { shownPort = comPort; });
    ocx.show();
    clock.setLocal({2003, 7, 5, 14, 5, 9});
    program.link.setPortBase(Com1Base);
    port.base = Com1Base;
    button("RunIt")->click();
    dialogs.answers = {Answer::No, Answer::Yes};
    window->Timer1Tick();  // silent: fails, retried, fails again, swapped
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // The time of the failure: two seconds of sync search after the poll began.
    EXPECT_EQ(dialogs.shown[0].text.substr(0, 48),
              "Serial link via Com Port 3F8h failed at 14:05:11");
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Critical);
    EXPECT_EQ(dialogs.shown[0].defaultButton, Answer::No);
    EXPECT_EQ(program.link.PortBase, Com2Base);
    EXPECT_EQ(program.link.PortLSR, 765);
    EXPECT_EQ(shownPort, 2);
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_FALSE(program.shell.polling);
    EXPECT_EQ(button("RunIt")->text(), "Run");
    // The download window is usable again once the dialogue has been answered.
    EXPECT_TRUE(ocx.isEnabled());
}

TEST_F(MainWindow, NoWhileTheGraphWasShownGoesOnPollingWithTheMainWindowOnly) {
    int hidden = 0, graphStopped = 0;
    QObject::connect(window.get(), &Nimbrel::graphHideRequested, [&] { ++hidden; });
    QObject::connect(window.get(), &Nimbrel::graphTimerStopRequested, [&] { ++graphStopped; });
    window->handPollingToGraph();  // Show Graph: the graph window's timer polls
    program.graphState.timerEnabled = true;
    dialogs.answers = {Answer::No};
    port.queueFrame(frameOf({}), 2.5);  // the unit answers again after the failure
    EXPECT_TRUE(window->pollForGraph());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(hidden, 1);
    EXPECT_GE(graphStopped, 1);
    EXPECT_FALSE(program.graphState.timerEnabled);
    EXPECT_TRUE(window->Timer1.isActive());  // the main window's timer polls from now on
    // RunIt keeps reading "Run" although polling runs; its click then starts as from stopped.
    EXPECT_EQ(button("RunIt")->text(), "Run");
    button("RunIt")->click();
    EXPECT_TRUE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Stop");
}

TEST_F(MainWindow, RunItSaysWhetherPollingRuns) {
    program.files.MonthNames = standardMonthNames();
    // A D file that cannot be created: polling stays stopped and RunIt says so.
    button("RunIt")->click();
    std::filesystem::create_directory("NimbrelLD 03Jul05 14-30-59.txt");
    test::RecordedFailures reported;
    program.failures = &reported;
    dialogs.answers = {Answer::No};
    button("Recording")->click();
    EXPECT_EQ(reported, std::vector<int>{ErrPathFileAccess});
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Run");
    // Directory stops polling; Start Record starts it again, and RunIt says so.
    button("RunIt")->click();
    button("Dir")->click();
    EXPECT_EQ(button("RunIt")->text(), "Run");
    clock.advance(1);
    dialogs.answers = {Answer::No};
    button("Recording")->click();
    EXPECT_TRUE(program.recorder.running());
    EXPECT_TRUE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Stop");
    button("RunIt")->click();
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Run");
}

TEST_F(MainWindow, TheDownloadWindowsStartLeavesThePortToALiveRecording) {
    test::RecordingServices services;
    NimbrelOCX ocx(ocxState(), services);
    window->attachDownloadWindow(&ocx);
    int controls = 0;
    services.serialControl = [&]() -> std::unique_ptr<SerialControl> {
        ++controls;
        return nullptr;
    };
    services.mayTake = [this] { return window->mayTakePortForDownload(); };
    program.files.MonthNames = standardMonthNames();
    dialogs.answers = {Answer::No};
    button("Recording")->click();
    ASSERT_TRUE(program.recorder.running());
    const int beeps = dialogs.beeps;
    window->Text16->hide();
    ocx.CmdStart->click();
    EXPECT_EQ(controls, 0);
    EXPECT_EQ(dialogs.beeps, beeps + 1);
    EXPECT_FALSE(window->Text16->isHidden());
    EXPECT_TRUE(window->Timer1.isActive());
    // After End Record the main window polls; Start stops that before it takes the port.
    button("Recording")->click();
    ASSERT_TRUE(window->Timer1.isActive());
    ocx.CmdStart->click();
    EXPECT_EQ(controls, 1);
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_EQ(button("RunIt")->text(), "Run");
}

TEST_F(MainWindow, RecordingWritesTheLiveFileAndCompilesItsPFileAtTheEnd) {
    test::RecordingServices services;
    NimbrelOCX ocx(ocxState(), services);
    window->attachDownloadWindow(&ocx);
    program.files.MonthNames = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    clock.setLocal({2003, 7, 5, 14, 30, 59});

    dialogs.answers = {Answer::No};  // live recording, not the download
    button("Recording")->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Question);
    EXPECT_EQ(dialogs.shown[0].buttons, Buttons::YesNo);
    EXPECT_EQ(button("Recording")->text(), " End Record");
    EXPECT_EQ(program.recorder.state().RecordingOn, 1);
    EXPECT_TRUE(window->Timer1.isActive());
    EXPECT_EQ(window->Label5->text(), "NimbrelLD 03Jul05 14-30-59.txt");

    clock.advance(1);
    poll({});
    clock.advance(1);
    poll({.temp = 420, .flags = 160});
    EXPECT_EQ(window->RecordingText->text(), "2");

    clock.advance(10);
    button("Recording")->click();
    EXPECT_EQ(button("Recording")->text(), " Start Record");
    EXPECT_EQ(program.recorder.state().RecordingOn, 0);
    EXPECT_EQ(program.files.PFileName, "NimbrelLP 03Jul05 14-31-11.txt");
    EXPECT_FALSE(ocx.isHidden());
    EXPECT_EQ(ocx.RecordingText->text(),
              "Finished outputting numerical data to NimbrelLD 03Jul05 14-30-59.txt "
              "NimbrelLP 03Jul05 14-31-11.txt");
    std::ifstream p("NimbrelLP 03Jul05 14-31-11.txt", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(p)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.substr(0, 67),
              "Recording started at 03Jul05 14-30-59\r\nRate = 0 secs (free run)\r\n\r\n");
    EXPECT_NE(all.find("\r\n1\t52\t"), std::string::npos) << all;  // the second line
    EXPECT_NE(all.find("\t21.0\t"), std::string::npos) << all;     // 21 °C
    EXPECT_NE(all.find("\t160\t\r\n"), std::string::npos) << all;  // the flag bits
}

TEST_F(MainWindow, ARecordedLineThatCannotBeWrittenEndsTheRecordingOnce) {
    test::RecordedFailures reported;
    program.failures = &reported;
    program.files.MonthNames = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    dialogs.answers = {Answer::No};
    button("Recording")->click();
    ASSERT_EQ(program.recorder.state().RecordingOn, 1);
    // The disk is full.
    test::FileSizeLimit limit(std::filesystem::file_size(program.files.DFileName));
    clock.advance(1);
    poll({});
    clock.advance(1);
    poll({});
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(program.recorder.state().RecordingOn, 0);
    EXPECT_EQ(button("Recording")->text(), " Start Record");
}

TEST_F(MainWindow, WithAPaceTheRecordedCountShowsWithTheDisplay) {
    program.files.MonthNames = standardMonthNames();
    window->show();
    window->livePace().setPerSecond(1);
    dialogs.answers = {Answer::No};
    button("Recording")->click();
    EXPECT_EQ(window->RecordingText->text(), "0") << "at once when the recording starts";
    for (int i = 0; i < 3; ++i) {
        clock.advance(1);
        poll({});
    }
    EXPECT_EQ(program.recorder.state().RecordCount, 3) << "every poll still writes its line";
    EXPECT_EQ(window->RecordingText->text(), "1") << "the first showing, then held";
    window->livePace().flush();
    EXPECT_EQ(window->RecordingText->text(), "3") << "the newest count at the next showing";
}

TEST_F(MainWindow, AnsweringYesOpensTheDownloadWindowAndWritesNoFile) {
    test::RecordingServices services;
    NimbrelOCX ocx(ocxState(), services);
    window->attachDownloadWindow(&ocx);
    button("RunIt")->click();
    dialogs.answers = {Answer::Yes};
    button("Recording")->click();
    EXPECT_EQ(button("Recording")->text(), " Start Record");
    EXPECT_FALSE(window->Timer1.isActive());
    EXPECT_FALSE(ocx.isHidden());
    EXPECT_FALSE(ocx.CmdStart->isHidden());
    EXPECT_FALSE(ocx.Main->isHidden());
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
}

// The real port backend on a device another program holds (here this test, as the program
// holds its own): the link fails as a silent one does, with the dialogue's own text, and the
// reason, naming the device and its holder, goes where a port's reason goes, the error stream.
// The waits run on the fake clock.
class OnFakeTime : public PortIo {
  public:
    OnFakeTime(PortIo& real, FakeClock& clock) : real_(real), clock_(clock) {}
    void Out32(int a, int v) override { real_.Out32(a, v); }
    int Inp32(int a) override { return real_.Inp32(a); }
    void waitForData(int, double maxSeconds) override { clock_.advance(maxSeconds); }

  private:
    PortIo& real_;
    FakeClock& clock_;
};

TEST(MainWindowOnAHeldDevice, TheLinkFailsWithItsDialogueAndTheReasonNamesTheHolder) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pty";
    HeldDevice other;
    ASSERT_TRUE(other.open(name, O_RDWR));
    FakeClock clock;
    clock.setLocal({2003, 7, 5, 14, 5, 9});
    DeviceBinding binding;
    binding.com2 = name;
    std::ostringstream errors;
    SerialDevicePortIo device(binding, clock, errors);
    OnFakeTime port(device, clock);
    ScriptedDialogs dialogs;
    FakeEditor editor;
    Program program(Platform{port, clock, dialogs, editor, binding});
    program.timings.List1 = defaultTimingList();
    Nimbrel window(program);
    window.findChild<QPushButton*>("RunIt")->click();
    dialogs.answers = {Answer::Cancel};
    window.Timer1Tick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, linkFailureText(Com2Base, {2003, 7, 5, 14, 5, 11}));
    EXPECT_EQ(errors.str(),
              "COM2 is silent: " + std::string(name) + " is in use by another program (process " +
                  std::to_string(::getpid()) + "); a serial device has one reader at a time\n");
    EXPECT_FALSE(device.isOpen(2));
    other.close();
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// The grid's item names and the gauge captions stand on the dark panel: light letters, also for
// the labels whose style sheet sets only their size.
TEST_F(MainWindow, PanelLabelsAreLightOnTheDarkPanel) {
    window->show();
    int seen = 0;
    for (QLabel* l : window->findChildren<QLabel*>()) {
        static const QStringList names = {"Humid", "Soil",    "Light",   "Water", "Temp",
                                          "Barom", "Wind NS", "Wind WE", "Chill", "Wind"};
        if (!names.contains(l->text())) continue;
        ++seen;
        EXPECT_GT(l->palette().color(l->foregroundRole()).lightness(), 150)
            << l->text().toStdString();
    }
    EXPECT_GE(seen, 16);  // eight item names, eight gauge captions
}

}  // namespace
}  // namespace nimbrel
