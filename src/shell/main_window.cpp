#include "shell/main_window.h"

#include "platform/twips_ui.h"

#include "logdata/download_window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "shell/editor_launch.h"
#include "shell/gauge_ui.h"
#include "shell/live_recording.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "shell/timing_list.h"
#include "station/numbers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <cmath>

namespace nimbrel {

namespace {
void place(QWidget* w, double left, double top, double width, double height) {
    placeTwips(w, left, top, width, height);
}

const QColor Green(0, 255, 0), Cyan(0, 255, 255), Magenta(255, 0, 255), Yellow(255, 255, 0);
const QColor Panel(28, 44, 62), PanelText(214, 226, 238), DarkBlue(0, 0, 128);

// The look of a display box, through the palette rather than a style sheet: these boxes are
// repainted at every poll and style sheets make that costly.
void displayLook(QWidget* w, const QColor& text, bool bold, int pixelSize = 0) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(12, 24, 34));
    pal.setColor(QPalette::Base, QColor(12, 24, 34));
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    QFont f = w->font();
    f.setBold(bold);
    if (pixelSize) f.setPixelSize(pixelSize);
    w->setFont(f);
    if (auto* frame = qobject_cast<QFrame*>(w)) frame->setFrameStyle(QFrame::Box | QFrame::Plain);
}

QString colourStyle(const QColor& c) {
    return QString("background-color: %1; color: black; border: 1px solid #203040;"
                   "border-radius: 3px; padding: 0px;")
        .arg(c.name());
}

// A command button whose caption wraps onto a second line when it is wider than the button,
// as the panel's narrow buttons need.
class PanelButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        p.drawControl(QStyle::CE_PushButton, option);
        p.setPen(palette().color(QPalette::ButtonText));
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(2, 1, -2, -1), Qt::AlignCenter | Qt::TextWordWrap,
                   text().trimmed());
    }
};

void colourButton(QPushButton* b, const QColor& c) {
    b->setStyleSheet(QString("QPushButton { %1 } QPushButton:pressed { background-color: %2; }")
                         .arg(colourStyle(c), c.darker(130).name()));
}

const char* const Text15Text = "Sampling has been suspended. \r\n"
                               "You may now change the \r\n"
                               "settings in the boxes.\r\n"
                               "Click 'Save New Settings' \r\n"
                               "to save the settings and start the \r\n"
                               "program running again. The new \r\n"
                               "settings are recalled next time \r\n"
                               "you run the program\r\n";
const char* const Text16Text = "Button cannot be used \r\n"
                               "while Recording is in \r\n"
                               "progress!\r\n";

QString shown(const char* text) {  // CR LF shown as a line break
    return QString::fromLatin1(text).replace("\r\n", "\n").trimmed();
}

// Grid columns (twips).
constexpr double ColItem = 120, ColNow = 740, ColMax = 1260, ColMin = 1780, ColHD = 2290,
                 ColAdjust = 2410, ColTempComp = 2870;
constexpr double WNow = 500, WAdjust = 440, WTempComp = 380;
constexpr double RowTop = 400, RowStep = 300, RowHeight = 270;

// Gauges (twips): left, top, height.
struct GaugePlace {
    double left, top, height;
};
constexpr GaugePlace GaugePlaces[8] = {{6840, 960, 4800},  {7260, 960, 4800}, {7680, 960, 4800},
                                       {8100, 960, 4800},  {8880, 953, 4824}, {9800, 960, 4810},
                                       {12330, 923, 5728}, {11100, 960, 4800}};
constexpr double GaugeWidth = 300;
}  // namespace

Nimbrel::Nimbrel(Program& program, QWidget* parent)
    : QWidget(parent), p_(program),
      recorder_(std::make_unique<LiveRecorder>()), poll_{program.platform.port,
                                                         program.platform.clock,
                                                         program.link,
                                                         program.station,
                                                         program.calibration,
                                                         program.graph,
                                                         display_,
                                                         DisplayLimits{},
                                                         {},
                                                         {}} {
    setObjectName("Nimbrel");
    setWindowTitle(MainCaption);
    QFont f = font();
    f.setFamilies(
        {"Liberation Sans", "Arial", "Nimbus Sans", "Helvetica", "DejaVu Sans Condensed"});
    f.setPixelSize(11);
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Panel);
    pal.setColor(QPalette::WindowText, PanelText);
    setPalette(pal);
    setFixedSize(px(13250), px(6900));
    build();

    Timer1.setInterval(1);
    connect(&Timer1, &QTimer::timeout, this, &Nimbrel::Timer1Tick);
    poll_.serialFail = [this] { return SerialFail(); };
    poll_.recordLine = [this] {
        const long before = p_.recording.RecordCount;
        try {
            recordLine(p_, *recorder_);
        } catch (const Failure& f) {
            // The D file cannot take the line (disk full, file gone): the recording ends as on a
            // link failure, keeping the lines written so far, instead of failing at every poll.
            p_.openFiles.closeAll();
            p_.recording.RecordingOn = 0;
            Recording->setText(RecordingIdle);
            colourButton(Recording, Green);
            if (p_.reportFailure) p_.reportFailure(f);
        }
        if (p_.recording.RecordCount != before) showRecordedCount();
    };
    poll_.limits.westLineX1 = WestLine.x1;
    poll_.limits.westLineY1 = WestLine.y1;
    for (int i = 0; i < 7; ++i)
        poll_.limits.gaugeMax[i] = Vbar[i]->maximum();
    poll_.limits.gaugeMax[WindBarIndex] = WindBar->maximum();
    poll_.limits.sliderNSMin = SliderNS->minimum();
    poll_.limits.sliderNSMax = SliderNS->maximum();
    poll_.limits.sliderWEMin = SliderWE->minimum();
    poll_.limits.sliderWEMax = SliderWE->maximum();
    showCalibration();
    showRateCaption();
}

Nimbrel::~Nimbrel() = default;

// --- Building the window ----------------------------------------------------------------------

void Nimbrel::build() {
    buildGrid();
    buildGauges();
    buildRose();
    buildButtons();
}

void Nimbrel::buildGrid() {
    auto heading = [&](const char* text, double left, double width) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        place(l, left, 130, width, 240);
        l->setAlignment(Qt::AlignCenter);
        QFont b = l->font();
        b.setBold(true);
        b.setPixelSize(10);
        l->setFont(b);
        return l;
    };
    heading("Item", ColItem, 600);
    heading("Now", ColNow, WNow);
    heading("Max", ColMax, WNow);
    heading("Min", ColMin, WNow);
    heading(" Adjust", ColAdjust - 20, WAdjust + 20);
    heading(" C +/-", ColTempComp, WTempComp + 40);

    auto box = [&](const QString& name, double left, double top, double width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        place(e, left, top, width, RowHeight);
        e->setAlignment(Qt::AlignCenter);
        e->setReadOnly(true);
        e->setStyleSheet(colourStyle(Cyan));
        e->setTextMargins(0, 0, 0, 0);
        connect(e, &QLineEdit::textEdited, this, &Nimbrel::calibrationEdited);
        return e;
    };
    auto nowBox = [&](const QString& name, double left, double top) {
        auto* e = new QLineEdit("0000", this);
        e->setObjectName(name);
        place(e, left, top, WNow, RowHeight);
        e->setAlignment(Qt::AlignCenter);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        displayLook(e, QColor(124, 252, 154), false);
        e->setFrame(false);
        QFont mono = e->font();
        mono.setFamilies({"DejaVu Sans Mono", "Liberation Mono", "Monospace"});
        e->setFont(mono);
        return e;
    };
    auto mark = [&](const char* text, double top) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        place(l, ColHD, top, 110, RowHeight);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet("color: #FFD24A; font-weight: bold;");
    };
    static const char* const items[8] = {"Humid", "Soil",  "Light",   "Water",
                                         "Temp",  "Barom", "Wind NS", "Wind WE"};
    static const char* const nowNames[10] = {"HumidNow", "SoilNow",  "LightNow", "WaterNow",
                                             "TempNow",  "BaromNow", "WindNowN", "WindNowS",
                                             "WindNowW", "WindNowE"};
    for (int row = 0; row < 8; ++row) {
        double top = RowTop + row * RowStep;
        auto* l = new QLabel(QString::fromLatin1(items[row]), this);
        place(l, ColItem, top, 620, RowHeight);
        l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        l->setStyleSheet(row < 6 ? "font-size: 10px;" : "font-size: 9px;");
        if (row < 6) {
            Now[row] = nowBox(nowNames[row], ColNow, top);
            Max[row] = box(QString("Max_%1").arg(row), ColMax, top, WNow);
            Min[row] = box(QString("Min_%1").arg(row), ColMin, top, WNow);
            mark(row < 4 ? "H" : "D", top);
        } else {
            int first = row == 6 ? 6 : 8;
            Now[first] = nowBox(nowNames[first], ColNow, top);
            Now[first + 1] = nowBox(nowNames[first + 1], ColMax, top);
            mark("D", top);
        }
        Comp[row] = box(QString("Comp_%1").arg(row), ColAdjust, top, WAdjust);
        TempComp[row] = box(QString("TempComp_%1").arg(row), ColTempComp, top, WTempComp);
        if (row == 4 || row == 6 || row == 7) TempComp[row]->hide();
    }
    double top = RowTop + 8 * RowStep + 60;
    auto* cref = new QLabel("C-Ref", this);
    place(cref, ColItem, top, 600, RowHeight);
    TempRef = box("TempRef", ColNow, top, WNow);
    auto* rbow = new QLabel("RBow", this);
    place(rbow, ColMin, top, WNow, RowHeight);
    rbow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Rainbow = box("Rainbow", ColAdjust, top, WAdjust);

    CheckAverage = new QCheckBox("Average", this);
    CheckAverage->setObjectName("CheckAverage");
    CheckAverage->setChecked(true);
    place(CheckAverage, 120, 3420, 1000, 280);
    SampleCount = new QLabel("Sample 0", this);
    SampleCount->setObjectName("SampleCount");
    place(SampleCount, 1200, 3420, 1300, 280);

    Picture1 = new QLabel(this);
    Picture1->setObjectName("Picture1");
    place(Picture1, 2520, 3330, 660, 540);
    QPixmap rain(Picture1->size());
    rain.fill(Qt::transparent);
    {
        QPainter pr(&rain);
        pr.setRenderHint(QPainter::Antialiasing);
        pr.setBrush(QColor(200, 210, 225));
        pr.setPen(Qt::NoPen);
        int w = rain.width(), h = rain.height();
        pr.drawEllipse(QRectF(w * 0.10, h * 0.22, w * 0.45, h * 0.40));
        pr.drawEllipse(QRectF(w * 0.35, h * 0.08, w * 0.50, h * 0.50));
        pr.drawRoundedRect(QRectF(w * 0.12, h * 0.35, w * 0.76, h * 0.26), 6, 6);
        pr.setPen(QPen(QColor(80, 160, 255), 2));
        for (int k = 0; k < 4; ++k)
            pr.drawLine(QPointF(w * (0.22 + 0.17 * k), h * 0.70),
                        QPointF(w * (0.17 + 0.17 * k), h * 0.92));
    }
    Picture1->setPixmap(rain);
    Picture1->setToolTip("Rain detected");
    Picture1->hide();

    auto brand = new QLabel(this);
    brand->setText("<div style='color:#8fb3d9; font-size:14pt; font-weight:bold;'>NIMBREL</div>"
                   "<div style='color:#6f8aa6;'>weather station</div>");
    brand->setAlignment(Qt::AlignCenter);
    place(brand, 120, 4300, 3000, 900);
}

void Nimbrel::buildGauges() {
    static const char* const captions[8] = {"Humid", "Soil",  "Light", "Water",
                                            "Temp",  "Barom", "Chill", "Wind"};
    static const QColor fills[8] = {
        QColor(70, 140, 255), QColor(170, 110, 60),  QColor(255, 220, 60),  QColor(40, 200, 230),
        QColor(240, 70, 60),  QColor(170, 110, 240), QColor(120, 200, 255), QColor(80, 220, 110)};
    static const double maxima[8] = {100, 100, 100, 100, 80, 110, 95, 160};
    for (int i = 0; i < 8; ++i) {
        const GaugePlace& g = GaugePlaces[i];
        QString name = i < 7 ? QString("Vbar_%1").arg(i) : QString("WindBar");
        auto* gauge = new Gauge(name, fills[i], maxima[i], this);
        place(gauge, g.left, g.top, GaugeWidth, g.height);
        if (i < 7)
            Vbar[i] = gauge;
        else
            WindBar = gauge;
        auto* cap = new QLabel(captions[i], this);
        place(cap, g.left - 60, 100, GaugeWidth + 120, 230);
        cap->setAlignment(Qt::AlignCenter);
        cap->setStyleSheet("font-weight: bold; color: #9fc3e6; font-size: 9px;");
    }
    auto valueText = [&](const QString& name, int gauge, double top, double widen = 0) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        const GaugePlace& g = GaugePlaces[gauge];
        place(l, g.left - 150 - widen, top, GaugeWidth + 300 + 2 * widen, 250);
        l->setAlignment(Qt::AlignCenter);
        displayLook(l, QColor(255, 226, 122), true);
        return l;
    };
    HumidQty = valueText("HumidQty", 0, 360);
    SoilQty = valueText("SoilQty", 1, 640);
    LightQty = valueText("LightQty", 2, 360);
    WaterQty = valueText("WaterQty", 3, 640);
    TempQtyC0 = valueText("TempQtyC_0", 4, 360, 60);
    TempQtyF0 = valueText("TempQtyF_0", 4, 640, 60);
    BaromQty = valueText("BaromQty", 5, 500, 80);
    WindQtyK0 = valueText("WindQtyK_0", 7, 360, 60);
    WindQtyM0 = valueText("WindQtyM_0", 7, 640, 60);
    TempQtyF1 = valueText("TempQtyF_1", 6, 360, 60);
    TempQtyC1 = valueText("TempQtyC_1", 6, 640, 60);

    // Scales whose ticks and labels start-up aligns: tick x range and label x.
    struct ScaleDef {
        int gauge;
        int first, count;
        double tickX1, tickX2, labelLeft;
        int top, step;  // captions: from `top` down in `step`
        const char* name;
        const char* tickName;
    };
    static const ScaleDef defs[4] = {
        {4, 1, 15, 9180, 9300, 9310, 120, 10, "Label11", "Line7"},
        {5, 0, 12, 10100, 10220, 10230, 1060, 10, "Label15", "Line11"},
        {6, 0, 17, 12630, 12750, 12760, 120, 10, "Label1", "Line33"},
        {7, 0, 17, 11400, 11520, 11530, 160, 10, "Label23", "Line32"},
    };
    for (int s = 0; s < 4; ++s) {
        const ScaleDef& d = defs[s];
        scaleTicks[s].assign(static_cast<size_t>(d.first + d.count), TickLine{0, 0, 0, 0});
        scaleLabels[s].assign(static_cast<size_t>(d.first + d.count), nullptr);
        for (int k = 0; k < d.count; ++k) {
            int index = d.first + k;
            scaleTicks[s][static_cast<size_t>(index)] = {d.tickX1, 0, d.tickX2, 0};
            auto* l = new QLabel(QString::number(d.top - d.step * k), this);
            l->setObjectName(QString("%1_%2").arg(d.name).arg(index));
            l->setStyleSheet("color: #c8d6e4; font-size: 7pt;");
            place(l, d.labelLeft, 0, 420, 200);
            scaleLabels[s][static_cast<size_t>(index)] = l;
        }
    }
    // Scales that keep their own places: percent, °C of the temperature and chill gauges, mph.
    auto fixedLabel = [&](const QString& text, double left, double centreY) {
        auto* l = new QLabel(text, this);
        l->setStyleSheet("color: #8fa6bd; font-size: 7pt;");
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        place(l, left, centreY - 100, 330, 200);
    };
    for (int v = 0; v <= 100; v += 20)
        fixedLabel(QString::number(v), 6470, 960 + (100 - v) * 48);
    for (int c = 50; c >= -30; c -= 10)
        fixedLabel(QString::number(c), 8510, 953 + (50 - c) * 60.3);
    for (int c = 50; c >= -40; c -= 10)
        fixedLabel(QString::number(c), 11960, 923 + (50.5 - c) * 60.3);
    for (int m = 0; m <= 100; m += 20)
        fixedLabel(QString::number(m), 10740, 5760 - 48.0 * m);
    auto unit = [&](const char* text, double left, double top) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setStyleSheet("color: #8fa6bd; font-size: 7pt;");
        l->setAlignment(Qt::AlignCenter);
        place(l, left, top, 420, 200);
    };
    unit("%", 6470, 5860);
    unit("°C", 8510, 5860);
    unit("°F", 9290, 5860);
    unit("mB", 10230, 5860);
    unit("mph", 10740, 5860);
    unit("km/h", 11510, 5860);
    unit("°C", 11960, 6700);
    unit("°F", 12740, 6700);
}

void Nimbrel::buildRose() {
    Shape1 = {3340, 460, 2655, 2655, QColor(120, 170, 220), 2, true};
    // The invisible line whose first point marks the centre of the rose.
    const double centreX = std::floor(Shape1.left + Shape1.width / 2);
    const double centreY = std::floor(Shape1.top + Shape1.height / 2);
    WestLine = {centreX, centreY, Shape1.left, centreY};
    Shape4Left = WestLine.x1 - 128;
    Shape4Top = WestLine.y1 - 128;
    static const QColor ring[8] = {QColor(255, 0, 255), QColor(0, 0, 255),   QColor(0, 255, 255),
                                   QColor(0, 255, 0),   QColor(255, 255, 0), QColor(255, 128, 0),
                                   QColor(255, 0, 0),   QColor(192, 0, 0)};
    for (int k = 0; k < 8; ++k) {
        double size = 2775 - 80.0 * k;
        Shape3[static_cast<size_t>(k)] = {
            3280 + 40.0 * k, 400 + 40.0 * k, size, size, ring[k], 4, false};
    }

    SliderNS = new QSlider(Qt::Vertical, this);
    SliderNS->setObjectName("SliderNS");
    SliderNS->setRange(-100, 100);
    SliderNS->setInvertedAppearance(true);  // the minimum at the top: a northerly balance goes up
    SliderNS->setEnabled(false);
    place(SliderNS, 6100, 460, 330, 2655);
    SliderWE = new QSlider(Qt::Horizontal, this);
    SliderWE->setObjectName("SliderWE");
    SliderWE->setRange(-100, 100);
    SliderWE->setEnabled(false);
    place(SliderWE, 3340, 3560, 2655, 300);

    auto readout = [&](const char* caption, const QString& name, double left, double top) {
        auto* c = new QLabel(QString::fromLatin1(caption), this);
        place(c, left, top, 1300, 230);
        c->setStyleSheet("color: #9fc3e6; font-size: 10px;");
        auto* v = new QLabel(this);
        v->setObjectName(name);
        place(v, left, top + 230, 1240, 300);
        v->setAlignment(Qt::AlignCenter);
        displayLook(v, QColor(255, 226, 122), true, 13);
        return v;
    };
    Degrees = readout("Direction (deg)", "Degrees", 3340, 3960);
    ForceW = readout("Beaufort force", "ForceW", 4760, 3960);
    WindNdiff = readout("N-S balance, mph", "WindNdiff", 3340, 4620);
    WindWdiff = readout("W-E balance, mph", "WindWdiff", 4760, 4620);

    for (const auto& [text, left, top] :
         {std::tuple{"N", 4580.0, 470.0}, std::tuple{"S", 4580.0, 2860.0},
          std::tuple{"W", 3370.0, 1660.0}, std::tuple{"E", 5780.0, 1660.0}}) {
        auto* l = new QLabel(text, this);
        l->setStyleSheet("color: #d8e6f4; font-weight: bold;");
        l->setAlignment(Qt::AlignCenter);
        place(l, left, top, 180, 240);
    }
}

void Nimbrel::buildButtons() {
    auto button = [&](const char* name, const char* caption, const QColor& colour, double left,
                      double top, double width, double height, const char* tip, bool bold) {
        auto* b = new PanelButton(QString::fromLatin1(caption), this);
        b->setObjectName(name);
        place(b, left, top, width, height);
        colourButton(b, colour);
        b->setToolTip(QString::fromLatin1(tip));
        QFont f = b->font();
        f.setPixelSize(11);
        f.setBold(bold);
        b->setFont(f);
        return b;
    };
    RunIt =
        button("RunIt", "Run", Green, 3120, 6120, 735, 495, "Start/Stop live monitoring", false);
    ChangeSettings = button("ChangeSettings", ChangeSettingsIdle, Cyan, 3960, 6140, 1095, 495,
                            "Allows settings to be changed. Halts sampling. Cannot be used when "
                            "recording.",
                            true);
    ReloadTimings = button("ReloadTimings", "Reload Timings", Magenta, 3960, 6120, 1095, 495,
                           "Reloads sample rate timing values", true);
    ReloadTimings->hide();
    GraphScreen = button("GraphScreen", " Show Graph", Cyan, 2160, 5880, 835, 495,
                         "Displays data as waveforms on separate screen", true);
    HexDecButton = button("HexDecButton", "Hex", Cyan, 5160, 3120, 615, 385,
                          "Shows/hides sensor values in Hex", true);
    Beaufort = button("Beaufort", "Beaufort", Cyan, 360, 5880, 735, 497,
                      "Displays Beaufort's \"Wind Force\" relationships", false);
    Dir = button("Dir", "Directory", Cyan, 1200, 5880, 855, 497,
                 "Opens the folder and file selection screen", true);
    Recording = button("Recording", RecordingIdle, Green, 5160, 6120, 1095, 495,
                       "Records live data to disk, or downloads the unit's EEPROM log", true);

    SampleText = new QLabel("Rate = 0 secs (free run)", this);
    SampleText->setObjectName("SampleText");
    SampleText->setTextFormat(Qt::PlainText);  // the caption holds a list entry typed by the user
    place(SampleText, 6360, 6360, 2055, 255);
    SampleText->setAlignment(Qt::AlignCenter);
    SampleText->setStyleSheet("background-color: #dfe8f0; color: #000080; border-radius: 2px;");
    SampleText->setToolTip("Interval at which data is recorded to disk or shown as graph "
                           "waveform. Changed via \"Change Settings\".");

    RecordingText = new QLabel("0", this);
    RecordingText->setObjectName("RecordingText");
    place(RecordingText, 6360, 6000, 900, 255);
    RecordingText->setAlignment(Qt::AlignCenter);
    RecordingText->setStyleSheet("background-color: yellow; color: black;");
    RecordingText->hide();
    Label5 = new QLabel(this);
    Label5->setObjectName("Label5");
    place(Label5, 120, 5300, 3100, 255);
    Label5->setStyleSheet("background-color: yellow; color: black;");
    Label5->hide();

    auto notice = [&](const char* name, const char* text, double left, double top, double width,
                      double height) {
        auto* l = new QLabel(shown(text), this);
        l->setObjectName(name);
        place(l, left, top, width, height);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setStyleSheet("background-color: yellow; color: black; border: 1px solid #806000;");
        l->hide();
        return l;
    };
    Text15 = notice("Text15", Text15Text, 360, 4200, 2535, 1695);
    Text16 = notice("Text16", Text16Text, 360, 4680, 2535, 900);
    QFont nf = Text16->font();
    nf.setPointSizeF(9.75);
    nf.setBold(true);
    Text16->setFont(nf);

    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    place(List1, 3720, 480, 1935, 2595);
    List1->setToolTip("Click on top line to add your own timings to this list");
    List1->setStyleSheet("background-color: white; color: black;");
    List1->hide();

    connect(RunIt, &QPushButton::clicked, this, &Nimbrel::RunItClick);
    connect(ChangeSettings, &QPushButton::clicked, this, &Nimbrel::ChangeSettingsClick);
    connect(ReloadTimings, &QPushButton::clicked, this, &Nimbrel::ReloadTimingsClick);
    connect(Beaufort, &QPushButton::clicked, this, &Nimbrel::BeaufortClick);
    connect(GraphScreen, &QPushButton::clicked, this, [this] {
        if (inSettingsMode()) return p_.platform.dialogs.warn(GraphRefusal);
        if (onShowGraph) onShowGraph();
    });
    connect(HexDecButton, &QPushButton::clicked, this, [this] {
        if (recordingGuard()) return;
        if (onHex) onHex();
    });
    connect(Dir, &QPushButton::clicked, this, [this] {
        if (inSettingsMode()) return p_.platform.dialogs.warn(DirectoryRefusal);
        if (recordingGuard()) return;
        if (onDirectory) onDirectory();
    });
    connect(Recording, &QPushButton::clicked, this, &Nimbrel::RecordingClick);
    connect(List1, &QListWidget::currentRowChanged, this, [this](int row) {
        rowJustChanged_ = true;
        List1Click(row);
    });
    connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (rowJustChanged_) {
            rowJustChanged_ = false;
            return;
        }
        List1Click(List1->row(item));
    });
}

// --- Showing state ---------------------------------------------------------------------------

void Nimbrel::showCalibration() {
    const Calibration& c = p_.calibration;
    for (int i = 0; i < 6; ++i) {
        Max[static_cast<size_t>(i)]->setText(
            QString::fromLatin1(c.Max[static_cast<size_t>(i)].c_str()));
        Min[static_cast<size_t>(i)]->setText(
            QString::fromLatin1(c.Min[static_cast<size_t>(i)].c_str()));
    }
    for (int i = 0; i < 8; ++i) {
        Comp[static_cast<size_t>(i)]->setText(
            QString::fromLatin1(c.Comp[static_cast<size_t>(i)].c_str()));
        TempComp[static_cast<size_t>(i)]->setText(
            QString::fromLatin1(c.TempComp[static_cast<size_t>(i)].c_str()));
    }
    Rainbow->setText(QString::fromLatin1(c.Rainbow.c_str()));
    TempRef->setText(QString::fromLatin1(c.TempRef.c_str()));
}

void Nimbrel::calibrationEdited() {
    Calibration& c = p_.calibration;
    auto text = [](QLineEdit* e) { return e->text().toLatin1().toStdString(); };
    for (size_t i = 0; i < 6; ++i) {
        c.Max[i] = text(Max[i]);
        c.Min[i] = text(Min[i]);
    }
    for (size_t i = 0; i < 8; ++i) {
        c.Comp[i] = text(Comp[i]);
        c.TempComp[i] = text(TempComp[i]);
    }
    c.Rainbow = text(Rainbow);
    c.TempRef = text(TempRef);
}

void Nimbrel::showTimingList() {
    QSignalBlocker block(List1);
    List1->clear();
    for (const std::string& e : p_.timings.List1)
        List1->addItem(QString::fromLatin1(e.c_str()));
    List1->setCurrentRow(p_.timings.selected);
    rowJustChanged_ = false;
}

void Nimbrel::showRateCaption() {
    SampleText->setText(QString::fromLatin1(p_.timings.SampleText.c_str()));
}

void Nimbrel::setScaleTick(int scale, int index, double y) {
    auto& t = scaleTicks[static_cast<size_t>(scale)].at(static_cast<size_t>(index));
    t.y1 = t.y2 = y;
    update();
}

void Nimbrel::setScaleLabelTop(int scale, int index, double top) {
    QLabel* l = scaleLabels[static_cast<size_t>(scale)].at(static_cast<size_t>(index));
    if (!l) return;
    l->setProperty("twipTop", top);
    l->move(l->x(), px(top));
}

void Nimbrel::setRainbowRing(int k, double left, double top, double size, QColor colour) {
    Shape3[static_cast<size_t>(k)] = {left, top, size, size, colour, 4, false};
    update();
}

void Nimbrel::applyDisplay() {
    const LiveDisplay& d = display_;
    for (size_t i = 0; i < 10; ++i) {
        QString t = QString::fromLatin1(d.now[i].c_str());
        if (Now[i]->text() != t) Now[i]->setText(t);
    }
    for (int i = 0; i < 8; ++i) {
        if (!d.gaugeSet[static_cast<size_t>(i)]) continue;
        (i < 7 ? Vbar[static_cast<size_t>(i)] : WindBar)
            ->setValue(d.gauges[static_cast<size_t>(i)]);
    }
    auto set = [](QLabel* l, const std::string& s) {
        QString t = QString::fromLatin1(s.c_str());
        if (l->text() != t) l->setText(t);
    };
    set(HumidQty, d.HumidQty);
    set(SoilQty, d.SoilQty);
    set(LightQty, d.LightQty);
    set(WaterQty, d.WaterQty);
    set(TempQtyC0, d.TempQtyC0);
    set(TempQtyF0, d.TempQtyF0);
    set(BaromQty, d.BaromQty);
    set(WindNdiff, d.WindNdiff);
    set(WindWdiff, d.WindWdiff);
    set(Degrees, d.Degrees);
    set(WindQtyK0, d.WindQtyK0);
    set(WindQtyM0, d.WindQtyM0);
    set(ForceW, d.ForceW);
    set(TempQtyF1, d.TempQtyF1);
    set(TempQtyC1, d.TempQtyC1);
    set(SampleCount, d.SampleCount);
    if (Picture1->isHidden() == d.Picture1Visible) Picture1->setVisible(d.Picture1Visible);
    if (rainbowShown_ != d.rainbowVisible) {
        rainbowShown_ = d.rainbowVisible;
        for (auto& ring : Shape3)
            ring.visible = d.rainbowVisible;
        update(twipRect(3280, 400, 2775, 2775).adjusted(-3, -3, 3, 3));
    }
    if (d.dotSet) {
        QRect old = twipRect(Shape4Left, Shape4Top, 255, 255).adjusted(-2, -2, 2, 2);
        Shape4Left = d.dotLeft;
        Shape4Top = d.dotTop;
        update(old);
        update(twipRect(Shape4Left, Shape4Top, 255, 255).adjusted(-2, -2, 2, 2));
    }
    SliderNS->setValue(static_cast<int>(d.SliderNS));
    SliderWE->setValue(static_cast<int>(d.SliderWE));
    if (d.graphWrapped) p_.graphView.Line2Visible = true;
}

void Nimbrel::paintEvent(QPaintEvent* event) {
    // Labels over the panel repaint it under them at every poll: draw only what the region needs.
    const QRect dirty = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto circle = [&](const Circle& c) {
        return QRectF(c.left / TwipsPerPixel, c.top / TwipsPerPixel, c.width / TwipsPerPixel,
                      c.height / TwipsPerPixel);
    };
    const QRectF roseArea = circle(Shape3[0]).adjusted(-4, -4, 4, 4);
    if (roseArea.intersects(dirty)) {
        // The wind rose.
        QRectF rose = circle(Shape1);
        QRadialGradient bg(rose.center(), rose.width() / 2);
        bg.setColorAt(0, QColor(30, 62, 96));
        bg.setColorAt(1, QColor(14, 30, 48));
        painter.setBrush(bg);
        painter.setPen(QPen(Shape1.border, Shape1.borderWidth));
        painter.drawEllipse(rose);
        painter.setPen(QPen(QColor(80, 120, 160), 1, Qt::DotLine));
        painter.drawLine(QPointF(rose.center().x(), rose.top()),
                         QPointF(rose.center().x(), rose.bottom()));
        painter.drawLine(QPointF(rose.left(), rose.center().y()),
                         QPointF(rose.right(), rose.center().y()));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(rose.adjusted(rose.width() / 4, rose.height() / 4, -rose.width() / 4,
                                          -rose.height() / 4));
        for (const Circle& ring : Shape3) {
            if (!ring.visible) continue;
            painter.setPen(QPen(ring.border, ring.borderWidth));
            painter.drawEllipse(circle(ring));
        }
        // The direction dot.
        painter.setPen(QPen(QColor(255, 230, 230), 1));
        painter.setBrush(QColor(255, 40, 40));
        painter.drawEllipse(QRectF(Shape4Left / TwipsPerPixel, Shape4Top / TwipsPerPixel,
                                   255 / TwipsPerPixel, 255 / TwipsPerPixel));
    }
    // Scale ticks.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(170, 190, 210));
    for (const auto& scale : scaleTicks)
        for (const TickLine& t : scale) {
            if (t.y1 <= 0) continue;
            QPointF a(t.x1 / TwipsPerPixel, t.y1 / TwipsPerPixel),
                b(t.x2 / TwipsPerPixel, t.y2 / TwipsPerPixel);
            if (dirty.intersects(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1).toAlignedRect()))
                painter.drawLine(a, b);
        }
    painter.setPen(QColor(110, 130, 150));
    for (int v = 0; v <= 100; v += 10) {
        double y = (960 + (100 - v) * 48) / TwipsPerPixel;
        painter.drawLine(QPointF(6800 / TwipsPerPixel, y), QPointF(6830 / TwipsPerPixel, y));
    }
}

// --- Commands ----------------------------------------------------------------------------------

bool Nimbrel::inSettingsMode() const {
    return ChangeSettings->text() != ChangeSettingsIdle;
}

void Nimbrel::showNotice16() {
    p_.platform.dialogs.beep();
    Text16->show();
    Text16->raise();
}

bool Nimbrel::recordingGuard() {
    if (p_.recording.RecordingOn != 1) return false;
    showNotice16();
    return true;
}

bool Nimbrel::pollForGraph() {
    if (ocx_ && ocx_->busy()) return false;
    if (!GetSerial(poll_, CheckAverage->isChecked())) return false;
    applyDisplay();
    return true;
}

void Nimbrel::showFromGraph(bool polling) {
    show();
    raise();
    activateWindow();
    if (polling) {
        Timer1.start();
        RunIt->setText("Stop");
    } else {
        Timer1.stop();
        RunIt->setText("Run");
    }
}

void Nimbrel::Timer1Tick() {
    if (ocx_ && ocx_->busy()) return;  // a download or compilation repaints; no poll meanwhile
    if (GetSerial(poll_, CheckAverage->isChecked())) applyDisplay();
    Text16->hide();
}

void Nimbrel::RunItClick() {
    if (RunIt->text() == "Run") {
        if (inSettingsMode()) return p_.platform.dialogs.warn(RunRefusal);
        Timer1.start();
        RunIt->setText("Stop");
    } else {
        Timer1.stop();
        RunIt->setText("Run");
    }
}

void Nimbrel::setBoxesEditable(bool editable, bool allTempComp) {
    auto setBox = [&](QLineEdit* e) {
        e->setReadOnly(!editable);
        e->setStyleSheet(colourStyle(editable ? QColor(255, 255, 255) : Cyan));
    };
    for (auto* e : Max)
        setBox(e);
    for (auto* e : Min)
        setBox(e);
    for (size_t i = 0; i < 8; ++i)
        if (allTempComp || i < 6) setBox(TempComp[i]);
    for (auto* e : Comp)
        setBox(e);
    setBox(Rainbow);
    setBox(TempRef);
}

void Nimbrel::ChangeSettingsClick() {
    if (recordingGuard()) return;
    RunIt->setText("Run");
    if (!inSettingsMode()) {
        Timer1.stop();
        ChangeSettings->setText(ChangeSettingsActive);
        p_.platform.dialogs.beep();
        Text15->show();
        Text15->raise();
        setBoxesEditable(true, false);
        showTimingList();
        List1->show();
        List1->raise();
        colourButton(ChangeSettings, Yellow);
    } else {
        if (!SaveSettings(p_)) return;
        setBoxesEditable(false, true);
        List1->hide();
        ChangeSettings->setText(ChangeSettingsIdle);
        p_.graphView.Text1 = "0";
        if (onGraphStateChanged) onGraphStateChanged();
        Text15->hide();
        colourButton(ChangeSettings, Cyan);
        ChangeSettings->setFocus();
    }
}

void Nimbrel::List1Click(int row) {
    switch (nimbrel::List1Click(p_, row)) {
    case ListClick::EditSettings:
        if (EditIn(p_)) {
            ChangeSettings->hide();
            ReloadTimings->show();
        }
        break;
    case ListClick::SelectEntry4:
        List1->setCurrentRow(4);
        break;
    case ListClick::Apply:
        p_.timings.selected = row;
        showRateCaption();
        break;
    case ListClick::Nothing:
        break;
    }
}

void Nimbrel::ReloadTimingsClick() {
    std::string problem;
    if (!nimbrel::ReloadTimings(p_, problem)) p_.platform.dialogs.warn(problem);
    showTimingList();
    ReloadTimings->hide();
    ChangeSettings->show();
    p_.openFiles.closeAll();
}

void Nimbrel::BeaufortClick() {
    if (recordingGuard()) return;
    showInEditor(p_, helpFilePath("NimbrelBeaufort.txt"));
}

void Nimbrel::showRecordedCount() {
    RecordingText->setText(QString::number(p_.recording.RecordCount));
}

void Nimbrel::OpenDownloadWindow() {
    Timer1.stop();
    if (!ocx_) return;
    ocx_->setEnabled(true);  // usable again after a link failure disabled it
    ocx_->setStartAndMainVisible(true);
    ocx_->show();
    ocx_->raise();
}

void Nimbrel::RecordingClick() {
    if (inSettingsMode()) return p_.platform.dialogs.warn(RecordingRefusal);
    Timer1.stop();
    p_.graphView.timerEnabled = false;
    if (onStopGraphTimer) onStopGraphTimer();
    if (ocx_) ocx_->setProgressValue(0);
    if (Recording->text() != RecordingIdle) {
        try {
            endLiveRecording(p_, *recorder_);
        } catch (const Failure& f) {
            p_.recording.RecordingOn = 0;
            if (p_.reportFailure) p_.reportFailure(f);
        }
        p_.recording.RecordingOn = 0;
        Recording->setText(RecordingIdle);
        colourButton(Recording, Green);
        Label5->setStyleSheet("");
        p_.graphView.RecordingVisible = false;
        if (onGraphStateChanged) onGraphStateChanged();
        RecordingText->hide();
        Label5->hide();
        if (ocx_) {
            ocx_->setStatusCaption("Outputting data to " + p_.files.PFileName);
            ocx_->setLabel2("");
            p_.files.FileGraphMode = 0;
            ocx_->setEnabled(true);
            ocx_->show();
            ocx_->repaint();
            ocx_->CompileIt();
        }
        // Polling resumes with the first tick after the compilation.
        Timer1.start();
        return;
    }
    const char* const question = DownloadQuestion;
    if (p_.platform.dialogs.message(question, Buttons::YesNo, Icon::Question, AppTitle,
                                    Answer::Yes) == Answer::Yes) {
        OpenDownloadWindow();
        return;
    }
    try {
        startLiveRecording(p_, *recorder_);
    } catch (const Failure& f) {
        p_.recording.RecordingOn = 0;
        if (p_.reportFailure) p_.reportFailure(f);
        return;
    }
    p_.graphView.RecordingVisible = true;
    if (onGraphStateChanged) onGraphStateChanged();
    RecordingText->setStyleSheet("background-color: yellow; color: black;");
    RecordingText->show();
    Recording->setText(" End Record");
    colourButton(Recording, Cyan);
    Label5->setText(QString::fromLocal8Bit(p_.files.DFileName.c_str()));
    Label5->setStyleSheet("background-color: yellow; color: black;");
    Label5->show();
    showRecordedCount();
    Timer1.start();
}

bool Nimbrel::SerialFail() {
    Dialogs& dialogs = p_.platform.dialogs;
    dialogs.beep();
    p_.openFiles.closeAll();
    Timer1.stop();
    p_.graphView.timerEnabled = false;
    if (onStopGraphTimer) onStopGraphTimer();
    if (ocx_) ocx_->setEnabled(false);
    RunIt->setText("Run");
    p_.recording.RecordingOn = 0;
    Recording->setText(RecordingIdle);
    const int failed = p_.link.PortBase;
    std::string text = "Serial link via Com Port " + hexText(failed) + "h failed at " +
                       timeOfDayText(p_.platform.clock.now()) + "\r\r\n" +
                       "Click YES to try the other Com Port address" + "\r\r\n" +
                       "Click NO to retry same Com Port address" + "\r\n" +
                       "after checking PSU and cable connections" + "\r\r\n" +
                       "Click CANCEL to abort the running";
    Answer a = dialogs.message(text, Buttons::YesNoCancel, Icon::Critical, AppTitle, Answer::No);
    p_.graphView.shown = false;
    if (onHideGraph) onHideGraph();
    if (a == Answer::Yes) {
        int base = failed == Com1Base ? Com2Base : Com1Base;
        p_.link.setPortBase(base);
        p_.link.ComPortNumber = base == Com1Base ? 1 : 2;
        if (onPortChosen) onPortChosen(p_.link.ComPortNumber);
        SaveSettings(p_);
    } else if (a == Answer::No) {
        Timer1.start();
    }
    return Timer1.isActive();
}

void Nimbrel::closeEvent(QCloseEvent* e) {
    Timer1.stop();
    p_.openFiles.closeAll();
    e->accept();
    if (onClose) onClose();
}

}  // namespace nimbrel
